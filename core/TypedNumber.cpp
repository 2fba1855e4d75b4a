#include "core/TypedNumber.h"

#include <cmath>
#include <limits>

namespace TypedNumber {

bool isWithin(double value, double minimum, double maximum) {
    return std::isfinite(value) && value >= minimum && value <= maximum;
}

std::optional<double> parse(const QString& text, double minimum, double maximum) {
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !isWithin(value, minimum, maximum))
        return std::nullopt;
    // "-0" is kept as 0, and so is a number too small for a double's full precision ("1e-320"): it would
    // not come back the same from a field's own conversions (tenths to seconds and back), and a field shows
    // what it stores.
    if (std::fabs(value) < std::numeric_limits<double>::min())
        return 0.0;
    return value;
}

std::optional<qint64> parseWhole(const QString& text, qint64 minimum, qint64 maximum) {
    const std::optional<double> value = parse(text, double(minimum), double(maximum));
    if (!value || std::trunc(*value) != *value)
        return std::nullopt;
    return qint64(*value);
}

} // namespace TypedNumber
