#include "clips/SoundClipInitializer.h"
#include "common/AudioFixtures.h"

#include "MediaFixtures.h"
#include "common/AudioFixtures.h"

#include "clips/AudioFileAsset.h"
#include "platform/PropertyList.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QtEndian>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

QString touch(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes = "not audio") {
    const QString path = dir.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}

bool waitUntil(const std::function<bool()>& condition) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > 30000)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Ten clips of one short tone; none when it cannot be written.
QList<SoundClipPtr> tenClipsOfATone(const QTemporaryDir& dir) {
    const QString tone = dir.filePath("tone.wav");
    if (!audiofixtures::writeWav(tone, 48000, 1, 4800, [](int, int64_t) { return 0.1f; }))
        return {};
    QList<SoundClipPtr> clips;
    for (int i = 0; i < 10; ++i) {
        clips.append(std::make_shared<SoundClip>());
        clips.last()->setMediaFilePath(tone);
    }
    return clips;
}

// A window's part: it hands out its clips and starts the next worker on each report.
class FakeWindow : public SoundClipInitializerDelegate {
public:
    explicit FakeWindow(QList<SoundClipPtr> clips) : mClips(std::move(clips)) {}
    SoundClipInitializer* initializer = nullptr;
    std::atomic<int> reports{0};

    SoundClipPtr firstIncompleteSoundClip() override {
        std::lock_guard lock(mMutex);
        for (const SoundClipPtr& clip : mClips)
            if (!clip->isComplete() && !clip->isProcessing())
                return clip;
        return nullptr;
    }
    SoundClipPtr soundClipWithUniqueID(const QString& id) override {
        std::lock_guard lock(mMutex);
        for (const SoundClipPtr& clip : mClips)
            if (clip->soundClipUniqueID() == id)
                return clip;
        return nullptr;
    }
    void soundClipIsCompleted(const QString&) override {
        ++reports;
        if (initializer)
            initializer->completeSoundClipsThreadWithSoundClipPriority();
    }

private:
    std::mutex mMutex;
    QList<SoundClipPtr> mClips;
};

// How long destroying the initializer takes; a hang ends the run with a message rather than stall it.
qint64 millisecondsToDestroy(std::unique_ptr<SoundClipInitializer>& initializer) {
    std::mutex mutex;
    std::condition_variable condition;
    bool destroyed = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        if (!condition.wait_for(lock, std::chrono::seconds(30), [&] { return destroyed; })) {
            std::fprintf(stderr, "The initializer's destruction hangs\n");
            std::_Exit(1);
        }
    });
    QElapsedTimer timer;
    timer.start();
    initializer.reset();
    const qint64 elapsed = timer.elapsed();
    {
        std::lock_guard lock(mutex);
        destroyed = true;
    }
    condition.notify_all();
    watchdog.join();
    return elapsed;
}

// The clip a window makes of the file, once analysed; null when the file makes none.
SoundClipPtr analysedClip(ClipInfoDatabase* database, const QString& path,
                          const std::function<void(const SoundClipPtr&)>& beforeAnalysis = {}) {
    SoundClipInitializer initializer(database);
    const QList<SoundClipPtr> clips = initializer.soundClipsWithURLs({QUrl::fromLocalFile(path)});
    if (clips.size() != 1)
        return nullptr;
    FakeWindow window(clips);
    initializer.setDelegate(&window);
    if (beforeAnalysis)
        beforeAnalysis(clips.first());
    initializer.launchFiveAnalyzeThread();
    initializer.waitForIdle();
    return clips.first();
}

} // namespace

