#include "core/TypedNumber.h"

#include <cmath>

namespace TypedNumber {

bool isWithin(double value, double minimum, double maximum) {
    return std::isfinite(value) && value >= minimum && value <= maximum;
}

std::optional<double> parse(const QString& text, double minimum, double maximum) {
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !isWithin(value, minimum, maximum))
        return std::nullopt;
    // "-0" is kept as 0: a field shows what it stores.
    return value + 0.0;
}

std::optional<qint64> parseWhole(const QString& text, qint64 minimum, qint64 maximum) {
    const std::optional<double> value = parse(text, double(minimum), double(maximum));
    if (!value || std::trunc(*value) != *value)
        return std::nullopt;
    return qint64(*value);
}

} // namespace TypedNumber
