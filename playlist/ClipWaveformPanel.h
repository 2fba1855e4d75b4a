// The two waveforms of a playlist row or of the clip inspector: the overview of the whole clip, the
// zoomable detail view in its horizontal scroller and the zoom slider, kept in step with each other, with
// pre-listening by pressing the mouse on the detail view. The owner (row or inspector) is the pre-listen
// controller's delegate and forwards its position reports here. Main thread only.
#pragma once

#include "clips/SoundClip.h"
#include "clips/WaveformView.h"

#include <QWidget>

class QScrollArea;
class WaveFormBackgroundView;
class QSlider;

class ClipWaveformPanel : public QWidget, public WaveformViewDelegate {
    Q_OBJECT
public:
    enum class Kind { Row, Inspector };
    static constexpr int kSliderScale = 100; // slider steps per zoom unit

    ClipWaveformPanel(Kind kind, QObject* prelistenDelegate, QWidget* parent = nullptr);

    void setSoundClip(const SoundClipPtr& clip, const SoundClipPtr& nextClip);
    void setNextSoundClip(const SoundClipPtr& clip) { mNextSoundClip = clip; }

    WaveformView* masterWaveformView() const { return mMaster; }
    WaveFormBackgroundView* backgroundView() const { return mBackground; }
    WaveformView* detailsWaveformView() const { return mDetails; }
    QScrollArea* detailsScrollView() const { return mScrollView; }
    QSlider* zoomSlider() const { return mZoomSlider; }
    double zoomLevel() const { return mZoomLevel; }
    double zoomSliderValue() const;
    void setZoomSliderValue(double zoom);

    // Reloads both waveforms from the clip information database.
    void updateWaveforms();
    // The markers of the in and out points and of the next clip's in point (rows only).
    void setMarkers(double in, double out, double nextIn);
    // The clip's zoom as stored, then its stored position when the waveform is shown.
    void applyStoredZoom();

    void updateZoomLevelWithZoomLevelSliderValue();
    void zoomSliderChanged();
    void detailsViewBoundsDidChange();
    void updateZoomPosition();
    void goToZoomPositionAtSeconds(double seconds);
    void zoomToEndOfDetailsWaveform();
    void updateWaveformWithPlaybackPosition(double seconds);
    // The detail view's visible part: x and width of the scroller's viewport over it.
    double visibleX() const;
    double visibleWidth() const;

    // WaveformViewDelegate.
    void playAtPositionInSeconds(double seconds, bool altKeyDown) override;
    void stopPlayback() override;
    void zoomPositionChanged() override;
    bool updateZoomPositionAndZoomLevelWithResizingValue() override;
    bool mouseEntered() override;
    bool mouseExited() override;

signals:
    void pointerEnteredWaveform();
    void pointerExitedWaveform();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void scrollTo(double x);
    void followViewportWidth();
    // The overview's zoom rectangle over the detail view's visible part, without storing it.
    void followDetailsInOverview();
    bool storedZoomShowsView() const;
    void storeZoom(double positionInSeconds);
    bool mayScroll() const;

    Kind mKind;
    QObject* mPrelistenDelegate;
    SoundClipPtr mSoundClip;
    SoundClipPtr mNextSoundClip;
    static constexpr int kBackgroundPointerHeight = 14; // the pointer and the top edge above the body
    static constexpr int kBackgroundMargin = 4;
    WaveFormBackgroundView* mBackground = nullptr;
    WaveformView* mMaster = nullptr;
    WaveformView* mDetails = nullptr;
    QScrollArea* mScrollView = nullptr;
    QSlider* mZoomSlider = nullptr;
    double mZoomLevel = 1.0;
    bool mZoomPositionChangingWithMaster = false;
    bool mFollowingViewportWidth = false; // a resize moves no time out of view: its scrolls store nothing
    bool mZoomToEndPending = false; // asked for before the panel was shown
};
