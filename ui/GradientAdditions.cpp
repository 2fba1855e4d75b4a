#include "ui/GradientAdditions.h"

QLinearGradient GradientAdditions::gradientWithAlphaComponent(const QLinearGradient& gradient, double alpha) {
    QLinearGradient result(gradient.start(), gradient.finalStop());
    result.setSpread(gradient.spread());
    result.setCoordinateMode(gradient.coordinateMode());
    result.setInterpolationMode(gradient.interpolationMode());
    QGradientStops stops = gradient.stops();
    for (QGradientStop& stop : stops)
        stop.second.setAlphaF(static_cast<float>(alpha));
    result.setStops(stops);
    return result;
}
