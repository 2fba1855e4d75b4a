/*
 * Turns waveform points, clip times and pointer events into a Drawing of filled outlines, lines
 * and a zoom rectangle, which the view paints. Time maps linearly to pixels, the whole duration
 * spanning viewSize().width(), and y runs upwards. Setters and pointer handlers store state and
 * call redisplay(); drawing() later reads that state for the master or the detail view. The zoom
 * position is kept both in pixels and in seconds, and the two are set together. Clicks, drags and
 * keys go on to mDelegate, which may be null.
 */
#include "WaveformViewModel.h"

#include "ui/NamedColors.h"

#include <algorithm>
#include <cmath>

namespace {

// Comparisons with not-a-number are false, so such a value passes zoomRect's edge checks unchanged
// and has to be caught afterwards. Infinity is left as it is.
double notANumberToZero(double value) {
    return std::isnan(value) ? 0.0 : value;
}

} // namespace

WaveformViewModel::WaveformViewModel() {
    // A virtual call made during construction does not reach a subclass, so this reads the light
    // colours. A subclass with its own appearance calls updateColors() again from its constructor,
    // as WaveformView does.
    updateColors();
}

// The duration given here sets the time scale of the view; the data's own duration decides where
// the envelope goes flat. The two may differ.
void WaveformViewModel::setWaveformData(std::shared_ptr<const WaveformData> data, double durationInSeconds) {
    mWaveformData = std::move(data);
    mDurationInSeconds = durationInSeconds;
    redisplay();
}

void WaveformViewModel::setNextSoundClipWaveformData(std::shared_ptr<const WaveformData> data,
                                                     double durationInSeconds, double inPointInSeconds,
                                                     double outPointInSeconds) {
    mNextSoundClipWaveformData = std::move(data);
    mNextSoundClipDurationInSeconds = durationInSeconds;
    mNextSoundClipInPointInSeconds = inPointInSeconds;
    mNextSoundClipOutPointInSeconds = outPointInSeconds;
    redisplay();
}

void WaveformViewModel::setZoomLevel(double level) {
    mZoomLevel = level;
    redisplay();
}

void WaveformViewModel::setZoomPositionInSeconds(double seconds) {
    if (mDurationInSeconds <= 0)
        return;
    // In pixels of the present width: at 800 pixels for 200 seconds, second 50 is stored as 200.
    // After a resize the pixel value still refers to the old width until the position is set
    // again.
    mZoomPosition = viewSize().width() / mDurationInSeconds * seconds;
    mZoomPositionInSeconds = seconds;
    redisplay();
}

void WaveformViewModel::setPlaybackPositionInSeconds(double seconds) {
    // The position is not even stored in these cases, so a row that becomes drawable shows the
    // earlier one until the next call.
    if (!needToDraw() || mIsMaster)
        return;
    // Playback takes the position line over from the mouse; mouseEntered and mouseUp give it back.
    mDrawMousePosition = false;
    mPlaybackPositionInSeconds = seconds;
    redisplay();
}

// The inverse of convertTimeInSecondsInPixelPosition while duration and width are above zero. The
// width is the divisor, so it must not be zero for a finite time.
double WaveformViewModel::convertPointToTimeInSeconds(const QPointF& point) const {
    return point.x() * mDurationInSeconds / viewSize().width();
}

double WaveformViewModel::convertTimeInSecondsInPixelPosition(double seconds) const {
    if (mDurationInSeconds > 0)
        return viewSize().width() / mDurationInSeconds * seconds;
    return 0;
}

// ---- Pointer ----

void WaveformViewModel::moveZoomRectTo(double x) {
    const double width = viewSize().width();
    // Centres the zoom rectangle on x. With 800 pixels, 200 seconds and zoom level 4 the rectangle
    // is 200 wide, so x = 500 gives position 400, or second 100. Near the left edge both values go
    // negative; zoomRect limits just what is drawn.
    mZoomPosition = x - width / mZoomLevel * 0.5;
    mZoomPositionInSeconds = mDurationInSeconds / width * mZoomPosition;
}

void WaveformViewModel::mouseMoved(const QPointF& point) {
    mMousePosition = point;
    redisplay();
}

void WaveformViewModel::mouseEntered() {
    mDrawMousePosition = true;
    if (mDelegate)
        mDelegate->mouseEntered();
}

