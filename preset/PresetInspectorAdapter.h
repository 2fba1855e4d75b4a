// The playlists' clip inspector shown for a preset button: it answers the preset window's inspector calls
// and passes the inspector's reports back, telling a level change apart so that the playing clip follows.
// Main thread.
#pragma once

#include "PresetClipInspector.h"

#include "playlist/SoundClipInspectorViewController.h"

#include <QPointer>

#include <memory>

// Owns the inspector and borrows the rest: the window's delegate must stay alive until it is
// cleared or this object goes, and the view is only watched. Reports from the inspector come in
// through one base class, and the window's calls through the other.
class PresetInspectorAdapter : public PresetClipInspector, public SoundClipInspectorDelegate {
public:
    PresetInspectorAdapter();
    ~PresetInspectorAdapter() override;

    // Ownership stays here, so the pointer is good only while the adapter lives.
    SoundClipInspectorViewController* inspector() const { return mInspector.get(); }

    // PresetClipInspector
    void setDelegate(PresetClipInspectorDelegate* delegate) override { mDelegate = delegate; }
    void setSoundClip(const std::shared_ptr<SoundClip>& clip) override;
    std::shared_ptr<SoundClip> soundClip() const override { return mInspector->soundClip(); }
    void showWithPopoverInView(QWidget* view, const QRect& positioningRect) override;
    void closePopover() override { mInspector->closePopover(); }
    bool isShown() const override { return mInspector->isPopoverShown(); }
    void zoomToEndOfDetailsWaveform() override { mInspector->zoomToEndOfDetailsWaveform(); }
    void updateDurationAndInOutPoint() override { mInspector->updateDurationAndInOutPoint(); }
    void updateWaveforms() override { mInspector->updateWaveforms(); }
    double inPointInSeconds() const override;
    double outPointInSeconds() const override;
    void setInAndOutPointInSeconds(double in, double out) override;
    double playbackPositionInSeconds() const override;
    double mousePositionInSeconds() const override;
    // The inspector is itself the popover's widget, so this is the same object that inspector()
    // returns.
    QWidget* popoverWidget() const override { return mInspector.get(); }

    // SoundClipInspectorDelegate
    QWidget* windowForInspector() override;
    void makeCurrentPresetMatrixFirstResponder() override;
    void makeDocumentDirty() override;
    // The argument is not used: the inspector is asked for its current clip, whose volume is then
    // compared with mShownVolume.
    void updateClipCell(const SoundClipPtr& clip) override;
    void setEditing(bool editing) override;

private:
    std::unique_ptr<SoundClipInspectorViewController> mInspector;
    PresetClipInspectorDelegate* mDelegate = nullptr; // not retained
    // The view the popover was last shown for. It turns null when that widget is deleted, and
    // windowForInspector then answers none.
    QPointer<QWidget> mView;
    // The level last seen for the inspector's clip, or 1.0 when it has none.
    double mShownVolume = 1.0;
};
