/*
 * Keeps an overview waveform, a scrolled detail waveform and a zoom slider showing the same part
 * of one clip. The slider sets the zoom, the zoom sets the detail view's width, and scrolling that
 * view moves the overview's zoom rectangle and stores level and position in the clip; a change in
 * the overview runs the other way and scrolls the detail view. Two flags tell the scroll handler
 * where a scroll came from, so that it neither echoes nor stores the wrong ones. Call setSoundClip
 * first, then updateWaveforms, then applyStoredZoom, since positions are computed from the
 * duration the views were given.
 */
#include "ClipWaveformPanel.h"

#include "ClipPointEditor.h"
#include "PlaylistClipStore.h"
#include "WaveformZoom.h"

#include "audio/PrelistenController.h"
#include "clips/WaveFormBackgroundView.h"

#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

ClipWaveformPanel::ClipWaveformPanel(Kind kind, QObject* prelistenDelegate, QWidget* parent)
    : QWidget(parent), mKind(kind), mPrelistenDelegate(prelistenDelegate) {
    // The waveforms sit on the patterned background, below the pointer on its top edge.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    mBackground = new WaveFormBackgroundView(this);
    mBackground->setObjectName(QStringLiteral("waveformPaternView"));
    outer->addWidget(mBackground);
    auto* layout = new QVBoxLayout(mBackground);
    layout->setContentsMargins(kBackgroundMargin, kBackgroundPointerHeight + kBackgroundMargin,
                               kBackgroundMargin, kBackgroundMargin);
    layout->setSpacing(2);
    mMaster = new WaveformView(mBackground);
    mMaster->setObjectName(QStringLiteral("masterWaveformView"));
    mMaster->setIsMaster(true);
    mMaster->setDelegate(this);
    mMaster->setFixedHeight(36);
    mScrollView = new QScrollArea(mBackground);
    mScrollView->setObjectName(QStringLiteral("detailsScrollView"));
    // The panel sizes the detail view itself, because its width carries the zoom; a resizable
    // widget would be stretched to the viewport instead.
    mScrollView->setWidgetResizable(false);
    mScrollView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    mScrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mScrollView->setFrameShape(QFrame::NoFrame);
    // Created without a parent because setWidget below hands it to the scroll area, which then
    // owns it.
    mDetails = new WaveformView;
    mDetails->setObjectName(QStringLiteral("detailsWaveformView"));
    mDetails->setIsMaster(false);
    mDetails->setDelegate(this);
    mScrollView->setWidget(mDetails);
    // Installed after the scroller's own filter, so it runs first: the detail view is resized before the
    // scroll bar clamps its value to the new range.
    mScrollView->viewport()->installEventFilter(this);
    mZoomSlider = new QSlider(Qt::Horizontal, mBackground);
    mZoomSlider->setObjectName(QStringLiteral("zoomSlider"));
    // The slider holds whole numbers, so a zoom of 2.5 is slider value 250.
    mZoomSlider->setRange(int(WaveformZoom::MinimumZoom * kSliderScale),
                          int(WaveformZoom::MaximumZoom * kSliderScale));
    layout->addWidget(mMaster);
    layout->addWidget(mScrollView, 1);
    layout->addWidget(mZoomSlider);
    for (QWidget* view : {static_cast<QWidget*>(mMaster), static_cast<QWidget*>(mDetails)})
        view->setAcceptDrops(false); // drops reach the table
    // Connected after setRange, which can move the slider's value and would otherwise run the
    // handler during construction.
    connect(mZoomSlider, &QSlider::valueChanged, this, [this] { zoomSliderChanged(); });
    connect(mScrollView->horizontalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { detailsViewBoundsDidChange(); });
}

double ClipWaveformPanel::zoomSliderValue() const {
    return double(mZoomSlider->value()) / kSliderScale;
}

void ClipWaveformPanel::setZoomSliderValue(double zoom) {
    // Blocked signals keep a value set from code from running zoomSliderChanged, which would
    // scroll and store the zoom. Callers therefore apply the new zoom to the views themselves.
    const QSignalBlocker blocker(mZoomSlider);
    mZoomSlider->setValue(int(std::lround(zoom * kSliderScale)));
}

// Only remembers the clips; the views go on showing the old ones until updateWaveforms runs.
void ClipWaveformPanel::setSoundClip(const SoundClipPtr& clip, const SoundClipPtr& nextClip) {
    mSoundClip = clip;
    mNextSoundClip = nextClip;
}

