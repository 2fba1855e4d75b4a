/*
 * Classifies the number types a QVariant may hold and converts them without wrapping. Each
 * conversion first asks isNumber, so a string such as "12" counts as no number although QVariant
 * itself could convert it. The plain readers fall back to false or 0, while the optional ones
 * return none, which lets a caller tell a missing value from a real zero.
 */
#include "PlistValue.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace platform {

bool PlistValue::isNumber(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Float:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

bool PlistValue::isReal(const QVariant& value) {
    return value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float;
}

bool PlistValue::boolValue(const QVariant& value) {
    if (!isNumber(value))
        return false;
    // Compared as a double, so 0.5 is true although it truncates to 0; NaN is true as well.
    if (isReal(value))
        return value.toDouble() != 0.0;
    if (value.typeId() == QMetaType::ULongLong)
        return value.toULongLong() != 0;
    return value.toLongLong() != 0;
}

qint64 PlistValue::integerValue(const QVariant& value) {
    if (!isNumber(value))
        return 0;
    if (value.typeId() == QMetaType::ULongLong || value.typeId() == QMetaType::ULong)
        return qint64(std::min<qulonglong>(value.toULongLong(), std::numeric_limits<qint64>::max()));
    if (!isReal(value))
        return value.toLongLong();
    const double d = value.toDouble();
    // Casting NaN or an out-of-range double to an integer is undefined behaviour, so those cases
    // are settled before the cast.
    if (std::isnan(d))
        return 0;
    // 2^63: the first double outside the range.
    if (d >= 9223372036854775808.0)
        return std::numeric_limits<qint64>::max();
    // -2^63 is itself a double and fits, hence the strict comparison here.
    if (d < -9223372036854775808.0)
        return std::numeric_limits<qint64>::min();
    return qint64(d);
}

double PlistValue::doubleValue(const QVariant& value) {
    return finiteDouble(value).value_or(0.0);
}

std::optional<double> PlistValue::finiteDouble(const QVariant& value) {
    if (!isNumber(value))
        return std::nullopt;
    const double d = value.toDouble();
    if (!std::isfinite(d))
        return std::nullopt;
    return d;
}

// The upper bound is exclusive: 9.2e15 seconds make 9.2e18 milliseconds, just under the 64-bit
// limit of about 9.22e18.
bool PlistValue::isDuration(double seconds) {
    return std::isfinite(seconds) && seconds >= 0.0 && seconds < LongestSeconds;
}

std::optional<double> PlistValue::durationValue(const QVariant& value) {
    const std::optional<double> seconds = finiteDouble(value);
    return seconds && isDuration(*seconds) ? seconds : std::nullopt;
}

std::optional<qint64> PlistValue::integerInRange(const QVariant& value, qint64 min, qint64 max) {
    // Non-finite reals are refused here because integerValue would turn NaN into 0, which could
    // pass as in range.
    if (!isNumber(value) || (isReal(value) && !std::isfinite(value.toDouble())))
        return std::nullopt;
    // Unsigned values above the signed range stay above it rather than wrapping.
    if ((value.typeId() == QMetaType::ULongLong || value.typeId() == QMetaType::ULong) &&
        value.toULongLong() > qulonglong(std::numeric_limits<qint64>::max()))
        return std::nullopt;
    // Reals truncate before the comparison, so 3.9 passes a maximum of 3 and -0.5 a minimum of 0.
    const qint64 integer = integerValue(value);
    if (integer < min || integer > max)
        return std::nullopt;
    return integer;
}

} // namespace platform
