// Edits one clip of a preset button in a popover: in and out points, fade-in, fade-out, default
// fade-out, level, and the clip's two waveforms with zoom and pre-listen, as a playlist row does. The
// preset window makes one, keeps it and shows it beside the button being edited. Main thread only.
#pragma once

#include "ClipWaveformPanel.h"

#include "ClipFadeControls.h"
#include "ClipPointEditor.h"
#include "audio/PrelistenController.h"
#include "clips/SoundClip.h"

#include <QPointer>
#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QSlider;
class QToolButton;

// What the inspector asks of the preset window; not retained.
class SoundClipInspectorDelegate {
public:
    virtual ~SoundClipInspectorDelegate() = default;
    // The window that takes the keyboard back once the popover shows.
    virtual QWidget* windowForInspector() = 0;
    virtual void makeCurrentPresetMatrixFirstResponder() = 0;
    virtual void makeDocumentDirty() = 0;
    // Redraws the button of the clip; null redraws the buttons of the current bank.
    virtual void updateClipCell(const SoundClipPtr& clip) = 0;
    virtual void setEditing(bool editing) = 0;
};

class SoundClipInspectorViewController : public QWidget, public PrelistenControllerDelegate {
    Q_OBJECT
public:
    static constexpr int kSliderScale = 1000; // volume slider steps per unit of amplitude ratio

    explicit SoundClipInspectorViewController(QWidget* parent = nullptr);
    ~SoundClipInspectorViewController() override;

    SoundClipInspectorDelegate* delegate() const { return mDelegate; }
    void setDelegate(SoundClipInspectorDelegate* delegate) { mDelegate = delegate; }
    SoundClipPtr soundClip() const { return mSoundClip; }
    void setSoundClip(const SoundClipPtr& clip);

    // Shows the popover at the rectangle of the view, on the preferred edge.
    void showWithPopoverInView(QWidget* view, const QRect& positioningRect, Qt::Edge preferredEdge);
    void closePopover();
    bool isPopoverShown() const { return isVisible(); }

    void updateWaveforms() { mPanel->updateWaveforms(); }
    void updateDurationAndInOutPoint();
    void zoomToEndOfDetailsWaveform() { mPanel->zoomToEndOfDetailsWaveform(); }
    WaveformView* masterWaveformView() const { return mPanel->masterWaveformView(); }
    WaveformView* detailsWaveformView() const { return mPanel->detailsWaveformView(); }
    ClipWaveformPanel* waveformPanel() const { return mPanel; }

    // Control actions.
    void volumeSliderChanged();
    void setFadeInDuration();
    void setFadeOutDuration();
    void useDefaultFadeOut();
    void useFadeIn();
    void setInPoint();
    void setOutPoint();
    void resetInPoint();
    void resetOutPoint();

    // PrelistenControllerDelegate: the cursor moves on both views; the detail view does not turn pages.
    void updateWaveformWithPlaybackPosition(double seconds) override;

    QLineEdit* inPointTextField() const { return mInPointTextField; }
    QLineEdit* outPointTextField() const { return mOutPointTextField; }
    QLineEdit* fadeInField() const { return mFadeInField; }
    QLineEdit* fadeOutField() const { return mFadeOutField; }
    QCheckBox* fadeInCheckBox() const { return mFadeInCheckBox; }
    QCheckBox* fadeOutCheckBox() const { return mFadeOutCheckBox; }
    QSlider* volumeSlider() const { return mVolumeSlider; }
    QLabel* inPointImageView() const { return mInPointImageView; }
    QLabel* outPointImageView() const { return mOutPointImageView; }

protected:
    // The popover is about to close, however it closes.
    void hideEvent(QHideEvent* event) override;
    // Keys the popover's fields do not take belong to the preset window (its point keys, its buttons, its
    // shortcuts).
    void keyPressEvent(QKeyEvent* event) override;
    // A press on a menu bar opens its menu over the popover instead of closing it, so that the Edit menu
    // reaches the popover's fields.
    void mousePressEvent(QMouseEvent* event) override;

private:
    void popoverWillClose();
    // Where the inspector shows the clip's points (its clip set).
    ClipPointEditor::PointDisplay shownPoints() const;
    // What the operator typed in the fields and has not ended goes to the clip shown.
    void takeTypedValues();
    void dirty();

    SoundClipInspectorDelegate* mDelegate = nullptr;
    SoundClipPtr mSoundClip;
    ClipWaveformPanel* mPanel = nullptr;
    QLineEdit* mInPointTextField = nullptr;
    QLineEdit* mOutPointTextField = nullptr;
    QLineEdit* mFadeInField = nullptr;
    QLineEdit* mFadeOutField = nullptr;
    QCheckBox* mFadeInCheckBox = nullptr;
    QCheckBox* mFadeOutCheckBox = nullptr;
    QLabel* mInPointImageView = nullptr;
    QLabel* mOutPointImageView = nullptr;
    QSlider* mVolumeSlider = nullptr;
    QToolButton* mClearInPointButton = nullptr;
    QToolButton* mClearOutPointButton = nullptr;
    ClipFadeControls mFades;
};
