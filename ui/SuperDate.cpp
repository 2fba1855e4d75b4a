/*
 * Shifts dates by seconds, calendar parts or a zone's offset, and writes dates and second counts
 * as text. Nothing is stored between calls.
 */
#include "ui/SuperDate.h"

#include <QLocale>

#include <cstdlib>

QDateTime SuperDate::dateAtMidnight(const QDateTime& date) {
    if (!date.isValid())
        return {};
    // startOfDay also covers days whose midnight falls in a daylight-saving gap.
    return date.date().startOfDay(date.timeZone());
}

QDateTime SuperDate::dateByAddingSeconds(const QDateTime& date, qint64 seconds) {
    return date.addSecs(seconds);
}

QDateTime SuperDate::dateWithTimezone(const QDateTime& date, const QTimeZone& zone) {
    // For a zone two hours ahead of UTC the offset is 7200, so the result is a moment two hours
    // earlier, not the same moment shown in another zone.
    return date.addSecs(-zone.offsetFromUtc(date));
}

QDateTime SuperDate::dateByAddingYears(const QDateTime& date, int years, int months, int days) {
    // The order matters, as a day missing from the target month is cut to its last: 31 January
    // 2023 plus one month and one day is 28 February, then 1 March.
    return date.addYears(years).addMonths(months).addDays(days);
}

QString SuperDate::fullDescription(const QDateTime& date) {
    return date.toString(QStringLiteral("dd/MM/yyyy"));
}

QDateTime SuperDate::dateByAddingCurrentTimeZone(const QDateTime& date) {
    return dateWithTimezone(date, QTimeZone::systemTimeZone());
}

QDateTime SuperDate::dateWithYears(int years, int months, int days) {
    // Counting on from 1 January lets large values roll over: month 13 of 2024 is January 2025.
    return QDate(years, 1, 1).addMonths(months - 1).addDays(days - 1).startOfDay();
}

QDateTime SuperDate::dateWithHours(int hours) {
    return QDateTime(QDate(1, 1, 1), QTime(0, 0)).addSecs(qint64(hours) * 3600);
}

QString SuperDate::timeWithOffset(double seconds) {
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(qint64(seconds * 1000.0));
    return QLocale().toString(date.time(), QStringLiteral("HH:mm:ss"));
}

QString SuperDate::stringWithSeconds(int seconds) {
    // Widened before the sign is dropped, since the lowest int has no positive counterpart.
    const long long value = std::llabs(static_cast<long long>(seconds));
    return QString::asprintf("%s%02d:%02d:%02d", seconds < 0 ? "-" : "+", int(value / 3600 % 256),
                             int(value % 3600 / 60 % 256), int(value % 60 % 256));
}

QString SuperDate::hmsStringWithSeconds(int seconds) {
    const long long value = seconds;
    return QString::asprintf("%02d:%02d:%02d", int(value / 3600 % 256), int(value % 3600 / 60 % 256),
                             int(value % 60 % 256));
}
