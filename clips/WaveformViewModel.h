// What a waveform view shows and does, apart from painting: the timeline and its markers, the conversions
// between time and x, the pointer handling that turns into requests to the owner, and the drawing as a list
// of shapes and lines. WaveformView paints it; tests read it without a display. Main thread only.
// Coordinates are the view's own, with y growing upwards (the painter flips them).
#pragma once

#include "WaveformData.h"

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QVector>

#include <memory>
#include <optional>
#include <vector>

class QKeyEvent;

// The owner of a waveform view: a playlist row or the clip inspector. Not retained by the view.
class WaveformViewDelegate {
public:
    // A single click in the detail view: pre-listen from that time while the button is held.
    virtual void playAtPositionInSeconds(double seconds, bool altKeyDown) = 0;
    // Every mouse-up, in both kinds of view.
    virtual void stopPlayback() = 0;
    // The master view's zoom rectangle moved (click, drag step, release).
    virtual void zoomPositionChanged() = 0;
    // Optional requests: the default answers false, meaning the owner does not take them.
    virtual bool updateZoomPositionAndZoomLevelWithResizingValue() { return false; }
    virtual bool mouseEntered() { return false; }
    virtual bool mouseExited() { return false; }
    virtual bool keyDown(QKeyEvent* event) {
        (void)event;
        return false;
    }

protected:
    ~WaveformViewDelegate() = default;
};

class WaveformViewModel {
public:
    enum class Colour { Normal, Dimmed, Marker };

    // A band of time filled over the shape it sits in, [x0, x1) across the given height.
    struct Fill {
        double x0 = 0, x1 = 0;
        Colour colour = Colour::Dimmed;
        double alpha = 1.0;
    };
    // A closed outline used as the clip region of its fills.
    struct Shape {
        QVector<QPointF> outline;
        double fillBottom = 0, fillHeight = 0;
        std::vector<Fill> fills;
    };
    struct Line {
        QPointF from, to;
        Colour colour = Colour::Dimmed;
        double alpha = 1.0;
        double width = 1.0;
    };
    // In painting order: the shapes, then the lines, then the zoom rectangle (master only).
    struct Drawing {
        std::vector<Shape> shapes;
        std::vector<Line> lines;
        std::optional<QRectF> zoomRect;
        bool isEmpty() const { return shapes.empty() && lines.empty() && !zoomRect; }
    };

    static constexpr double kOffViewPosition = -5.0;
    static constexpr double kMinimumEnvelopeWidth = 30.0;
    // A row is expanded (its detail view shown) when it is taller than this.
    static constexpr double kExpandedRowHeight = 80.0;

    WaveformViewModel();
    virtual ~WaveformViewModel() = default;
    WaveformViewModel(const WaveformViewModel&) = delete;
    WaveformViewModel& operator=(const WaveformViewModel&) = delete;

    WaveformViewDelegate* delegate() const { return mDelegate; }
    void setDelegate(WaveformViewDelegate* delegate) { mDelegate = delegate; }

    // The data is shared, not copied: a waveform is never changed once it is handed out.
    void setWaveformData(std::shared_ptr<const WaveformData> data, double durationInSeconds);
    std::shared_ptr<const WaveformData> waveformData() const { return mWaveformData; }
    // Null data removes the overlay.
    void setNextSoundClipWaveformData(std::shared_ptr<const WaveformData> data, double durationInSeconds,
                                      double inPointInSeconds, double outPointInSeconds);
    std::shared_ptr<const WaveformData> nextSoundClipWaveformData() const {
        return mNextSoundClipWaveformData;
    }

    // Plain stores: the owner asks for the redisplay.
    bool isMaster() const { return mIsMaster; }
    void setIsMaster(bool master) { mIsMaster = master; }
    double durationInSeconds() const { return mDurationInSeconds; }
    void setDurationInSeconds(double seconds) { mDurationInSeconds = seconds; }
    double inPointInSeconds() const { return mInPointInSeconds; }
    void setInPointInSeconds(double seconds) { mInPointInSeconds = seconds; }
    double outPointInSeconds() const { return mOutPointInSeconds; }
    void setOutPointInSeconds(double seconds) { mOutPointInSeconds = seconds; }
    double introDurationInSeconds() const { return mIntroDurationInSeconds; }
    void setIntroDurationInSeconds(double seconds) { mIntroDurationInSeconds = seconds; }
    double nextSoundClipDurationInSeconds() const { return mNextSoundClipDurationInSeconds; }
    void setNextSoundClipDurationInSeconds(double seconds) { mNextSoundClipDurationInSeconds = seconds; }
    double nextSoundClipInPointInSeconds() const { return mNextSoundClipInPointInSeconds; }
    void setNextSoundClipInPointInSeconds(double seconds) { mNextSoundClipInPointInSeconds = seconds; }
    double nextSoundClipOutPointInSeconds() const { return mNextSoundClipOutPointInSeconds; }
    void setNextSoundClipOutPointInSeconds(double seconds) { mNextSoundClipOutPointInSeconds = seconds; }
    bool drawMousePosition() const { return mDrawMousePosition; }
    void setDrawMousePosition(bool draw) { mDrawMousePosition = draw; }

