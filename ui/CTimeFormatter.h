// Formatter of times with a tenths field ("00:01:05:3") for fields of interface files; also holds the
// field scanning that the time-code formatter shares. Stateless; any thread.
#pragma once

#include <QString>
#include <QVariant>

class CTimeFormatter {
public:
    // Hours, minutes, seconds and a last field (tenths or frames) scanned from typed text with the pattern
    // for plain digits or the one for colons; fewer numbers fill from the right. A field out of range
    // (hours 24, minutes or seconds 60, the last field at lastLimit or above, any negative) counts as 0.
    static void scanTimeFields(const QString& string, const char* plainPattern, const char* colonPattern,
                               double lastLimit, int fields[4]);
    // True for the variant kinds that hold a number.
    static bool isNumber(const QVariant& value);

    QString stringForObjectValue(const QVariant& value) const;
    // Always succeeds: text it cannot read gives 0.
    bool getObjectValue(QVariant* value, const QString& string, QString* errorDescription = nullptr) const;
};