void ClipWaveformPanel::updateWaveforms() {
    if (!mSoundClip)
        return;
    const WaveformDataPtr data = PlaylistClipStore::waveformForMediaItem(mSoundClip->mediaItemUniqueID());
    if (!data && mKind == Kind::Row)
        return; // the views keep what they show
    const double duration = mSoundClip->mediaDurationInSeconds();
    for (WaveformView* view : {mMaster, mDetails}) {
        // The duration is set even without a waveform to draw, because the zoom and scroll
        // arithmetic divides by it.
        if (mSoundClip->isComplete() && data)
            view->setWaveformData(data, duration);
        else
            view->setDurationInSeconds(duration);
    }
    if (mKind == Kind::Row)
        mMaster->setIntroDurationInSeconds(mSoundClip->introDurationInSeconds());
    mDetails->setIntroDurationInSeconds(mSoundClip->introDurationInSeconds());
    if (mKind == Kind::Row && mNextSoundClip) {
        mDetails->setNextSoundClipWaveformData(
            PlaylistClipStore::waveformForMediaItem(mNextSoundClip->mediaItemUniqueID()),
            mNextSoundClip->mediaDurationInSeconds(), ClipPointEditor::nextClipInPoint(*mNextSoundClip),
            mNextSoundClip->outPointInSeconds());
    } else {
        // Clears what an earlier next clip may have left in the detail view.
        mDetails->setNextSoundClipWaveformData(nullptr, 0, 0, 0);
    }
    mMaster->setNeedsDisplay();
    mDetails->setNeedsDisplay();
}

void ClipWaveformPanel::setMarkers(double in, double out, double nextIn) {
    for (WaveformView* view : {mMaster, mDetails}) {
        view->setInPointInSeconds(in);
        view->setOutPointInSeconds(out);
        view->setNeedsDisplay();
    }
    if (mKind == Kind::Row)
        mDetails->setNextSoundClipInPointInSeconds(nextIn);
}

void ClipWaveformPanel::applyStoredZoom() {
    if (!mSoundClip)
        return;
    // A stored level below the minimum, such as 0, is lifted to it. The level is applied before
    // the position, which is turned into pixels using the detail view's new width.
    setZoomSliderValue(std::max(WaveformZoom::MinimumZoom, mSoundClip->zoomLevelForWaveform()));
    updateZoomLevelWithZoomLevelSliderValue();
    const bool shown = mKind == Kind::Inspector || mSoundClip->waveformDisplayed();
    if (shown && mSoundClip->isComplete())
        goToZoomPositionAtSeconds(mSoundClip->zoomPositionForWaveform());
}

double ClipWaveformPanel::visibleX() const {
    return mScrollView->horizontalScrollBar()->value();
}

double ClipWaveformPanel::visibleWidth() const {
    return mScrollView->viewport()->width();
}

void ClipWaveformPanel::scrollTo(double x) {
    mScrollView->horizontalScrollBar()->setValue(int(std::lround(x)));
}

bool ClipWaveformPanel::mayScroll() const {
    if (!mSoundClip || !mSoundClip->isComplete())
        return false;
    return mKind == Kind::Inspector || mSoundClip->waveformDisplayed();
}

// The level comes from the slider, not from mZoomLevel, so the slider must already show the new
// zoom when this is called.
void ClipWaveformPanel::storeZoom(double positionInSeconds) {
    if (!mSoundClip)
        return;
    mSoundClip->setZoomLevelForWaveform(zoomSliderValue());
    mSoundClip->setZoomPositionForWaveform(positionInSeconds);
}

void ClipWaveformPanel::updateZoomLevelWithZoomLevelSliderValue() {
    mZoomLevel = zoomSliderValue();
    mMaster->setZoomLevel(mZoomLevel);
    mDetails->setZoomLevel(mZoomLevel);
    // A viewport 600 pixels wide at zoom 2.5 gives a detail view of 1500 pixels; at zoom 1 the
    // whole clip just fits.
    mDetails->resize(int(std::lround(mScrollView->viewport()->width() * mZoomLevel)),
                     mScrollView->viewport()->height());
}

void ClipWaveformPanel::zoomSliderChanged() {
    // The old offset and widths must be read before the next call resizes the detail view, as the
    // new offset is computed from both states.
    const double oldX = visibleX();
    const double oldVisible = visibleWidth();
    const double oldWidth = mDetails->width();
    updateZoomLevelWithZoomLevelSliderValue();
    scrollTo(WaveformZoom::centredScrollX(oldX, oldVisible, oldWidth, mDetails->width(), visibleWidth()));
    // Stored here as well as in the scroll handler, since a scroll that leaves the bar at the same
    // value sends no signal and the new level would be lost.
    storeZoom(mMaster->zoomPositionInSeconds());
    mMaster->setNeedsDisplay();
}

// Runs on each change of the scroll bar's value. A scroll caused by a resize moves the overview's
// rectangle without storing, one caused by the overview only repaints, and any other is stored as
// the clip's new position.
void ClipWaveformPanel::detailsViewBoundsDidChange() {
    if (mFollowingViewportWidth)
        followDetailsInOverview();
    else if (!mZoomPositionChangingWithMaster)
        updateZoomPosition();
    mDetails->setNeedsDisplay();
}

