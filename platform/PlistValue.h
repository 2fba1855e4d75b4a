// Reading numbers out of property-list values (QVariant) the way number objects answer: Booleans and
// numbers of any width count, anything else is not a number. Pure functions, any thread.
#pragma once

#include <QVariant>

namespace platform {

class PlistValue {
public:
    static bool isNumber(const QVariant& value); // Booleans included
    static bool isReal(const QVariant& value);
    // NO/0 for a value that is not a number. Reals truncate toward zero, clamped to the integer range.
    static bool boolValue(const QVariant& value);
    static qint64 integerValue(const QVariant& value);
    static double doubleValue(const QVariant& value);
};

} // namespace platform