    double zoomLevel() const { return mZoomLevel; }
    void setZoomLevel(double level);
    double zoomPosition() const { return mZoomPosition; }
    void setZoomPosition(double position) { mZoomPosition = position; }
    double zoomPositionInSeconds() const { return mZoomPositionInSeconds; }
    // Nothing changes for a timeline without duration.
    void setZoomPositionInSeconds(double seconds);

    // Ignored on the master view and while the row is collapsed.
    void setPlaybackPositionInSeconds(double seconds);
    double playbackPositionInSeconds() const { return mPlaybackPositionInSeconds; }
    double mousePositionInSeconds() const { return convertPointToTimeInSeconds(mMousePosition); }

    double convertPointToTimeInSeconds(const QPointF& point) const;
    double convertTimeInSecondsInPixelPosition(double seconds) const;

    QPointF mousePosition() const { return mMousePosition; }
    QPointF mouseDownPosition() const { return mMouseDownPosition; }
    QPointF mouseUpPosition() const { return mMouseUpPosition; }
    QPointF mouseDraggedPosition() const { return mMouseDraggedPosition; }

    // Pointer events, in view coordinates (y up); each ends with a redisplay.
    void mouseMoved(const QPointF& point);
    void mouseEntered();
    void mouseExited();
    void mouseDown(const QPointF& point, int clickCount, bool altKeyDown);
    void mouseDragged(const QPointF& point);
    void mouseUp(const QPointF& point);
    // A key press, offered to the owner; false when nobody took it.
    bool keyDown(QKeyEvent* event);
    // A resize of the view has settled.
    void viewDidEndLiveResize();

    // Colours: the named colours "WaveformView_normal", "WaveformView_dimmed" and "WaveformView_marker" of
    // the appearance the view was last drawn in.
    QColor normalColor() const { return mNormalColor; }
    void setNormalColor(const QColor& colour) { mNormalColor = colour; }
    QColor dimmedColor() const { return mDimmedColor; }
    void setDimmedColor(const QColor& colour) { mDimmedColor = colour; }
    QColor markerColor() const { return mMarkerColor; }
    void setMarkerColor(const QColor& colour) { mMarkerColor = colour; }
    QString currentAppearanceName() const { return mCurrentAppearanceName; }
    void setCurrentAppearanceName(const QString& name) { mCurrentAppearanceName = name; }
    void updateColors();
    QColor colour(Colour which) const;

    // What to draw for a dirty rectangle; re-reads the colours when the appearance changed.
    Drawing drawing(const QRectF& dirtyRect);

    // The view's size and surroundings; the widget answers from itself.
    virtual QSizeF viewSize() const { return mViewSize; }
    void setViewSize(const QSizeF& size) { mViewSize = size; }
    // True when the enclosing row is expanded.
    virtual bool needToDraw() const { return mNeedToDraw; }
    void setNeedToDraw(bool need) { mNeedToDraw = need; }
    // NamedColors' appearance names.
    virtual QString effectiveAppearanceName() const;

protected:
    virtual void redisplay() {}

private:
    void moveZoomRectTo(double x);
    void appendEnvelope(Drawing& drawing, const QRectF& rect) const;
    void appendNextSoundClipOverlay(Drawing& drawing, const QRectF& rect) const;
    void appendGuideLine(Drawing& drawing) const;
    void appendPositionLine(Drawing& drawing, const QRectF& rect) const;
    std::optional<QRectF> zoomRect() const;

    WaveformViewDelegate* mDelegate = nullptr;
    bool mIsMaster = false;
    bool mDrawMousePosition = true;
    double mDurationInSeconds = 0;
    double mNextSoundClipDurationInSeconds = 0;
    double mNextSoundClipInPointInSeconds = 0;
    double mNextSoundClipOutPointInSeconds = 0;
    double mIntroDurationInSeconds = 0;
    double mZoomLevel = 1.0;
    std::shared_ptr<const WaveformData> mWaveformData;
    std::shared_ptr<const WaveformData> mNextSoundClipWaveformData;
    double mInPointInSeconds = 0;
    double mOutPointInSeconds = 20.0;
    double mZoomPositionInSeconds = 0;
    double mZoomPosition = 0;
    double mPlaybackPositionInSeconds = kOffViewPosition;
    QColor mDimmedColor, mNormalColor, mMarkerColor;
    QString mCurrentAppearanceName;
    QPointF mMousePosition, mMouseDownPosition, mMouseUpPosition, mMouseDraggedPosition;
    QSizeF mViewSize;
    bool mNeedToDraw = false;
};
