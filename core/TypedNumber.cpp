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
    return value;
}

} // namespace TypedNumber
