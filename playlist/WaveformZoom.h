// The arithmetic of a row's two waveforms: the zoom that shows a clip's end, where the detail view
// scrolls when the slider moves, when the overview moves and when the pre-listen cursor leaves the
// visible part. Pure.
#pragma once

#include <optional>

class WaveformZoom {
public:
    static constexpr double MinimumZoom = 1.0;
    static constexpr double MaximumZoom = 30.0;

    // A fifth of the media's length, between 1 and 30.
    static double zoomForEnd(double mediaDurationInSeconds);
    // The scroll x that keeps the centre of the visible part in place across a zoom change.
    static double centredScrollX(double oldX, double oldVisibleWidth, double oldDetailWidth,
                                 double newDetailWidth, double scrollViewWidth);
    // The scroll x that shows a time at the left edge, following the overview; none without a duration.
    static std::optional<double> followOverviewX(double detailWidth, double durationInSeconds, double seconds,
                                                 double visibleWidth);
    // The first scroll x of zoomToEnd: the end centred, never past the right edge, 0 at zoom 1.
    static std::optional<double> endScrollX(double detailWidth, double durationInSeconds, double endTime,
                                            double clipViewWidth, double zoom);
    // While pre-listening: the x of the cursor beyond the visible part turns a page, never past the end.
    // Returns the pixel x to go to, or none while the cursor is in view.
    static std::optional<double> pageTurnX(double cursorX, double visibleX, double visibleWidth,
                                           double detailWidth);
};
