#include "LocalDateTimeParser.h"

#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace {

icu::UnicodeString unicode(const QString& text) {
    return icu::UnicodeString(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
}

QString qString(const icu::UnicodeString& text) {
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

} // namespace

struct LocalDateTimeParser::Format {
    // Strict, in the local zone.
    std::unique_ptr<icu::SimpleDateFormat> local;
    // Strict, in a zone without daylight saving: tells a well-formed wall time that the local clocks skip
    // from text that names no time at all.
    std::unique_ptr<icu::SimpleDateFormat> wallClock;
    // The local zone again, taking a skipped wall time to the first existing time after it.
    std::unique_ptr<icu::Calendar> nextValid;
};

LocalDateTimeParser::LocalDateTimeParser(const QString& timeZoneID) {
    UErrorCode status = U_ZERO_ERROR;
    // A fixed locale: the digits and the calendar must not follow the operator's language.
    const icu::Locale locale("en_US_POSIX");
    const std::unique_ptr<icu::TimeZone> zone(timeZoneID.isEmpty()
                                                  ? icu::TimeZone::createDefault()
                                                  : icu::TimeZone::createTimeZone(unicode(timeZoneID)));
    auto local = std::make_unique<icu::SimpleDateFormat>(unicode(Pattern), locale, status);
    auto wallClock = std::make_unique<icu::SimpleDateFormat>(unicode(Pattern), locale, status);
    std::unique_ptr<icu::Calendar> localCalendar(icu::Calendar::createInstance(*zone, locale, status));
    std::unique_ptr<icu::Calendar> nextValid(icu::Calendar::createInstance(*zone, locale, status));
    if (U_FAILURE(status))
        return;
    localCalendar->setLenient(false);
    localCalendar->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
    local->adoptCalendar(localCalendar.release());
    local->setLenient(false);
    wallClock->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString(u"Etc/GMT")));
    wallClock->setLenient(false);
    nextValid->setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
    mFormat = std::make_unique<Format>(Format{std::move(local), std::move(wallClock), std::move(nextValid)});
}

LocalDateTimeParser::~LocalDateTimeParser() = default;

LocalDateTimeParser& LocalDateTimeParser::shared() {
    static LocalDateTimeParser parser;
    return parser;
}

std::optional<QDateTime> LocalDateTimeParser::parse(const QString& text, QString* movedTo) const {
    if (!mFormat)
        return std::nullopt;
    const icu::UnicodeString input = unicode(text);
    const auto parsed = [&input](const icu::SimpleDateFormat& format) -> std::optional<UDate> {
        icu::ParsePosition position(0);
        const UDate date = format.parse(input, position);
        if (position.getErrorIndex() >= 0 || position.getIndex() != input.length())
            return std::nullopt;
        return date;
    };
    std::lock_guard lock(mMutex);
    if (const std::optional<UDate> date = parsed(*mFormat->local))
        return QDateTime::fromMSecsSinceEpoch(qint64(*date), Qt::UTC);
    const std::optional<UDate> wall = parsed(*mFormat->wallClock);
    if (!wall)
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::Calendar> fields(mFormat->wallClock->getCalendar()->clone());
    fields->setTime(*wall, status);
    icu::Calendar& calendar = *mFormat->nextValid;
    calendar.clear();
    calendar.set(fields->get(UCAL_YEAR, status), fields->get(UCAL_MONTH, status),
                 fields->get(UCAL_DATE, status), fields->get(UCAL_HOUR_OF_DAY, status),
                 fields->get(UCAL_MINUTE, status), fields->get(UCAL_SECOND, status));
    const UDate date = calendar.getTime(status);
    if (U_FAILURE(status))
        return std::nullopt;
    if (movedTo) {
        icu::UnicodeString shown;
        *movedTo = qString(mFormat->local->format(date, shown));
    }
    return QDateTime::fromMSecsSinceEpoch(qint64(date), Qt::UTC);
}
