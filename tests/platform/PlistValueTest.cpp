#include "platform/PlistValue.h"

#include <QVariantList>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using platform::PlistValue;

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
    EXPECT_EQ(PlistValue::integerValue(std::nan("")), 0);
}
