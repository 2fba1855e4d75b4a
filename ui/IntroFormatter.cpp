/*
 * Turns the remaining seconds into counter text, cutting the tenths off instead of rounding them,
 * and gives OverflowText above MaximumSeconds.
 */
#include "ui/IntroFormatter.h"

#include <algorithm>
#include <cmath>

QString IntroFormatter::stringForObjectValue(const QVariant& value) const {
    const double seconds = value.toDouble();
    if (seconds > MaximumSeconds)
        return OverflowText;
    long hours, minutes, wholeSeconds;
    splitSeconds(seconds, &hours, &minutes, &wholeSeconds);
    // Negative values get no fraction, because floor rounds downwards: -0.3 would yield 0.7.
    const double fraction = seconds > 0 ? seconds - std::floor(seconds) : 0.0;
    // The epsilon keeps 2.3 s from showing as 2.2 through binary rounding.
    const long tenths = std::min(9L, static_cast<long>(fraction * 10 + 1e-9));
    return QString::asprintf("%02ld:%02ld.%01ld", minutes, wholeSeconds, tenths);
}