void ClipWaveformPanel::followDetailsInOverview() {
    // Detail pixels shrink by the zoom to become overview pixels: an offset of 500 at zoom 2.5 is
    // 200. A zoom of 0 or less counts as 1, which avoids dividing by zero.
    const double zoom = mDetails->zoomLevel() > 0 ? mDetails->zoomLevel() : 1.0;
    mMaster->setZoomPosition(visibleX() / zoom);
    mMaster->setNeedsDisplay();
    mDetails->setNeedsDisplay();
}

void ClipWaveformPanel::updateZoomPosition() {
    followDetailsInOverview();
    if (!mSoundClip)
        return;
    if (mKind == Kind::Inspector)
        storeZoom(mMaster->zoomPositionInSeconds());
    else
        storeZoom(mMaster->convertPointToTimeInSeconds(QPointF(mMaster->zoomPosition(), 0)));
}

void ClipWaveformPanel::zoomPositionChanged() {
    // Raised before scrollTo, whose valueChanged signal arrives within the call:
    // detailsViewBoundsDidChange then leaves alone the position the overview has just set.
    mZoomPositionChangingWithMaster = true;
    const auto x = WaveformZoom::followOverviewX(mDetails->width(), mMaster->durationInSeconds(),
                                                 mMaster->zoomPositionInSeconds(), visibleWidth());
    if (x) {
        mDetails->setNeedsDisplay();
        if (mKind == Kind::Row || mSoundClip->isComplete())
            scrollTo(*x);
        storeZoom(mMaster->zoomPositionInSeconds());
    }
    if (x || mKind == Kind::Inspector)
        mZoomPositionChangingWithMaster = false;
}

void ClipWaveformPanel::goToZoomPositionAtSeconds(double seconds) {
    mMaster->setZoomPositionInSeconds(seconds);
    mDetails->setZoomPositionInSeconds(seconds);
    const double duration = mMaster->durationInSeconds();
    // With 1500 pixels for 300 s, 60 s lies at 300. A duration of 0 makes the result infinite or
    // not a number, which the check below stops before it is rounded to an int.
    const double x = mDetails->width() / duration * seconds;
    if (!std::isfinite(x))
        return;
    if (mayScroll())
        scrollTo(x);
    // Set after the scroll, whose handler puts the rectangle where the bar ended up. The bar stops
    // at the last full page, while this position may lie beyond it.
    mMaster->setZoomPosition(mMaster->width() / duration * seconds);
    mMaster->setNeedsDisplay();
    mDetails->setNeedsDisplay();
}

bool ClipWaveformPanel::updateZoomPositionAndZoomLevelWithResizingValue() {
    const double frame = mScrollView->viewport()->width();
    if (frame <= 0)
        return true;
    // The reverse of the sizing by zoom: 1500 pixels over a viewport of 600 is zoom 2.5. An empty
    // viewport has returned above, before the division.
    const double zoom = mDetails->width() / frame;
    mMaster->setZoomLevel(zoom);
    mDetails->setZoomLevel(zoom);
    setZoomSliderValue(zoom);
    // A resize keeps the zoom and the time in view, so a stored position that still shows this view (the
    // clip's end, beyond the last full page) stays as the zoom chose it.
    if (storedZoomShowsView())
        followDetailsInOverview();
    else
        updateZoomPosition();
    return true;
}

// Tells whether the clip's stored level and position describe what is on screen now. Levels are
// compared in slider steps, because a finer difference cannot show on the slider.
bool ClipWaveformPanel::storedZoomShowsView() const {
    if (!mSoundClip || std::lround(mSoundClip->zoomLevelForWaveform() * kSliderScale) != mZoomSlider->value())
        return false;
    if (!mayScroll())
        return true; // the scroller stays where it is, it says nothing about the stored position
    const double duration = mMaster->durationInSeconds();
    if (!(duration > 0))
        return false;
    const QScrollBar* bar = mScrollView->horizontalScrollBar();
    const double x = mDetails->width() / duration * mSoundClip->zoomPositionForWaveform();
    // The stored position is clamped as the bar would clamp it: with 1500 pixels for 300 s and a
    // bar maximum of 900, a stored 295 s is 1475 and matches a bar at 900. One pixel of slack
    // covers rounding in scrollTo.
    return std::abs(std::clamp(x, 0.0, double(bar->maximum())) - bar->value()) <= 1;
}

