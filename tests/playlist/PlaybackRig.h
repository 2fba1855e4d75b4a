// One playlist window's playback over the recording fakes, for the playback and remote-action tests.
#pragma once

#include "PlaybackFakes.h"
#include "PlaylistTestClips.h"

#include "playlist/PlaylistDocument.h"

#include "platform/NotificationCenter.h"

#include <memory>

inline std::shared_ptr<SoundClip> playbackClip(int n, double seconds) {
    auto clip =
        makeTestClip(QStringLiteral("Clip %1").arg(n), seconds, QStringLiteral("/media/clip%1.wav").arg(n));
    clip->setUseDefaultFadeOut(true);
    clip->setFadeInDuration(0);
    clip->setVolume(1.0);
    return clip;
}

// One playlist window's playback over a fake output, host and view.
struct Rig {
    explicit Rig(platform::NotificationCenter& center, FakePlaybackHost& host, FakePlaybackOutput& out,
                 std::initializer_list<double> lengths = {10, 20, 30})
        : output(out) {
        document.setFadeOtherDocuments(false);
        document.setChain(true);
        document.setLoop(false);
        int n = 0;
        for (double length : lengths) {
            document.insertSoundClip(playbackClip(n + 1, length), n);
            ++n;
        }
        document.computeStartTimeCode();
        document.setConfiguredOutputUniqueID(out.uniqueID());
        host.outputs.insert(out.uniqueID(), &out);
        playback = std::make_unique<PlaylistPlayback>(&document, &host, &view, center);
        // Every window on the output hears its players; each keeps to its own instances.
        out.onStatus = [this, previous = out.onStatus](const PlaybackInstancePtr& i, int s) {
            if (previous)
                previous(i, s);
            playback->playbackStatusDidChange(i, s);
        };
        out.onFadeStatus = [this, previous = out.onFadeStatus](const PlaybackInstancePtr& i, int s) {
            if (previous)
                previous(i, s);
            playback->fadeStatusDidChange(i, s);
        };
    }
    std::shared_ptr<SoundClip> clip(int row) const { return document.playlistItems().at(row); }

    PlaylistDocument document;
    FakePlaybackView view;
    FakePlaybackOutput& output;
    std::unique_ptr<PlaylistPlayback> playback;
};
