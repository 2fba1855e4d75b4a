/*
 * Connects the clip database to its users through two installable functions: one that stores a
 * clip, held here, and one that finds waveforms, held by PlaylistDocument. setDatabase sets or
 * clears both along with the plain pointer; with nothing installed, a refresh does nothing and a
 * waveform is null.
 */
#include "PlaylistClipStore.h"

#include "PlaylistDocument.h"

#include "clips/ClipInfoDatabase.h"

namespace {
ClipInfoDatabase*& installedDatabase() {
    static ClipInfoDatabase* database = nullptr;
    return database;
}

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

void PlaylistClipStore::setDatabase(ClipInfoDatabase* database) {
    installedDatabase() = database;
    if (!database) {
        setRefresher({});
        PlaylistDocument::setWaveformLookup({});
        return;
    }
    // Both functions capture the raw pointer, so they must be removed with setDatabase(nullptr)
    // before the database is destroyed.
    setRefresher([database](const SoundClipPtr& clip) { database->refreshSoundClip(clip); });
    PlaylistDocument::setWaveformLookup(
        [database](const QString& id) { return database->waveformDataForMediaItemWithUniqueID(id); });
}

ClipInfoDatabase* PlaylistClipStore::database() {
    return installedDatabase();
}