void ClipWaveformPanel::zoomToEndOfDetailsWaveform() {
    if (!mSoundClip)
        return;
    // A row's waveform is opened before the row shows it at its size: the scroller has no width to zoom
    // in yet, so the zoom waits for the panel's first layout.
    mZoomToEndPending = !isVisible();
    if (mZoomToEndPending)
        return;
    const double end = ClipPointEditor::endBound(*mSoundClip);
    const double zoom = WaveformZoom::zoomForEnd(mSoundClip->mediaDurationInSeconds());
    mMaster->setZoomLevel(zoom);
    mDetails->setZoomLevel(zoom);
    setZoomSliderValue(zoom);
    // Called by hand because setZoomSliderValue sends no signal. It resizes the detail view, so
    // endScrollX below works with the new width.
    zoomSliderChanged();
    const double duration = mMaster->durationInSeconds();
    const auto x = WaveformZoom::endScrollX(mDetails->width(), duration, end, visibleWidth(), zoom);
    if (!x)
        return;
    if (mayScroll())
        scrollTo(*x);
    mMaster->setZoomPosition(end * mMaster->width() / duration);
    // Comes last because zoomSliderChanged and the scroll store positions of their own on the way,
    // and the clip's end has to be the one that remains.
    storeZoom(end);
}

void ClipWaveformPanel::updateWaveformWithPlaybackPosition(double seconds) {
    if (mKind == Kind::Row) {
        const double p = mDetails->convertTimeInSecondsInPixelPosition(seconds);
        // Only rows turn pages during playback. When the page starts at the playback position
        // itself, the given seconds are used directly rather than converted to pixels and back.
        if (const auto page = WaveformZoom::pageTurnX(p, visibleX(), visibleWidth(), mDetails->width()))
            goToZoomPositionAtSeconds(*page == p ? seconds
                                                 : mDetails->convertPointToTimeInSeconds(QPointF(*page, 0)));
    }
    mMaster->setPlaybackPositionInSeconds(seconds);
    mDetails->setPlaybackPositionInSeconds(seconds);
    mMaster->setNeedsDisplay();
    mDetails->setNeedsDisplay();
}

void ClipWaveformPanel::playAtPositionInSeconds(double seconds, bool altKeyDown) {
    PrelistenController* prelisten = PrelistenController::sharedController();
    if (!prelisten || !mSoundClip)
        return;
    // The controller is shared, so each start points it at this panel's owner and clip again. The
    // next clip is set even when null, which replaces one left by an earlier start.
    prelisten->setDelegate(mPrelistenDelegate);
    prelisten->setSoundClip(mSoundClip);
    prelisten->setNextSoundClip(mKind == Kind::Row ? mNextSoundClip : nullptr);
    prelisten->setPerformFades(!altKeyDown);
    prelisten->playAtPositionInSeconds(seconds);
}

void ClipWaveformPanel::stopPlayback() {
    if (PrelistenController* prelisten = PrelistenController::sharedController())
        prelisten->stopPlayback();
}

bool ClipWaveformPanel::mouseEntered() {
    if (mKind != Kind::Row)
        return false;
    emit pointerEnteredWaveform();
    return true;
}

bool ClipWaveformPanel::mouseExited() {
    if (mKind != Kind::Row)
        return false;
    emit pointerExitedWaveform();
    return true;
}

bool ClipWaveformPanel::eventFilter(QObject* watched, QEvent* event) {
    // The resize is only observed: the event goes on to the scroll area, which still needs it to
    // update its bars.
    if (watched == mScrollView->viewport() && event->type() == QEvent::Resize)
        followViewportWidth();
    return QWidget::eventFilter(watched, event);
}

void ClipWaveformPanel::followViewportWidth() {
    // The detail view keeps its zoom across the scroller's width and the scroller the same time at its left
    // edge; nothing in view changes, so the clip's stored position stays as it is.
    const double oldWidth = mDetails->width();
    // The left edge is kept as a share of the width: offset 300 of 1500 is 0.2, so when the view
    // grows to 2000 the offset becomes 400. It must be read before the resize below.
    const double leftShare = oldWidth > 0 ? visibleX() / oldWidth : 0.0;
    // Covers both the resize and the scroll, since either can change the bar's value and so call
    // the scroll handler.
    mFollowingViewportWidth = true;
    mDetails->resize(int(std::lround(mScrollView->viewport()->width() * mZoomLevel)),
                     mScrollView->viewport()->height());
    scrollTo(leftShare * mDetails->width());
    followDetailsInOverview();
    mFollowingViewportWidth = false;
}

void ClipWaveformPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (mZoomToEndPending && isVisible())
        zoomToEndOfDetailsWaveform();
}

void ClipWaveformPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Shown again at the size it had, the panel gets no resize: its layout has run once events are done.
    if (mZoomToEndPending)
        QTimer::singleShot(0, this, [this] {
            // Checked again because a resize may have done the zoom meanwhile, or the panel may
            // have been hidden. With this as the timer's context, the call is dropped if the panel
            // is destroyed first.
            if (mZoomToEndPending && isVisible())
                zoomToEndOfDetailsWaveform();
        });
}
