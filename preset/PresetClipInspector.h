// What the preset window needs of the clip inspector popover, so that it can show the playlists' inspector
// over one of its buttons, and what the inspector tells the window back. Main thread.
#pragma once

#include <QRect>

#include <memory>

class QWidget;
class SoundClip;

class PresetClipInspectorDelegate {
public:
    virtual ~PresetClipInspectorDelegate() = default;
    virtual void makeDocumentDirty() = 0;
    virtual void updateClipCell() = 0;
    virtual void updateVolumeForPlayingPlaybackInstance() = 0;
    virtual void setEditing(bool editing) = 0;
    // The popover closed: the window takes the keyboard again.
    virtual void makeCurrentPresetMatrixFirstResponder() = 0;
};

class PresetClipInspector {
public:
    virtual ~PresetClipInspector() = default;
    virtual void setDelegate(PresetClipInspectorDelegate* delegate) = 0;
    virtual void setSoundClip(const std::shared_ptr<SoundClip>& clip) = 0;
    virtual std::shared_ptr<SoundClip> soundClip() const = 0;
    // Shows the popover at the rectangle of the view, below it.
    virtual void showWithPopoverInView(QWidget* view, const QRect& positioningRect) = 0;
    virtual void closePopover() = 0;
    virtual bool isShown() const = 0;
    virtual void zoomToEndOfDetailsWaveform() = 0;
    virtual void updateDurationAndInOutPoint() = 0;
    virtual void updateWaveforms() = 0;
    // The detail waveform's points, playback position (of the pre-listen) and the time under the mouse.
    virtual double inPointInSeconds() const = 0;
    virtual double outPointInSeconds() const = 0;
    // Shown on the detail and the overview waveforms.
    virtual void setInAndOutPointInSeconds(double in, double out) = 0;
    virtual double playbackPositionInSeconds() const = 0;
    virtual double mousePositionInSeconds() const = 0;
    // The popover's own widget, which takes the keyboard while it shows; none when there is no widget.
    virtual QWidget* popoverWidget() const { return nullptr; }
};