void WaveformViewModel::mouseExited() {
    mDrawMousePosition = false;
    // The delegate's answer decides what remains: on true both positions move to kOffViewPosition,
    // so the line goes there whichever source it follows. Otherwise it returns to the last
    // playback position.
    if (mDelegate && mDelegate->mouseExited()) {
        mMousePosition.setX(kOffViewPosition);
        mPlaybackPositionInSeconds = kOffViewPosition;
    }
    redisplay();
}

void WaveformViewModel::mouseDown(const QPointF& point, int clickCount, bool altKeyDown) {
    mMouseDownPosition = point;
    // The second press of a double click arrives with a count of 2 and must not start another
    // pre-listen or move the zoom.
    if (clickCount != 1)
        return;
    if (mIsMaster) {
        // The zoom position is moved before the delegate is told, so that it finds the new value
        // if it asks.
        moveZoomRectTo(point.x());
        if (mDelegate)
            mDelegate->zoomPositionChanged();
    } else if (mDelegate) {
        mDelegate->playAtPositionInSeconds(convertPointToTimeInSeconds(point), altKeyDown);
    }
    redisplay();
}

void WaveformViewModel::mouseDragged(const QPointF& point) {
    mMouseDraggedPosition = point;
    if (mIsMaster) {
        moveZoomRectTo(point.x());
        if (mDelegate)
            mDelegate->zoomPositionChanged();
    } else {
        // In the detail view a drag moves the line along but does not restart the pre-listen at
        // the new place.
        mMousePosition = point;
    }
    redisplay();
}

void WaveformViewModel::mouseUp(const QPointF& point) {
    // Position updates during the pre-listen switch the line to playback, so the release switches
    // it back to the mouse.
    mDrawMousePosition = true;
    mMouseUpPosition = point;
    moveZoomRectTo(point.x());
    if (mIsMaster && mDelegate)
        mDelegate->zoomPositionChanged();
    redisplay();
    // Sent for both kinds of view and after any release, including that of a double click.
    if (mDelegate)
        mDelegate->stopPlayback();
}

bool WaveformViewModel::keyDown(QKeyEvent* event) {
    // False without a delegate, which lets the widget hand the key to its base class.
    return mDelegate && mDelegate->keyDown(event);
}

void WaveformViewModel::viewDidEndLiveResize() {
    if (mDelegate)
        mDelegate->updateZoomPositionAndZoomLevelWithResizingValue();
}

// ---- Colours ----

QString WaveformViewModel::effectiveAppearanceName() const {
    return NamedColors::LightAppearanceName;
}

void WaveformViewModel::updateColors() {
    const QString appearance = effectiveAppearanceName();
    mNormalColor = NamedColors::color(QStringLiteral("WaveformView_normal"), appearance).toRgb();
    mDimmedColor = NamedColors::color(QStringLiteral("WaveformView_dimmed"), appearance).toRgb();
    mMarkerColor = NamedColors::color(QStringLiteral("WaveformView_marker"), appearance).toRgb();
}

QColor WaveformViewModel::colour(Colour which) const {
    switch (which) {
    case Colour::Normal:
        return mNormalColor;
    case Colour::Dimmed:
        return mDimmedColor;
    case Colour::Marker:
        return mMarkerColor;
    }
    return {};
}

// ---- Drawing ----

WaveformViewModel::Drawing WaveformViewModel::drawing(const QRectF& dirtyRect) {
    // The appearance is compared at each drawing, so a change takes effect with the next repaint
    // and needs no notification. This is why drawing() is not const.
    const QString appearance = effectiveAppearanceName();
    if (appearance != mCurrentAppearanceName) {
        mCurrentAppearanceName = appearance;
        updateColors();
    }
    Drawing result;
    if (!mWaveformData || mWaveformData->pointsCount() == 0)
        return result;
    const QSizeF size = viewSize();
    if (mIsMaster) {
        // The master ignores the dirty rectangle and builds the whole envelope; the detail view,
        // which can be far wider, samples just the part to be repainted.
        appendEnvelope(result, QRectF(0, 0, size.width(), size.height()));
        appendGuideLine(result);
        result.zoomRect = zoomRect();
    } else {
        appendEnvelope(result, dirtyRect);
        // The order of these calls is the painting order within shapes and within lines: the next
        // clip lies over this clip's envelope, and the position line over the guide line.
        appendNextSoundClipOverlay(result, dirtyRect);
        appendGuideLine(result);
        appendPositionLine(result, dirtyRect);
    }
    return result;
}

