// A clip inspector stand-in: it keeps the clip and the points it was shown, answers set positions and
// counts what the window asked of it. Main thread.
#pragma once

#include "preset/PresetClipInspector.h"

#include <QRect>
#include <QWidget>

class FakeInspector : public PresetClipInspector {
public:
    // Not owned, and may stay null: closing then just hides the inspector.
    PresetClipInspectorDelegate* delegate = nullptr;
    std::shared_ptr<SoundClip> clip;
    bool shown = false;
    QRect shownAt;
    // Kept exactly as given, with no check of their order or range, so a test can compare them
    // with what the window sent.
    double in = 0.0, out = 0.0;
    double playbackPosition = 0.0, mousePosition = 0.0;
    int updates = 0, zooms = 0;

    void setDelegate(PresetClipInspectorDelegate* d) override { delegate = d; }
    void setSoundClip(const std::shared_ptr<SoundClip>& c) override { clip = c; }
    std::shared_ptr<SoundClip> soundClip() const override { return clip; }
    void showWithPopoverInView(QWidget*, const QRect& rect) override {
        shown = true;
        shownAt = rect;
    }
    // Closing twice notifies once, as the second call returns early. The flag is cleared before
    // the delegate hears of it, so a delegate that asks isShown() or closes again from its
    // callback finds the inspector closed. Editing ends before the keyboard goes back to the
    // matrix.
    void closePopover() override {
        if (!shown)
            return;
        shown = false;
        if (delegate) {
            delegate->setEditing(false);
            delegate->makeCurrentPresetMatrixFirstResponder();
        }
    }
    bool isShown() const override { return shown; }
    void zoomToEndOfDetailsWaveform() override { ++zooms; }
    void updateDurationAndInOutPoint() override { ++updates; }
    void updateWaveforms() override {}
    double inPointInSeconds() const override { return in; }
    double outPointInSeconds() const override { return out; }
    void setInAndOutPointInSeconds(double i, double o) override {
        in = i;
        out = o;
    }
    double playbackPositionInSeconds() const override { return playbackPosition; }
    double mousePositionInSeconds() const override { return mousePosition; }
};
