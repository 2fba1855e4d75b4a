// Formatter of frame time codes ("00:00:01:15") at a frame rate, 29.97 by default. Not thread-safe:
// used by the field that owns it, on the main thread.
#pragma once

#include <QString>
#include <QVariant>

class CTimeCodeFormatter {
public:
    double framesPerSecond() const { return mFramesPerSecond; }
    // A rate of 0 or less (or not a number) would divide by zero: it is refused and false returned.
    bool setFramesPerSecond(double framesPerSecond);
    bool displayZero() const { return mDisplayZero; }
    void setDisplayZero(bool displayZero) { mDisplayZero = displayZero; }

    QString stringForObjectValue(const QVariant& value) const;
    // Always succeeds: text it cannot read gives 0.
    bool getObjectValue(QVariant* value, const QString& string, QString* errorDescription = nullptr) const;

private:
    double mFramesPerSecond = 29.97;
    bool mDisplayZero = true;
};
