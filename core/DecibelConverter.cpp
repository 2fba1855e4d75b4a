#include "DecibelConverter.h"

#include <cmath>

double DecibelConverter::amplitudeRatioForDecibelValue(double decibels) {
    if (std::isnan(decibels) || decibels <= SilenceDecibels)
        return 0.0;
    return std::pow(10.0, decibels / 20.0);
}

double DecibelConverter::decibelValueForAmplitudeRatio(double ratio) {
    // A negative ratio would give NaN, which views cannot draw.
    if (!(ratio > 0.0))
        return SilenceDecibels;
    return 20.0 * std::log10(ratio);
}

double DecibelConverter::vuMeterRatioForDecibelValue(double decibels) {
    const double amplitude = amplitudeRatioForDecibelValue(decibels);
    if (amplitude <= 1.0)
        return amplitude * 0.84;
    return ((amplitude - 1.0) * 16.0 + 84.0) / 100.0;
}

double DecibelConverter::decibelValueForVuMeterRatio(double meterRatio) {
    if (meterRatio <= 0.84)
        return decibelValueForAmplitudeRatio(meterRatio / 0.84);
    return decibelValueForAmplitudeRatio((meterRatio * 100.0 - 84.0) * 0.0625 + 1.0);
}
