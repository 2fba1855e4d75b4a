/*
 * Checks how PlistValue turns a QVariant into a truth value, a number, an index or a duration,
 * mostly by running tables of inputs against expected results. The first test covers the readings
 * that return a plain value, where a non-number gives false or 0 and a number too large is
 * clamped. The second covers the readings that can give nothing, where such input has no result.
 */
#include "platform/PlistValue.h"

#include <QVariantList>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using platform::PlistValue;

// Integers are cut toward zero and clamped: -2.7 gives -2, while 2^63 and 1e300 give the largest
// qint64. Truth follows the number itself, so 0.2 is true although its integer is 0.
TEST(PlistValue, NumbersOfEveryKindAndNothingElse) {
    const struct {
        QVariant value;
        bool isNumber;
        bool boolValue;
        qint64 integer;
        double real;
    } cases[] = {
        {true, true, true, 1, 1.0},
        {QVariant(0), true, false, 0, 0.0},
        {QVariant(qulonglong(1) << 63), true, true, std::numeric_limits<qint64>::max(),
         9223372036854775808.0},
        {-2.7, true, true, -2, -2.7},
        {0.2, true, true, 0, 0.2},
        {QVariant(float(1.5)), true, true, 1, 1.5},
        {1e300, true, true, std::numeric_limits<qint64>::max(), 1e300},
        {-1e300, true, true, std::numeric_limits<qint64>::min(), -1e300},
        {QString("1"), false, false, 0, 0.0},
        {QVariantList{1}, false, false, 0, 0.0},
        {QVariant(), false, false, 0, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.toString().toStdString());
        EXPECT_EQ(PlistValue::isNumber(c.value), c.isNumber);
        EXPECT_EQ(PlistValue::boolValue(c.value), c.boolValue);
        EXPECT_EQ(PlistValue::integerValue(c.value), c.integer);
        EXPECT_DOUBLE_EQ(PlistValue::doubleValue(c.value), c.real);
    }
    // NaN fails every ordered comparison, so clamping to the limits alone cannot settle it.
    EXPECT_EQ(PlistValue::integerValue(std::nan("")), 0);
}

// Numbers from outside data that must never become an index, a size or a duration.
TEST(PlistValue, NonFiniteAndOutOfRangeNumbersReadAsMissing) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        QVariant value;
        std::optional<double> finite;
        std::optional<qint64> index; // in [0, 9]
    } cases[] = {
        {std::nan(""), std::nullopt, std::nullopt},
        {inf, std::nullopt, std::nullopt},
        {-inf, std::nullopt, std::nullopt},
        {QVariant(std::numeric_limits<float>::quiet_NaN()), std::nullopt, std::nullopt},
        {1e300, 1e300, std::nullopt},
        {-0.5, -0.5, 0},
        {9.9, 9.9, 9},
        {10.0, 10.0, std::nullopt},
        {QVariant(qint64(-1)), -1.0, std::nullopt},
        {QVariant(qulonglong(1) << 63), 9223372036854775808.0, std::nullopt},
        {QVariant(3), 3.0, 3},
        {QString("3"), std::nullopt, std::nullopt},
        {QVariant(), std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.toString().toStdString());
        EXPECT_EQ(PlistValue::finiteDouble(c.value), c.finite);
        // The range applies to the truncated number: -0.5 becomes 0 and is accepted, 9.9 becomes
        // 9, and 10.0 is refused instead of clamped to 9.
        EXPECT_EQ(PlistValue::integerInRange(c.value, 0, 9), c.index);
        // This reading has no way to say "missing", so NaN and the infinities must still come out
        // finite.
        EXPECT_TRUE(std::isfinite(PlistValue::doubleValue(c.value)));
    }
    for (double seconds : {-1.0, 1e16, inf, std::nan("")})
        EXPECT_FALSE(PlistValue::durationValue(seconds)) << seconds;
    EXPECT_EQ(PlistValue::durationValue(3600.5), 3600.5);
}
