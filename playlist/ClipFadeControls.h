// The fade-in and fade-out fields and check boxes that a playlist row and the clip inspector share: what
// they show of a clip and what each control does to it. Fields show tenths of a second. Main thread.
#pragma once

#include "clips/SoundClip.h"

#include <functional>

class QCheckBox;
class QLineEdit;

struct ClipFadeControls {
    QLineEdit* fadeInField = nullptr;
    QLineEdit* fadeOutField = nullptr;
    QCheckBox* fadeInCheckBox = nullptr;
    QCheckBox* fadeOutCheckBox = nullptr;
    double defaultFadeOutShown = 0.0; // what the fade-out field shows of a default fade-out (bind sets it)

    // The clip's fades, with the fade-out the owner shows (its own, or a default).
    void bind(const SoundClip& clip, double fadeOutShown);
    // What each field shows of the clip: the tenths it holds.
    QString fadeInText(const SoundClip& clip) const;
    QString fadeOutText(const SoundClip& clip) const;
    // Each field's ended edit runs its action, then the field shows what the owner's clip holds (the typed
    // text while there is no clip).
    void whenEditingFinished(QObject* context, std::function<void()> setFadeIn,
                             std::function<void()> setFadeOut, std::function<SoundClipPtr()> clip);
    // Control actions; each changes the clip as its control says. A typed duration is taken only when it
    // is a number of tenths from 0 to the longest fade; otherwise the clip stays as it was and false is
    // returned.
    bool setFadeInDuration(SoundClip& clip);
    bool setFadeOutDuration(SoundClip& clip);
    void useDefaultFadeOut(SoundClip& clip);
    void useFadeIn(SoundClip& clip);
};
