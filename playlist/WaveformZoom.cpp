/*
 * Computes scroll offsets in pixels from widths, times and zoom without touching a view; an empty
 * optional means there is no offset to go to.
 */
#include "WaveformZoom.h"

#include <algorithm>
#include <cmath>

// 60 seconds give zoom 12; 3 seconds are raised to 1 and 200 seconds held at 30.
double WaveformZoom::zoomForEnd(double mediaDurationInSeconds) {
    return std::clamp(mediaDurationInSeconds / 5.0, MinimumZoom, MaximumZoom);
}

double WaveformZoom::centredScrollX(double oldX, double oldVisibleWidth, double oldDetailWidth,
                                    double newDetailWidth, double scrollViewWidth) {
    if (oldDetailWidth <= 0)
        return 0.0;
    // With x 100, both views 200 wide and the detail growing from 1000 to 2000, the centre moves
    // from 200 to 400 and x becomes 300.
    double x = (oldX + oldVisibleWidth / 2.0) * (newDetailWidth / oldDetailWidth) - scrollViewWidth / 2.0;
    if (x + scrollViewWidth > newDetailWidth)
        x = newDetailWidth - scrollViewWidth;
    return std::max(0.0, x);
}

std::optional<double> WaveformZoom::followOverviewX(double detailWidth, double durationInSeconds,
                                                    double seconds, double visibleWidth) {
    double x = detailWidth / durationInSeconds * seconds;
    // A zero duration makes the division infinite or NaN, which is caught here.
    if (!std::isfinite(x))
        return std::nullopt;
    x = std::max(0.0, x);
    if (x > detailWidth - visibleWidth)
        x = detailWidth - visibleWidth;
    return x;
}

std::optional<double> WaveformZoom::endScrollX(double detailWidth, double durationInSeconds, double endTime,
                                               double clipViewWidth, double zoom) {
    double x = detailWidth / durationInSeconds * endTime - clipViewWidth / 2.0;
    if (!std::isfinite(x))
        return std::nullopt;
    if (x + clipViewWidth > detailWidth)
        x = detailWidth - clipViewWidth;
    if (zoom == 1.0)
        x = 0.0;
    return std::max(0.0, x);
}

std::optional<double> WaveformZoom::pageTurnX(double cursorX, double visibleX, double visibleWidth,
                                              double detailWidth) {
    if (cursorX <= visibleX + visibleWidth)
        return std::nullopt;
    // With 500 of 2000 pixels visible from 0, a cursor at 501 gives 501, but one at 1600 gives
    // 1500.
    if (cursorX + visibleWidth > detailWidth)
        return std::max(0.0, detailWidth - visibleWidth);
    return cursorX;
}
