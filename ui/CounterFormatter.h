// Base of the display-only formatters of the big counters: seconds to text, a colour by the time left,
// and the leading zeros dimmed. The windows switch them to their disabled colours while not main.
// Main thread (the colours follow the application's appearance).
#pragma once

#include <QColor>
#include <QString>
#include <QVariant>

// A counter text with its colour; the first dimmedLength characters are drawn at alpha 0.1.
struct CounterText {
    static constexpr float DimmedAlpha = 0.1f;

    QString text;
    QColor color;
    int dimmedLength = 0;

    QColor dimmedColor() const;
    // Rich text for a label.
    QString html() const;
};

class CounterFormatter {
public:
    static inline const QString OverflowText = QStringLiteral("--:--:--.-");
    // Above 99 hours the counters show OverflowText.
    static constexpr double MaximumSeconds = 356400.0;

    CounterFormatter() = default;
    virtual ~CounterFormatter() = default;

    // The value is a number of seconds (anything QVariant converts to a double).
    virtual QString stringForObjectValue(const QVariant& value) const = 0;
    CounterText attributedStringForObjectValue(const QVariant& value);
    // The counters do not parse.
    bool getObjectValue(QVariant*, const QString&, QString* = nullptr) const { return false; }

    // Normal (true) or disabled colours for the next formatting; redraws nothing by itself.
    void setIsEnabled(bool enabled) { mIsEnabled = enabled; }
    bool isEnabled() const { return mIsEnabled; }
    QString currentAppearanceName() const { return mCurrentAppearanceName; }
    void setCurrentAppearanceName(const QString& name) { mCurrentAppearanceName = name; }

    // Leading "0" and ":" among all but the last three characters (one less when a "." stops the count);
    // none for a text of three characters.
    static int dimmedPrefixLength(const QString& text);
    // Hours, minutes, seconds of a non-negative number of seconds (negative and NaN count as 0).
    static void splitSeconds(double seconds, long* hours, long* minutes, long* wholeSeconds);

    virtual void updateColors() = 0;

protected:
    virtual QColor colorForSeconds(double seconds) const = 0;

    bool mIsEnabled = true;
    QString mCurrentAppearanceName;
};
