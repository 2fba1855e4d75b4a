#include "PlaylistClipStore.h"

#include "PlaylistDocument.h"

namespace {
PlaylistClipStore::Refresher& refresher() {
    static PlaylistClipStore::Refresher store;
    return store;
}
} // namespace

void PlaylistClipStore::setRefresher(Refresher store) {
    refresher() = std::move(store);
}

void PlaylistClipStore::refreshSoundClip(const SoundClipPtr& clip) {
    if (clip && refresher())
        refresher()(clip);
}

WaveformDataPtr PlaylistClipStore::waveformForMediaItem(const QString& mediaItemUniqueID) {
    return mediaItemUniqueID.isEmpty() ? nullptr : PlaylistDocument::waveformForMediaItem(mediaItemUniqueID);
}
