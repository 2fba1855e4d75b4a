#include "ui/RoundToMultiple.h"

#include <cmath>
#include <cstdint>
#include <limits>

double RoundToMultiple(double value, double step) {
    const double q = value / step;
    if (!std::isfinite(q))
        return value;
    // Just below one half, so that a quotient of exactly n + 0.5 still rounds away from zero after the sum.
    const double rounded = std::trunc(q + std::copysign(0.49999999999999994, q));
    if (rounded >= static_cast<double>(std::numeric_limits<std::int32_t>::min()) &&
        rounded <= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return static_cast<std::int32_t>(rounded) * step;
    return rounded * step;
}
