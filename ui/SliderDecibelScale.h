// The decibel scale of the volume sliders and slider meters: a position on which 1.0 is 0 dB, with the
// dB below unity spread twice as wide as above it. Pure functions; any thread.
#pragma once

class SliderDecibelScale {
public:
    // 20 log10(p) x 2 below 1.0, x 4 from 1.0; minus infinity at 0.
    static double decibelsForPosition(double position);
    // 10^(dB x 0.25 / 20) from 0 dB, 10^(dB x 0.5 / 20) above -99 dB, 0 at -99 dB or less.
    static double positionForDecibels(double decibels);
};
