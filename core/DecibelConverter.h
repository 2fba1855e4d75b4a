// Conversions between decibels, amplitude ratios (1.0 = unity) and level-meter positions (0.84 = 0 dB).
// Pure functions; any thread, the render thread included (no allocation, no locks).
#pragma once

class DecibelConverter {
public:
    static constexpr double SilenceDecibels = -99.0;
    // A ducking level at or below this ducks to silence (as playlists do); the un-duck then goes back to
    // the level before.
    static constexpr double SilentDuckingLevel = 1e-4;

    // 0 at -99 dB or lower (and for NaN), else 10^(dB/20).
    static double amplitudeRatioForDecibelValue(double decibels);
    // -99 for a ratio of 0 or below (or NaN), else 20 log10(ratio).
    static double decibelValueForAmplitudeRatio(double ratio);
    // Amplitudes 0..1 fill 0..0.84 of the meter, 1..2 fill 0.84..1.0.
    static double vuMeterRatioForDecibelValue(double decibels);
    static double decibelValueForVuMeterRatio(double meterRatio);
};
