// Time text of clip times ("00:00:00.0": hours, minutes, seconds, tenths) and the parser of typed times.
// Stateless; every member may be called from any thread.
#pragma once

#include <QColor>
#include <QDateTime>
#include <QString>
#include <QVariant>

class TimeFormatter {
public:
    // Time text of a number of seconds; "--:--:--.-" above 99 hours, negative values show as zero.
    static QString stringWithSeconds(double seconds);
    // Number of leading characters of a time text to draw dimmed: its leading zeros and colons, but
    // never the units digit of the seconds.
    static int dimmedPrefixLength(const QString& timeText);
    // The time text as rich text in the given colour, its dimmed prefix drawn at the given alpha.
    static QString richTextWithSeconds(double seconds, const QColor& foreground, double dimmedAlpha);
    // Any text so, its first dimmedLength characters at the given alpha.
    static QString richTextWithDimmedPrefix(const QString& text, int dimmedLength, const QColor& foreground,
                                            double dimmedAlpha);
    // A Gregorian date-time whose hour, minute and second are those of the seconds (plus 0.4, truncated).
    static QDateTime dateTimeWithTimeInSeconds(double seconds);

    QString stringForObjectValue(const QVariant& value) const;
    QString attributedStringForObjectValue(const QVariant& value, const QColor& foreground) const;
    // Parses typed digits by their count (1 to 7): "123" is 12.3 s, "4321" is 4 min 32.1 s. Fields are
    // not limited. False when the text holds no digit or more than seven.
    bool getObjectValue(QVariant* value, const QString& string, QString* errorDescription = nullptr) const;
};