TEST(SoundClipInitializer, NewClipsFromFilesWithOneWarningEach) {
    QTemporaryDir dir;
    const QString song = touch(dir, "Song.MP3");
    // Without an extension a file is a clip, whether it plays or not; a folder never is, whatever its name.
    const QString bare = dir.filePath("jingle");
    ASSERT_TRUE(audiofixtures::writeWav(bare, 8000, 1, 800, [](int, int64_t) { return 0.1f; }));
    QDir(dir.path()).mkdir("Folder.wav");
    QFile::link(dir.filePath("gone.wav"), dir.filePath("alias.wav"));
    QFile::link(song, dir.filePath("link.mp3"));
    QList<QUrl> urls;
    for (const QString& path :
         {song, touch(dir, "a.m4p"), touch(dir, "b.m4p"), touch(dir, "notes.txt"), bare, touch(dir, "readme"),
          dir.filePath("Folder.wav"), dir.filePath("alias.wav"), dir.filePath("link.mp3")})
        urls.append(QUrl::fromLocalFile(path));
    urls.append(QUrl(QStringLiteral("http://127.0.0.1/x.mp3")));

    SoundClipInitializer initializer(nullptr);
    QStringList warnings;
    initializer.setWarningHandler([&](const QString& title, const QString& message) {
        EXPECT_EQ(title, QStringLiteral("Warning!"));
        warnings.append(message);
    });
    const QList<SoundClipPtr> clips = initializer.soundClipsWithURLs(urls);
    ASSERT_EQ(clips.size(), 4);
    EXPECT_EQ(clips[0]->title(), QStringLiteral("Song"));
    EXPECT_EQ(clips[1]->title(), QStringLiteral("jingle"));
    EXPECT_EQ(clips[2]->title(), QStringLiteral("readme"));
    EXPECT_EQ(clips[3]->mediaFilePath(), QFileInfo(song).canonicalFilePath()); // the link's target
    for (const SoundClipPtr& clip : clips) {
        EXPECT_EQ(clip->validationStatus(), SoundClip::Valid);
        EXPECT_EQ(clip->playbackStatus(), SoundClip::PlaybackStopped);
        EXPECT_EQ(clip->thumbnail(), SoundClip::defaultThumbnail());
        EXPECT_FALSE(clip->isComplete());
    }
    EXPECT_NE(clips[0]->soundClipUniqueID(), clips[3]->soundClipUniqueID());
    EXPECT_EQ(warnings, (QStringList{"Some files are not supported by Velmoria Ombrel",
                                     "Some alias files could not be resolved by Velmoria Ombrel"}));
    EXPECT_EQ(SoundClipInitializer::offlineClipsInArray(clips).size(), 0);

    // The one without an extension that does not play ends not supported; the one that plays is valid.
    FakeWindow window({clips[1], clips[2]});
    initializer.setAsRunWriterForTesting([](const QString&, bool) {});
    initializer.setDelegate(&window);
    initializer.launchFiveAnalyzeThread();
    initializer.waitForIdle();
    EXPECT_EQ(clips[1]->validationStatus(), SoundClip::Valid);
    EXPECT_TRUE(clips[1]->isComplete());
    EXPECT_EQ(clips[2]->validationStatus(), SoundClip::NotSupported);
    EXPECT_FALSE(clips[2]->isComplete());

    QFile::remove(bare);
    EXPECT_EQ(SoundClipInitializer::offlineClipsInArray(clips), QList<SoundClipPtr>{clips[1]});
}

