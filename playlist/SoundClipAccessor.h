// A holder of one clip that does not keep it alive; the preset window gives one to each button.
// Main thread.
#pragma once

#include <memory>

class SoundClip;

class SoundClipAccessor {
public:
    std::shared_ptr<SoundClip> clip() const { return mClip.lock(); }
    void setClip(const std::shared_ptr<SoundClip>& clip) { mClip = clip; }
    // A copy holds the same clip.
    SoundClipAccessor copy() const { return *this; }

private:
    std::weak_ptr<SoundClip> mClip;
};