void WaveformViewModel::appendEnvelope(Drawing& drawing, const QRectF& rect) const {
    const double width = rect.width();
    if (width < kMinimumEnvelopeWidth)
        return;
    const double x0 = rect.left();
    const double t0 = convertPointToTimeInSeconds(QPointF(x0, 0));
    const double t1 = convertPointToTimeInSeconds(QPointF(rect.right(), 0));
    // One column per whole pixel. The width check above must come first, since n divides the time
    // span below.
    const int n = static_cast<int>(width);
    const double step = (t1 - t0) / n;
    const double mid = viewSize().height() * 0.5;
    const double dataDuration = mWaveformData->durationInSeconds();

    const auto x = [this](double t) { return convertTimeInSecondsInPixelPosition(t); };
    // Coloured bands, seen only through the outlines. The intro value is used as a time from the
    // file's start, not from the in point. With 800 pixels for 200 seconds, in 10, intro 30 and
    // out 170, the bands meet at x = 40, 120 and 680.
    std::vector<Fill> fills;
    if (mInPointInSeconds > 0)
        fills.push_back({rect.left(), x(mInPointInSeconds), Colour::Dimmed, 0.3});
    if (mIntroDurationInSeconds > 0) {
        fills.push_back({x(mInPointInSeconds), x(mIntroDurationInSeconds), Colour::Normal, 1.0});
        fills.push_back({x(mIntroDurationInSeconds), x(mOutPointInSeconds), Colour::Dimmed, 1.0});
    } else {
        fills.push_back({x(mInPointInSeconds), x(mOutPointInSeconds), Colour::Dimmed, 1.0});
    }
    if (mOutPointInSeconds < mDurationInSeconds)
        fills.push_back({x(mOutPointInSeconds), rect.right(), Colour::Dimmed, 0.3});

    Shape upper, lower;
    upper.outline.reserve(2 * n + 2);
    lower.outline.reserve(2 * n + 2);
    upper.outline.append(QPointF(x0, mid));
    lower.outline.append(QPointF(x0, mid + 0.5));
    for (int k = 0; k < n; ++k) {
        const double tk = t0 + k * step;
        const double value = mWaveformData->pointValueFromPositionInSeconds(tk, tk + step);
        const double px = x0 + k + 0.5;
        // The timeline can be longer than the data; columns past the data's end stay on the middle
        // line.
        const bool ended = tk >= dataDuration;
        const double capped = std::min(value, 1.0);
        // With a height of 100, a value of 0.5 reaches y = 75 here and 25 in the lower half; 1.2
        // stops at 100 here but gives -10 below.
        const double upperY = (ended || capped <= 0) ? mid : mid + capped * mid;
        // The lower half is not capped: a level above full scale runs off the bottom edge.
        const double lowerY = ended ? mid + 0.5 : mid - std::max(value, -1.0) * mid;
        upper.outline.append(QPointF(px, upperY));
        upper.outline.append(QPointF(px, upperY));
        lower.outline.append(QPointF(px, lowerY));
        lower.outline.append(QPointF(px, lowerY));
    }
    upper.outline.append(QPointF(x0 + n, mid));
    lower.outline.append(QPointF(x0 + n, mid + 0.5));
    for (Shape* shape : {&upper, &lower}) {
        // With y upwards, top() is the smallest y and so the lower edge of the fill.
        shape->fillBottom = rect.top();
        shape->fillHeight = rect.height();
        shape->fills = fills;
        drawing.shapes.push_back(std::move(*shape));
    }
}