TEST(SoundClipInitializer, FiveAnalysesAtOnceAndRefusedFilesReported) {
    QTemporaryDir dir;
    QList<SoundClipPtr> clips;
    for (int i = 0; i < 6; ++i) {
        auto clip = std::make_shared<SoundClip>();
        clip->setMediaFilePath(touch(dir, QStringLiteral("clip\t%1.wav").arg(i)));
        clips.append(clip);
    }
    clips.append(std::make_shared<SoundClip>());
    clips.last()->setMediaFilePath(
        touch(dir, "list.m3u", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\n/x.wav\n"));
    FakeWindow window(clips);
    SoundClipInitializer initializer(nullptr);
    window.initializer = &initializer;
    initializer.setDelegate(&window);
    std::atomic<int> inside{0}, most{0}, probes{0};
    initializer.setProbeForTesting([&](const QString&) -> std::optional<double> {
        ++probes;
        const int now = ++inside;
        for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        --inside;
        return std::nullopt;
    });
    std::mutex linesMutex;
    QStringList lines;
    initializer.setAsRunWriterForTesting([&](const QString& line, bool isProblem) {
        EXPECT_TRUE(isProblem);
        std::lock_guard lock(linesMutex);
        lines.append(line);
    });
    initializer.launchFiveAnalyzeThread();
    int taken = 0;
    for (const SoundClipPtr& clip : clips)
        taken += clip->isProcessing();
    EXPECT_EQ(taken, 5);
    initializer.waitForIdle();
    EXPECT_EQ(window.reports.load(), 7);
    EXPECT_EQ(most.load(), 5);
    EXPECT_EQ(probes.load(), 6); // the playlist never reaches the player
    for (const SoundClipPtr& clip : clips) {
        EXPECT_EQ(clip->validationStatus(), SoundClip::NotSupported);
        EXPECT_TRUE(clip->isProcessing()); // refused clips are not taken again
    }
    ASSERT_EQ(lines.size(), 7);
    for (const QString& line : lines) {
        EXPECT_TRUE(line.startsWith(QStringLiteral("Clip not supported\t"))) << line.toStdString();
        EXPECT_EQ(line.count(u'\t'), 1) << line.toStdString(); // the tab in the file name is replaced
    }
}

TEST(SoundClipInitializer, FilesThePlayerOpensButTheAnalysisCannotCompleteFromTheProbe) {
    // Repeated: workers finishing together used to take the same clip now and then.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        QTemporaryDir dir;
        QList<SoundClipPtr> clips;
        for (int i = 0; i < 8; ++i) {
            auto clip = std::make_shared<SoundClip>();
            clip->setMediaFilePath(touch(dir, QStringLiteral("odd%1.wav").arg(i)));
            clips.append(clip);
        }
        FakeWindow window(clips);
        SoundClipInitializer initializer(nullptr);
        window.initializer = &initializer;
        initializer.setDelegate(&window);
        initializer.setProbeForTesting([](const QString&) -> std::optional<double> { return 5.0; });
        initializer.launchFiveAnalyzeThread();
        // More clips than slots: each must give its slot back, or the last ones would never be analysed.
        initializer.waitForIdle();
        EXPECT_EQ(window.reports.load(), 8);
        for (const SoundClipPtr& clip : clips) {
            EXPECT_TRUE(clip->isComplete());
            EXPECT_FALSE(clip->isProcessing());
            EXPECT_EQ(clip->mediaDurationInSeconds(), 5.0);
            EXPECT_EQ(clip->mediaDurationAsString(), QStringLiteral("00:00:05.0"));
        }
    }
}

TEST(SoundClipInitializer, AnalysesAFileAndCompletesItAgainFromTheCache) {
    if (!MediaFixtures::available())
        GTEST_SKIP() << "ffmpeg fixtures are not made here (no ffmpeg, or a ThreadSanitizer build)";
    QTemporaryDir dir;
    // 0.5 s of silence, 2 s of tone at half scale, 0.5 s of silence.
    const QString path =
        MediaFixtures::make(dir.path(), "Rise.wav",
                            {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=2", "-af",
                             "volume=4,adelay=500|500,apad=pad_dur=0.5", "-ac", "2", "-c:a", "pcm_s16le"});
    ASSERT_FALSE(path.isEmpty());
    ClipInfoDatabase database(dir.filePath("Database"));

    // Analysed while it plays, as a resumed playlist's clip is at launch: it goes on playing.
    const SoundClipPtr clip = analysedClip(&database, path, [](const SoundClipPtr& played) {
        played->setPlaybackStatus(SoundClip::PlaybackPlaying);
    });
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->playbackStatus(), SoundClip::PlaybackPlaying);
    EXPECT_TRUE(clip->isComplete());
    EXPECT_FALSE(clip->isProcessing());
    EXPECT_EQ(clip->validationStatus(), SoundClip::Valid);
    EXPECT_NEAR(clip->mediaDurationInSeconds(), 3.0, 0.02);
    EXPECT_EQ(clip->title(), QStringLiteral("Rise"));
    EXPECT_TRUE(clip->autoInPointFound() && clip->autoOutPointFound());
    EXPECT_NEAR(clip->autoInPointInSeconds(), 0.5, 0.011);
    EXPECT_NEAR(clip->autoOutPointInSeconds(), 2.5, 0.011);
    EXPECT_GT(clip->averageAudioLevel(), 0.0);
    EXPECT_EQ(clip->mediaItemUniqueID().size(), 29);
    EXPECT_EQ(database.soundClipWithMediaItemUniqueID(clip->mediaItemUniqueID()), clip);
    ASSERT_TRUE(database.waveformDataForMediaItemWithUniqueID(clip->mediaItemUniqueID()));

    // A second window adding the same unchanged file: completed from the cache, no probe, no slot.
    SoundClipInitializer second(&database);
    std::atomic<int> probes{0};
    second.setProbeForTesting([&](const QString&) -> std::optional<double> {
        ++probes;
        return std::nullopt;
    });
    const QList<SoundClipPtr> again = second.soundClipsWithURLs({QUrl::fromLocalFile(path)});
    FakeWindow otherWindow(again);
    second.setDelegate(&otherWindow);
    second.launchFiveAnalyzeThread();
    second.waitForIdle();
    EXPECT_EQ(probes.load(), 0);
    EXPECT_TRUE(again.first()->isComplete());
    EXPECT_NEAR(again.first()->autoInPointInSeconds(), clip->autoInPointInSeconds(), 1e-9);
    EXPECT_NE(again.first()->soundClipUniqueID(), clip->soundClipUniqueID());
}

