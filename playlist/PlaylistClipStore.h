// Where playlist rows and the clip inspector reach the clip information database: a clip's waveform and
// the storing of an edited clip. The application installs the database's calls; without them waveforms
// are missing and edits are only kept in the documents. Main thread.
#pragma once

#include "clips/SoundClip.h"
#include "clips/WaveformData.h"

#include <functional>

class ClipInfoDatabase;

class PlaylistClipStore {
public:
    // Installs the database's calls (refresh and waveforms) for every window; null removes them. Not owned.
    static void setDatabase(ClipInfoDatabase* database);
    // The database the windows' analysers cache in, or null.
    static ClipInfoDatabase* database();
    using Refresher = std::function<void(const SoundClipPtr& clip)>;
    static void setRefresher(Refresher refresher);
    // The clip is stored again, so that the same file added later comes back with these edits.
    static void refreshSoundClip(const SoundClipPtr& clip);
    // The waveform of a media item, through the documents' lookup.
    static WaveformDataPtr waveformForMediaItem(const QString& mediaItemUniqueID);
};