void WaveformViewModel::appendNextSoundClipOverlay(Drawing& drawing, const QRectF& rect) const {
    if (!mNextSoundClipWaveformData)
        return;
    // Where the next file begins on this timeline, so that its in point meets this clip's out point.
    const double start = mOutPointInSeconds - mNextSoundClipInPointInSeconds;
    const double end = convertPointToTimeInSeconds(QPointF(rect.right(), 0));
    if (start > end)
        return;
    const auto x = [this](double t) { return convertTimeInSecondsInPixelPosition(t); };
    const double xs = x(start);
    // Columns run from the next file's start, not from the rectangle's left edge. At 4 pixels a
    // second, out 170 and next in point 5 give start 165 and xs 660; a right edge at 800 leaves
    // 140 columns of 0.25 seconds. Without a duration both positions are 0, so the check below
    // returns before the division.
    const int n = static_cast<int>(x(end) - xs);
    if (n < 1)
        return;
    const double step = (end - start) / n;
    // The centre line of the overlay. Values up to 1 reach from 0 to twice q, which keeps the next
    // clip in the lower half of the rectangle.
    const double q = rect.height() * 0.25;
    const double nextDuration = mNextSoundClipWaveformData->durationInSeconds();

    Shape upper, lower;
    upper.outline.append(QPointF(xs, q));
    lower.outline.append(QPointF(rect.left(), q + 0.5));
    for (int k = 0; k < n; ++k) {
        const double uk = k * step;
        const double value = mNextSoundClipWaveformData->pointValueFromPositionInSeconds(uk, uk + step);
        const double px = xs + k + 0.5;
        const bool ended = uk >= nextDuration;
        upper.outline.append(QPointF(px, ended ? q : q + std::min(value, 1.0) * q));
        lower.outline.append(QPointF(px, ended ? q : q - std::max(value, -1.0) * q));
    }
    upper.outline.append(QPointF(xs + n, q));
    lower.outline.append(QPointF(xs + n, q + 0.5));

    const double xOut = x(mOutPointInSeconds);
    // The next clip before its in point.
    if (mNextSoundClipInPointInSeconds > 0) {
        upper.fills.push_back({xs, xOut, Colour::Dimmed, 0.3});
        lower.fills.push_back({xs, xOut, Colour::Dimmed, 0.3});
    }
    upper.fills.push_back({xOut, x(mOutPointInSeconds + 100.0), Colour::Dimmed, 0.5});
    lower.fills.push_back(
        {xOut, x(mOutPointInSeconds + mNextSoundClipDurationInSeconds), Colour::Dimmed, 0.5});
    for (Shape* shape : {&upper, &lower}) {
        shape->fillBottom = rect.top();
        shape->fillHeight = rect.height();
        drawing.shapes.push_back(std::move(*shape));
    }
}

// Uses the same bands as appendEnvelope, but over the full view width rather than the dirty
// rectangle, and fainter outside the in and out points.
void WaveformViewModel::appendGuideLine(Drawing& drawing) const {
    const QSizeF size = viewSize();
    const double y = size.height() * 0.5;
    const auto x = [this](double t) { return convertTimeInSecondsInPixelPosition(t); };
    const auto segment = [&](double from, double to, Colour colour, double alpha) {
        drawing.lines.push_back({QPointF(from, y), QPointF(to, y), colour, alpha, 1.0});
    };
    if (mInPointInSeconds > 0)
        segment(0, x(mInPointInSeconds), Colour::Dimmed, 0.1);
    if (mIntroDurationInSeconds > 0) {
        segment(x(mInPointInSeconds), x(mIntroDurationInSeconds), Colour::Normal, 1.0);
        segment(x(mIntroDurationInSeconds), x(mOutPointInSeconds), Colour::Dimmed, 1.0);
    } else {
        segment(x(mInPointInSeconds), x(mOutPointInSeconds), Colour::Dimmed, 1.0);
    }
    if (mOutPointInSeconds < mDurationInSeconds)
        segment(x(mOutPointInSeconds), size.width(), Colour::Dimmed, 0.1);
}

void WaveformViewModel::appendPositionLine(Drawing& drawing, const QRectF& rect) const {
    const double x = (mDrawMousePosition ? mMousePosition.x()
                                         : convertTimeInSecondsInPixelPosition(mPlaybackPositionInSeconds)) -
                     1.0;
    drawing.lines.push_back({QPointF(x, 0), QPointF(x, rect.height()), Colour::Marker, 1.0, 1.5});
}

// The visible part of the file as a rectangle on the master view; none without a duration, as
// there is no time scale then.
std::optional<QRectF> WaveformViewModel::zoomRect() const {
    if (mDurationInSeconds <= 0)
        return std::nullopt;
    const QSizeF size = viewSize();
    QRectF rect(mZoomPosition, -1, size.width() / mZoomLevel, size.height() + 2);
    // Insets the frame by one on each side, which brings y back to 0 and the height back to the
    // view's.
    rect.adjust(1, 1, -1, -1);
    if (rect.x() < 1)
        rect.moveLeft(1);
    // Moves the rectangle without resizing it. With 800 pixels, zoom level 4 and position 700 it
    // starts at 701 and is 198 wide, so it moves to 601 and ends at 799. Coming second, this check
    // wins when the rectangle is too wide for both edges.
    if (rect.x() + rect.width() > size.width() - 1)
        rect.moveLeft(size.width() - rect.width() - 1);
    return QRectF(notANumberToZero(rect.x()), notANumberToZero(rect.y()), notANumberToZero(rect.width()),
                  notANumberToZero(rect.height()));
}
