/*
 * Registers itself as the inspector's delegate, so that reports arrive here and go on to the
 * window's delegate while one is set. Points and positions are read from the detail waveform, but
 * new in and out points are written to both waveforms. The volume noted when a clip is set is the
 * baseline for spotting a level change in later cell updates.
 */
#include "PresetInspectorAdapter.h"

#include "clips/WaveformView.h"

PresetInspectorAdapter::PresetInspectorAdapter()
    : mInspector(std::make_unique<SoundClipInspectorViewController>()) {
    mInspector->setDelegate(this);
}

// Both links are cut before the inspector is destroyed, so a report sent during its teardown
// reaches neither this object nor the window.
PresetInspectorAdapter::~PresetInspectorAdapter() {
    mDelegate = nullptr;
    mInspector->setDelegate(nullptr);
}

void PresetInspectorAdapter::setSoundClip(const std::shared_ptr<SoundClip>& clip) {
    mInspector->setSoundClip(clip);
    // Without this new baseline, the first cell update after a change of clip would be compared
    // with the previous clip's volume and could pass for a level change.
    mShownVolume = clip ? clip->volume() : 1.0;
}

void PresetInspectorAdapter::showWithPopoverInView(QWidget* view, const QRect& positioningRect) {
    mView = view;
    mInspector->showWithPopoverInView(view, positioningRect, Qt::BottomEdge);
}

// Gives 0 while there is no detail waveform, as do the three other getters that read from it.
double PresetInspectorAdapter::inPointInSeconds() const {
    const WaveformView* details = mInspector->detailsWaveformView();
    return details ? details->inPointInSeconds() : 0.0;
}

double PresetInspectorAdapter::outPointInSeconds() const {
    const WaveformView* details = mInspector->detailsWaveformView();
    return details ? details->outPointInSeconds() : 0.0;
}

void PresetInspectorAdapter::setInAndOutPointInSeconds(double in, double out) {
    for (WaveformView* view : {mInspector->detailsWaveformView(), mInspector->masterWaveformView()})
        if (view) {
            view->setInPointInSeconds(in);
            view->setOutPointInSeconds(out);
            view->setNeedsDisplay();
        }
}

double PresetInspectorAdapter::playbackPositionInSeconds() const {
    const WaveformView* details = mInspector->detailsWaveformView();
    return details ? details->playbackPositionInSeconds() : 0.0;
}

double PresetInspectorAdapter::mousePositionInSeconds() const {
    const WaveformView* details = mInspector->detailsWaveformView();
    return details ? details->mousePositionInSeconds() : 0.0;
}

QWidget* PresetInspectorAdapter::windowForInspector() {
    return mView ? mView->window() : nullptr;
}

void PresetInspectorAdapter::makeCurrentPresetMatrixFirstResponder() {
    if (mDelegate)
        mDelegate->makeCurrentPresetMatrixFirstResponder();
}

void PresetInspectorAdapter::makeDocumentDirty() {
    if (mDelegate)
        mDelegate->makeDocumentDirty();
}

void PresetInspectorAdapter::updateClipCell(const SoundClipPtr&) {
    if (!mDelegate)
        return;
    mDelegate->updateClipCell();
    // A new level reaches the clip that plays now.
    if (const SoundClipPtr clip = mInspector->soundClip(); clip && clip->volume() != mShownVolume) {
        // Stored before the window is told, so one change is passed on once: going from 1.0 to 0.5
        // notifies, and a following update at 0.5 does not.
        mShownVolume = clip->volume();
        mDelegate->updateVolumeForPlayingPlaybackInstance();
    }
}

void PresetInspectorAdapter::setEditing(bool editing) {
    if (mDelegate)
        mDelegate->setEditing(editing);
}
