// A clip library that knows `rows` media files as the analysis leaves it, for the tests and benchmarks of
// what a launch completes from the library: one tone analysed by the program's own analysis, and hard links
// to it, each a file of its own for the library (its media-item ID, its stored clip and its waveform file)
// with the same findings. Main thread.
#pragma once

#include "AudioFixtures.h"

#include "clips/ClipInfoDatabase.h"
#include "clips/SoundClipInitializer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace analysedlibrary {

struct Library {
    QStringList paths;
    // The library's clips, in the order of the paths.
    QList<SoundClipPtr> clips;
    bool made = false;
};

namespace detail {
// The one clip the first file's analysis looks at.
class OneClip : public SoundClipInitializerDelegate {
public:
    explicit OneClip(SoundClipPtr clip) : mClip(std::move(clip)) {}
    SoundClipPtr firstIncompleteSoundClip() override {
        return mClip->isComplete() || mClip->isProcessing() ? nullptr : mClip;
    }
    SoundClipPtr soundClipWithUniqueID(const QString& id) override {
        return mClip->soundClipUniqueID() == id ? mClip : nullptr;
    }

private:
    SoundClipPtr mClip;
};
} // namespace detail

// "Track 00000.wav" and on in the folder, a tone of `seconds`, known to the database.
inline Library make(const QString& folder, ClipInfoDatabase& database, int rows, double seconds) {
    Library library;
    QDir().mkpath(folder);
    const QString tone = QDir(folder).filePath(QStringLiteral("Tone.wav"));
    if (rows < 1 || !audiofixtures::writeWav(tone, 44100, 2, int64_t(seconds * 44100),
                                             audiofixtures::sine(440, 44100, 0.3f)))
        return library;
    for (int i = 0; i < rows; ++i) {
        library.paths << QDir(folder).filePath(
            QStringLiteral("Track %1.wav").arg(i, 5, 10, QLatin1Char('0')));
        if (::link(QFile::encodeName(tone).constData(),
                   QFile::encodeName(library.paths.last()).constData()) != 0)
            return library;
    }
    auto first = std::make_shared<SoundClip>();
    first->setMediaFilePath(library.paths.first());
    first->setSoundClipUniqueID(QStringLiteral("FIRST"));
    {
        SoundClipInitializer initializer(&database);
        detail::OneClip delegate(first);
        initializer.setDelegate(&delegate);
        initializer.launchFiveAnalyzeThread();
        initializer.waitForIdle();
    }
    const WaveformDataPtr waveform = database.waveformDataForClip(*first);
    if (!first->isComplete() || !waveform)
        return library;
    library.clips << first;
    for (int i = 1; i < rows; ++i) {
        SoundClipPtr clip = SoundClip::clipWithDictionary(first->dictionary());
        const QString id = ClipInfoDatabase::mediaItemUniqueIDForClipAtPath(library.paths[i]);
        clip->setMediaFilePath(library.paths[i]);
        clip->setMediaItemUniqueID(id);
        clip->setDisplayName(QFileInfo(library.paths[i]).completeBaseName());
        clip->setTitle(clip->displayName());
        database.addSoundClip(clip);
        database.setWaveformData(waveform, id);
        library.clips << clip;
    }
    database.waitForPendingSaves();
    library.made = true;
    return library;
}

} // namespace analysedlibrary
