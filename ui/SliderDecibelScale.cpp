/*
 * Converts slider positions to decibels and back, with two slopes that meet at 1.0 and 0 dB.
 */
#include "ui/SliderDecibelScale.h"

#include <cmath>
#include <limits>

double SliderDecibelScale::decibelsForPosition(double position) {
    if (position <= 0)
        return -std::numeric_limits<double>::infinity();
    // 0.5 gives about -12 dB and 2.0 about +24 dB.
    return 20.0 * std::log10(position) * (position < 1.0 ? 2.0 : 4.0);
}

double SliderDecibelScale::positionForDecibels(double decibels) {
    if (decibels >= 0)
        return std::pow(10.0, decibels * 0.25 / 20.0);
    // -40 dB gives 10^-1, so 0.1.
    if (decibels > -99)
        return std::pow(10.0, decibels * 0.5 / 20.0);
    return 0.0;
}