// What the library keeps of an analysed file states what no analysis of that file gives: its waveform an
// average level of 5.0, or 0 points over 0 s for the 3 s file, or its stored clip an average of 5.0. Each
// counts as missing: adding the file again analyses it again (the clip takes the file's own level, not
// 23.6 dB less) and the waveform is written anew. A level change finds the automatic points with no bad
// level taken into the clip.
TEST(SoundClipInitializer, AStoredAnalysisThatNoAnalysisGivesIsDoneAgain) {
    QTemporaryDir dir;
    const QString path = dir.filePath("Half.wav");
    ASSERT_TRUE(audiofixtures::writeWav(path, 44100, 1, 44100 * 3, [](int, int64_t n) {
        return 0.5f * float(std::sin(2 * M_PI * 440 * double(n) / 44100));
    }));
    const QString folder = dir.filePath("Database");
    double analysedLevel = 0;
    QString mediaItemID, waveformPath;
    QVariantMap goodWaveform;
    {
        ClipInfoDatabase database(folder);
        const SoundClipPtr clip = analysedClip(&database, path);
        ASSERT_TRUE(clip && clip->isComplete());
        analysedLevel = clip->averageAudioLevel();
        mediaItemID = clip->mediaItemUniqueID();
        database.waitForPendingSaves();
        waveformPath = QDir(database.waveformsDirectoryPath()).filePath(mediaItemID + ".wfd");
        goodWaveform = platform::PropertyList::readFile(waveformPath).toMap();
    }
    ASSERT_GT(analysedLevel, 0.2);
    ASSERT_LT(analysedLevel, 0.8);
    ASSERT_EQ(goodWaveform.value("pointsCount").toLongLong(), 299);
    double pointsSum = 0;
    {
        const QByteArray points = goodWaveform.value("points").toByteArray();
        for (qsizetype i = 0; i + 4 <= points.size(); i += 4)
            pointsSum += qFromLittleEndian<float>(points.constData() + i);
    }
    const auto withWaveform = [&](const QVariantMap& changes) {
        QVariantMap file = goodWaveform;
        for (auto it = changes.cbegin(); it != changes.cend(); ++it)
            file.insert(it.key(), it.value());
        return [file, waveformPath] { ASSERT_TRUE(platform::PropertyList::writeFile(waveformPath, file)); };
    };
    const struct {
        const char* name;
        std::function<void()> damage;
        double storedLevel;
    } cases[] = {
        {"a waveform of average 5.0", withWaveform({{"averageAudioLevel", 5.0}}), 0},
        {"a waveform of 0 points and 0 s",
         withWaveform({{"points", QByteArray()},
                       {"pointsCount", 0},
                       {"durationInSeconds", 0.0},
                       {"averageAudioLevel", 0.0}}),
         0},
        {"a stored clip of average 5.0", withWaveform({}), 5.0},
        // Inside 0 to 1, but not what its waveform, from which it was taken, says (13.5 dB quieter).
        {"a stored clip of average 0.95", withWaveform({}), 0.95},
        // What the points give with as much audio again after them at full scale, which no analysis of
        // a file of this length produces (-6 dB).
        {"a waveform whose average its points contradict",
         withWaveform({{"averageAudioLevel", (1.0 + pointsSum + 299) / (299 + 299 - 2)}}), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.damage();
        if (c.storedLevel != 0) {
            ClipInfoDatabase database(folder);
            const SoundClipPtr stored = database.soundClipWithMediaItemUniqueID(mediaItemID);
            ASSERT_TRUE(stored);
            stored->setAverageAudioLevel(c.storedLevel);
            database.refreshSoundClip(stored);
            database.waitForPendingSaves();
        }
        {
            // A level change before the file is added again: the clip takes the level of a good waveform
            // only.
            ClipInfoDatabase database(folder);
            SoundClipInitializer initializer(&database);
            auto preset = std::make_shared<SoundClip>();
            preset->setMediaItemUniqueID(mediaItemID);
            preset->setMediaDurationInSeconds(2.99);
            preset->setAverageAudioLevel(0.4);
            initializer.findAutoInAndOutPointsForClip(*preset);
            EXPECT_EQ(preset->averageAudioLevel(),
                      c.storedLevel != 0 ? goodWaveform.value("averageAudioLevel").toDouble() : 0.4)
                << "no bad level is taken";
        }
        ClipInfoDatabase database(folder);
        const SoundClipPtr again = analysedClip(&database, path);
        ASSERT_TRUE(again && again->isComplete());
        EXPECT_DOUBLE_EQ(again->averageAudioLevel(), analysedLevel) << "analysed again";
        EXPECT_NEAR(
            again->autoGainCorrection(),
            SoundClip::clipWithDictionary({{"averageAudioLevel", analysedLevel}})->autoGainCorrection(),
            1e-12);
        database.waitForPendingSaves();
        EXPECT_EQ(platform::PropertyList::readFile(waveformPath).toMap(), goodWaveform)
            << "the waveform is written anew";
        EXPECT_DOUBLE_EQ(database.soundClipWithMediaItemUniqueID(mediaItemID)->averageAudioLevel(),
                         analysedLevel);
    }
}

// Files dated beyond 32 bits of seconds from 2001 (a zero NTFS time reads as 1601, FAT goes to 2107) get
// a media-item ID, so they are cached and not analysed again, and their clips are written and read back.
TEST(SoundClipInitializer, FilesDatedFarFromNowAreCachedAndTheirClipsWritten) {
    QTemporaryDir dir;
    ClipInfoDatabase database(dir.filePath("Database"));
    for (const QDate day : {QDate(1601, 1, 1), QDate(1920, 5, 1), QDate(2099, 6, 30)}) {
        const QString path = dir.filePath(day.toString(Qt::ISODate) + ".wav");
        ASSERT_TRUE(audiofixtures::writeWav(path, 44100, 1, 44100 * 2, [](int, int64_t) { return 0.5f; }));
        const qint64 seconds = QDateTime(day, QTime(12, 0, 0), QTimeZone::utc()).toSecsSinceEpoch();
        const timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
        // Some file systems hold 32-bit times and keep 1901 for 1601: still beyond the old range.
        const QDateTime date = QFileInfo(path).lastModified().toUTC();

        const SoundClipPtr clip = analysedClip(&database, path);
        const std::string name = day.toString(Qt::ISODate).toStdString();
        ASSERT_TRUE(clip && clip->isComplete()) << name;
        EXPECT_EQ(clip->mediaLastModificationDate(), date) << name;
        EXPECT_EQ(clip->mediaItemUniqueID().size(), 29) << name;
        EXPECT_EQ(database.soundClipWithMediaItemUniqueID(clip->mediaItemUniqueID()), clip) << name;
        EXPECT_TRUE(database.waveformDataForMediaItemWithUniqueID(clip->mediaItemUniqueID())) << name;

        QString error;
        const QByteArray xml =
            platform::PropertyList::write(clip->dictionary(), platform::PropertyList::Format::XML, &error);
        ASSERT_FALSE(xml.isEmpty()) << name << ": " << error.toStdString();
        const SoundClipPtr back = SoundClip::clipWithDictionary(platform::PropertyList::read(xml).toMap());
        ASSERT_TRUE(back) << name;
        EXPECT_EQ(back->mediaLastModificationDate(), date) << name;
        EXPECT_EQ(back->mediaItemUniqueID(), clip->mediaItemUniqueID()) << name;
    }
}

TEST(SoundClipInitializer, InitializersMadeWhileAPlayerProbeIsInstalledProbeWithIt) {
    QTemporaryDir dir;
    const QString path = touch(dir, QStringLiteral("clip.wav"));
    QStringList probed;
    const auto analyse = [&] {
        auto clip = std::make_shared<SoundClip>();
        clip->setMediaFilePath(path);
        FakeWindow window({clip});
        SoundClipInitializer initializer(nullptr);
        initializer.setAsRunWriterForTesting([](const QString&, bool) {});
        initializer.setDelegate(&window);
        initializer.launchFiveAnalyzeThread();
        initializer.waitForIdle();
        return clip->validationStatus();
    };
    SoundClipInitializer::setPlayerProbe([&](const QString& file) -> std::optional<double> {
        probed << file;
        return std::nullopt;
    });
    EXPECT_EQ(analyse(), SoundClip::NotSupported);
    EXPECT_EQ(probed, QStringList{path});
    // Without it the file itself is opened, and this one is no audio.
    SoundClipInitializer::setPlayerProbe({});
    EXPECT_EQ(analyse(), SoundClip::NotSupported);
    EXPECT_EQ(probed.size(), 1);
}

TEST(SoundClipInitializer, DestroyedWithAnalysesQueuedBehindASlowProbeItReturnsAtOnce) {
    QTemporaryDir dir;
    const QList<SoundClipPtr> clips = tenClipsOfATone(dir);
    ASSERT_EQ(clips.size(), 10);
    FakeWindow window(clips);
    auto initializer = std::make_unique<SoundClipInitializer>(nullptr);
    initializer->setDelegate(&window);
    initializer->setProbeForTesting([](const QString&) -> std::optional<double> {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return 0.1;
    });
    // Five hold the slots until the main thread completes them; five more wait for a slot.
    initializer->launchFiveAnalyzeThread();
    initializer->launchFiveAnalyzeThread();

    EXPECT_LT(millisecondsToDestroy(initializer), 2000)
        << "the probes under way end, nothing waits for the main thread";
}

// Closing a window whose workers are inside their files: the initializer goes at once, the workers see
// the cancel and end on their own, and what they read is never completed or reported.
TEST(SoundClipInitializer, DestroyedWhileWorkersAreInsideTheirFilesItWaitsForNone) {
    QTemporaryDir dir;
    const QList<SoundClipPtr> clips = tenClipsOfATone(dir);
    ASSERT_EQ(clips.size(), 10);
    FakeWindow window(clips);
    auto initializer = std::make_unique<SoundClipInitializer>(nullptr);
    initializer->setDelegate(&window);
    std::mutex mutex;
    std::condition_variable condition;
    bool released = false;
    std::atomic<int> inside{0};
    initializer->setProbeForTesting([&](const QString&) -> std::optional<double> {
        ++inside;
        std::unique_lock lock(mutex);
        condition.wait(lock, [&] { return released; });
        return 0.1;
    });
    initializer->launchFiveAnalyzeThread();
    initializer->completeSoundClipsThreadWithSoundClipPriority(clips.last()->soundClipUniqueID());
    ASSERT_TRUE(waitUntil([&] { return inside.load() == 6; })) << "five workers and a priority one";

    EXPECT_LT(millisecondsToDestroy(initializer), 1000) << "the workers are still inside their files";
    {
        std::lock_guard lock(mutex);
        released = true;
    }
    condition.notify_all();
    SoundClipInitializer::waitForCancelledAnalyses();
    QCoreApplication::processEvents();
    EXPECT_EQ(window.reports.load(), 0);
    for (const SoundClipPtr& clip : clips)
        EXPECT_FALSE(clip->isComplete());
}

// A cancelled read stops at once and leaves no waveform; the duration stays as it was.
TEST(SoundClipInitializer, ACancelledWaveformReadStopsAndLeavesNoWaveform) {
    QTemporaryDir dir;
    const QString tone = dir.filePath("tone.wav");
    ASSERT_TRUE(audiofixtures::writeWav(tone, 48000, 2, 48000 * 20, [](int, int64_t) { return 0.1f; }));
    const auto asset = AudioFileAsset::assetWithURL(QUrl::fromLocalFile(tone));
    ASSERT_TRUE(asset && asset->loadInfo());
    const std::atomic<bool> cancelled{true};
    EXPECT_FALSE(asset->readWaveformDataFromAsset(&cancelled));
    EXPECT_FALSE(asset->waveformData());
    EXPECT_NEAR(asset->durationInSeconds(), 20.0, 0.01);
    const std::atomic<bool> notCancelled{false};
    EXPECT_TRUE(asset->readWaveformDataFromAsset(&notCancelled));
    ASSERT_TRUE(asset->waveformData());
    EXPECT_EQ(asset->waveformData()->pointsCount(), 1999u);
}
