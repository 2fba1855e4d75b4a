// Date helpers over QDateTime in the current calendar and time zone. Pure functions; any thread.
#pragma once

#include <QDateTime>
#include <QString>
#include <QTimeZone>

class SuperDate {
public:
    // 00:00:00 of the same day, in the date's own time zone.
    static QDateTime dateAtMidnight(const QDateTime& date);
    static QDateTime dateByAddingSeconds(const QDateTime& date, qint64 seconds);
    // The date minus the zone's offset from GMT at that date.
    static QDateTime dateWithTimezone(const QDateTime& date, const QTimeZone& zone);
    static QDateTime dateByAddingYears(const QDateTime& date, int years, int months, int days);
    // "dd/MM/yyyy".
    static QString fullDescription(const QDateTime& date);
    // The date minus the system zone's offset from GMT at that date.
    static QDateTime dateByAddingCurrentTimeZone(const QDateTime& date);
    // Local midnight of that day.
    static QDateTime dateWithYears(int years, int months, int days);
    // That hour of the calendar's first day.
    static QDateTime dateWithHours(int hours);
    // The local time of day (with seconds, no date) of the moment that many seconds after 1970.
    static QString timeWithOffset(double seconds);
    // "+hh:mm:ss" or "-hh:mm:ss" of the absolute value, each field modulo 256.
    static QString stringWithSeconds(int seconds);
    // "hh:mm:ss", each field modulo 256.
    static QString hmsStringWithSeconds(int seconds);
};
