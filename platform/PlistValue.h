// Reading numbers out of property-list values (QVariant) the way number objects answer: Booleans and
// numbers of any width count, anything else is not a number. Pure functions, any thread.
#pragma once

#include <QVariant>

#include <limits>
#include <optional>

namespace platform {

class PlistValue {
public:
    static bool isNumber(const QVariant& value); // Booleans included
    static bool isReal(const QVariant& value);
    // NO/0 for a value that is not a number. Reals truncate toward zero, clamped to the integer range.
    static bool boolValue(const QVariant& value);
    static qint64 integerValue(const QVariant& value);
    // 0 for NaN and the infinities too: a damaged file's number reads as missing.
    static double doubleValue(const QVariant& value);

    // None for a value that is not a number or not finite.
    static std::optional<double> finiteDouble(const QVariant& value);
    // None unless the value is a finite number whose integer part (reals truncate) lies in [min, max]: for
    // indexes, counts and sizes taken from outside data.
    static std::optional<qint64> integerInRange(const QVariant& value, qint64 min, qint64 max);
    // Seconds beyond this do not fit 64-bit milliseconds.
    static constexpr double LongestSeconds = 9.2e15;
    // A length of time in seconds: finite, not negative and within LongestSeconds.
    static bool isDuration(double seconds);
    static std::optional<double> durationValue(const QVariant& value);
    // The value as an Integer when it is a number that fits, else 0: a stored field of that width.
    template <typename Integer>
    static Integer fittingInteger(const QVariant& value) {
        return Integer(integerInRange(value, qint64(std::numeric_limits<Integer>::min()),
                                      qint64(std::numeric_limits<Integer>::max()))
                           .value_or(0));
    }
};

} // namespace platform
