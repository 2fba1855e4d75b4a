#include "ui/CTimeCodeFormatter.h"

#include "ui/CTimeFormatter.h"
#include "ui/RoundToMultiple.h"

#include <cmath>
#include <cstdint>

bool CTimeCodeFormatter::setFramesPerSecond(double framesPerSecond) {
    if (!(framesPerSecond > 0) || !std::isfinite(framesPerSecond))
        return false;
    mFramesPerSecond = framesPerSecond;
    return true;
}

QString CTimeCodeFormatter::stringForObjectValue(const QVariant& value) const {
    if (!CTimeFormatter::isNumber(value))
        return {};
    const double seconds = value.toDouble();
    if (seconds == 0 || !std::isfinite(seconds) || seconds < 0)
        return mDisplayZero ? QStringLiteral("00:00:00:00") : QString();
    double whole = 0;
    const double fraction = std::modf(seconds, &whole);
    auto n = whole < 1e15 ? static_cast<std::int64_t>(whole) : std::int64_t(0);
    const double rounded = RoundToMultiple(fraction, 1.0 / mFramesPerSecond);
    auto frames = static_cast<std::int64_t>(std::trunc(rounded * mFramesPerSecond + 1e-9));
    if (rounded >= 1.0 - 1e-9) {
        // The last partial frame rounds to a whole second: show it carried.
        ++n;
        frames = 0;
    }
    std::int64_t hours = n / 3600, minutes = n % 3600 / 60, secs = n % 60;
    if (hours > 99)
        hours = 0;
    if (frames < 0 || frames > mFramesPerSecond)
        frames = 0;
    return QString::asprintf("%02d:%02d:%02d:%02d", int(hours), int(minutes), int(secs), int(frames));
}

bool CTimeCodeFormatter::getObjectValue(QVariant* value, const QString& string,
                                        QString* errorDescription) const {
    if (errorDescription)
        errorDescription->clear();
    int f[4];
    CTimeFormatter::scanTimeFields(string, "%02d%02d%02d%02d", "%02d:%02d:%02d:%02d", mFramesPerSecond, f);
    if (value)
        *value = double(float(f[0] * 3600.0 + f[1] * 60.0 + f[2] + f[3] / mFramesPerSecond));
    return true;
}
