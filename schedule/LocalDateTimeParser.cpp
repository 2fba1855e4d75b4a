#include "LocalDateTimeParser.h"

#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

struct LocalDateTimeParser::Format {
    std::unique_ptr<icu::SimpleDateFormat> format;
};

LocalDateTimeParser::LocalDateTimeParser(const QString& timeZoneID) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString pattern(reinterpret_cast<const UChar*>(Pattern.utf16()),
                                     int32_t(Pattern.size()));
    // A fixed locale: the digits and the calendar must not follow the operator's language.
    auto format = std::make_unique<icu::SimpleDateFormat>(pattern, icu::Locale("en_US_POSIX"), status);
    if (U_FAILURE(status))
        return;
    format->setLenient(false);
    if (!timeZoneID.isEmpty()) {
        const icu::UnicodeString zone(reinterpret_cast<const UChar*>(timeZoneID.utf16()),
                                      int32_t(timeZoneID.size()));
        format->adoptTimeZone(icu::TimeZone::createTimeZone(zone));
    }
    mFormat = std::make_unique<Format>(Format{std::move(format)});
}

LocalDateTimeParser::~LocalDateTimeParser() = default;

LocalDateTimeParser& LocalDateTimeParser::shared() {
    static LocalDateTimeParser parser;
    return parser;
}

std::optional<QDateTime> LocalDateTimeParser::parse(const QString& text) const {
    if (!mFormat)
        return std::nullopt;
    const icu::UnicodeString input(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
    std::lock_guard lock(mMutex);
    icu::ParsePosition position(0);
    const UDate date = mFormat->format->parse(input, position);
    if (position.getErrorIndex() >= 0 || position.getIndex() != input.length())
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(qint64(date), Qt::UTC);
}
