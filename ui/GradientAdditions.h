// Gradient operations that row and button drawing shares. Any thread (values only).
#pragma once

#include <QLinearGradient>

class GradientAdditions {
public:
    // The same stops, locations, geometry and spread, every stop's colour at that alpha.
    static QLinearGradient gradientWithAlphaComponent(const QLinearGradient& gradient, double alpha);
};
