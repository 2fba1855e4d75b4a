/*
 * Checks the conversions between decibels, amplitude ratios and meter positions against tables of
 * pairs, then the meter scale against its own inverse. The value -99 dB is the floor for silence:
 * ratios that are zero, negative or NaN convert to it, and it and everything below it convert to
 * 0.
 */
#include "core/DecibelConverter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kHalf = -6.020599913279624; // 20 log10(0.5)
} // namespace

TEST(DecibelConverter, DecibelsAndRatios) {
    const struct {
        double decibels, ratio;
    } toRatio[] = {{0.0, 1.0},    {kHalf, 0.5},       {-20.0, 0.1},
                   {6.0206, 2.0}, {-98.9, 1.1350e-5}, {-99.0, 0.0},
                   {-150.0, 0.0}, {kNaN, 0.0},        {-std::numeric_limits<double>::infinity(), 0.0}};
    // The tolerance is relative because some table values are rounded, such as 6.0206; the added
    // 1e-12 keeps it above zero where the ratio is 0.
    for (const auto& c : toRatio)
        EXPECT_NEAR(DecibelConverter::amplitudeRatioForDecibelValue(c.decibels), c.ratio,
                    1e-4 * c.ratio + 1e-12)
            << c.decibels;

    const struct {
        double ratio, decibels;
    } toDecibels[] = {{1.0, 0.0},    {0.5, kHalf},   {2.0, -kHalf}, {0.0, -99.0},
                      {-0.5, -99.0}, {-1e-9, -99.0}, {kNaN, -99.0}};
    for (const auto& c : toDecibels) {
        const double db = DecibelConverter::decibelValueForAmplitudeRatio(c.ratio);
        EXPECT_FALSE(std::isnan(db)) << c.ratio;
        EXPECT_NEAR(db, c.decibels, 1e-9) << c.ratio;
    }
}

TEST(DecibelConverter, MeterPositionsAndTheirInverse) {
    const struct {
        double decibels, meter;
    } cases[] = {{0.0, 0.84}, {kHalf, 0.42}, {-kHalf, 1.0}, {-99.0, 0.0}, {-200.0, 0.0}};
    // Up to 0 dB the positions follow the amplitude: half of it gives 0.84 * 0.5 = 0.42. The way
    // back from 0.0 can only give the floor, so -200 is expected to return as -99.
    for (const auto& c : cases) {
        EXPECT_NEAR(DecibelConverter::vuMeterRatioForDecibelValue(c.decibels), c.meter, 1e-9) << c.decibels;
        EXPECT_NEAR(DecibelConverter::decibelValueForVuMeterRatio(c.meter), std::max(c.decibels, -99.0), 1e-9)
            << c.meter;
    }
    // Inverse of each other over the whole scale, on both sides of the 0 dB knee.
    for (double meter = 0.01; meter <= 1.0; meter += 0.01)
        EXPECT_NEAR(DecibelConverter::vuMeterRatioForDecibelValue(
                        DecibelConverter::decibelValueForVuMeterRatio(meter)),
                    meter, 1e-9);
    EXPECT_EQ(DecibelConverter::decibelValueForVuMeterRatio(-0.1), -99.0);
}
