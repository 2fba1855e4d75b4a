/*
 * Exercises SoundClip through its public setters and getters, from starting values and media file
 * changes to trimming, auto gain, search, time text, bookmarks and threads. Tests build their own
 * clips, but fade defaults come from the shared UserDefaults, so a changed default there alters
 * the expected values. Files needed on disk come from makeFile, in a temporary directory that goes
 * away with its test. Trimming and gain run through tables of rows, with a new clip per row.
 */
#include "clips/SoundClip.h"

#include "core/UserDefaults.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/xattr.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace {

// The default bytes are not playable audio and serve where a test just needs an existing path. The
// path comes back even if opening fails, so such a failure surfaces in the caller's expectations.
// The directory must outlive any use of the path.
QString makeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes = "RIFF") {
    const QString path = dir.filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
    return path;
}

} // namespace

// An untouched clip must already hold usable values: texts are empty but not null, times read zero
// and gains are neutral at 1.
TEST(SoundClip, FreshClipIsBlankAndOffline) {
    SoundClip clip;
    UserDefaults& defaults = UserDefaults::sharedUserDefaults();
    EXPECT_EQ(clip.playbackStatus(), SoundClip::PlaybackOffline);
    EXPECT_EQ(clip.validationStatus(), SoundClip::NoFileValidated);
    EXPECT_EQ(clip.fadeStatus(), SoundClip::FadeNone);
    EXPECT_EQ(clip.durationInSeconds(), 0.0);
    for (const QString& text :
         {clip.inPointAsString(), clip.outPointAsString(), clip.introDurationAsString(),
          clip.durationAsString(), clip.mediaDurationAsString(), clip.relativeStartTimeAsString()})
        EXPECT_EQ(text, QStringLiteral("00:00:00.0"));
    for (const QString& text :
         {clip.mediaFilePath(), clip.displayName(), clip.iTunesUniqueID(), clip.mediaItemUniqueID(),
          clip.album(), clip.artist(), clip.title(), clip.MIDISourceName()}) {
        EXPECT_TRUE(text.isEmpty());
        EXPECT_FALSE(text.isNull()); // present, so it is stored
    }
    EXPECT_TRUE(clip.useOnOutputA());
    EXPECT_TRUE(clip.useDefaultFadeOut());
    EXPECT_FALSE(clip.isComplete() || clip.hasInPoint() || clip.hasOutPoint() || clip.isLooping() ||
                 clip.autoInPointActivated() || clip.isProcessing() || clip.alreadyPlayed());
    EXPECT_EQ(clip.volume(), 1.0);
    EXPECT_EQ(clip.averageAudioLevel(), 1.0);
    EXPECT_EQ(clip.fadeVolume(), 1.0f);
    EXPECT_EQ(clip.MIDINote(), QVariant(0));
    EXPECT_TRUE(clip.thumbnail().isNull());
    EXPECT_TRUE(clip.mediaFileBookmarkData().isNull());
    EXPECT_LE(std::abs(clip.mediaLastModificationDate().secsTo(QDateTime::currentDateTimeUtc())), 5);
    EXPECT_EQ(clip.fadeOutMode(), defaults.stringForKey(QStringLiteral("playlistFadeOutMode")));
    EXPECT_EQ(clip.fadeOutDuration(), defaults.doubleForKey(QStringLiteral("playlistFadeDuration")));
    EXPECT_EQ(clip.limitFromEnd(), defaults.doubleForKey(QStringLiteral("playlistFadeLimitFromEnd")));
    // The comparisons above would also pass if clip and defaults were wrong in the same way; this
    // one pins the actual value.
    EXPECT_EQ(clip.fadeOutMode(), QStringLiteral("Auto"));
    EXPECT_EQ(clip.soundClipUniqueID().size(), 36);
    EXPECT_NE(clip.soundClipUniqueID(), SoundClip().soundClipUniqueID());
}

// Gives the clip values that differ from the fresh ones, so a field that setMediaFileURL fails to
// reset shows up. The setters must run before the URL is set, because the reset happens in that
// call.
TEST(SoundClip, NewFileResetsDerivedFieldsButKeepsTheTitle) {
    QTemporaryDir dir;
    const QString path = makeFile(dir, QStringLiteral("Song.wav"));
    SoundClip clip;
    clip.setTitle(QStringLiteral("Kept Title"));
    clip.setAlbum(QStringLiteral("Old Album"));
    clip.setArtist(QStringLiteral("Old Artist"));
    clip.setYear(1999);
    clip.setHasInPoint(true);
    clip.setInPointInSeconds(4);
    clip.setAutoOutPointFound(true);
    clip.setVolume(0.3);
    clip.setAverageAudioLevel(0.5);
    clip.setFadeOutMode(QStringLiteral("Never"));
    clip.setFadeInDuration(2);
    clip.setThumbnail(SoundClip::defaultThumbnail());
    clip.setPlaybackStatus(SoundClip::PlaybackPlaying);
    clip.setInPointAsString(QStringLiteral("00:00:04.0"));
    unsigned char info[32] = {};
    // The label number sits in bits 1 to 3 of this byte, hence the shift: 6 is stored as 12 and
    // must read back as 6.
    info[9] = 6 << 1; // red
    // File systems without user extended attributes reject this call, so the label is checked
    // below just when it succeeded.
    const bool labelled = ::setxattr(QFile::encodeName(path).constData(), "user.com.apple.FinderInfo", info,
                                     sizeof info, 0) == 0;

    clip.setMediaFileURL(QUrl::fromLocalFile(path));
    EXPECT_EQ(clip.mediaFilePath(), path);
    EXPECT_EQ(clip.title(), QStringLiteral("Kept Title"));
    EXPECT_EQ(clip.album(), QStringLiteral(""));
    EXPECT_EQ(clip.artist(), QStringLiteral(""));
    EXPECT_EQ(clip.year(), 0);
    EXPECT_FALSE(clip.hasInPoint());
    EXPECT_EQ(clip.inPointInSeconds(), 0);
    EXPECT_EQ(clip.inPointAsString(), QStringLiteral("00:00:00.0"));
    EXPECT_FALSE(clip.autoOutPointFound());
    EXPECT_EQ(clip.volume(), 1.0);
    EXPECT_EQ(clip.averageAudioLevel(), 1.0);
    EXPECT_EQ(clip.fadeOutMode(), QStringLiteral("Auto"));
    EXPECT_EQ(clip.fadeInDuration(), 0);
    EXPECT_TRUE(clip.thumbnail().isNull());
    EXPECT_FALSE(clip.mediaLastModificationDate().isValid());
    EXPECT_EQ(clip.playbackStatus(), SoundClip::PlaybackStopped);
    EXPECT_EQ(clip.mediaItemUniqueID().size(), 29);
    if (labelled)
        EXPECT_EQ(clip.finderLabelIndex(), 6);

    // With no file behind the path the identifier becomes null, not merely empty, and the previous
    // file's label must not linger.
    clip.setMediaFileURL(QUrl::fromLocalFile(dir.filePath(QStringLiteral("missing.wav"))));
    EXPECT_TRUE(clip.mediaItemUniqueID().isNull());
    EXPECT_EQ(clip.finderLabelIndex(), 0);
}

// Length counts an automatic point when it is both activated and found, while the start moves to
// the automatic in point on activation alone. A manual point wins over the automatic one on its
// side: the last row pairs manual in 10 with automatic out 95, giving length 95 - 10 = 85 and
// start 10.
TEST(SoundClip, LengthNeedsFoundPointsWhileStartNeedsOnlyActivation) {
    const struct {
        bool hasIn, hasOut, autoInOn, autoInFound, autoOutOn, autoOutFound;
        double length, start;
    } cases[] = {
        // media 100 s, manual in 10 / out 90, automatic in 2 / out 95
        {false, false, false, false, false, false, 100, 0},
        {true, true, true, true, true, true, 80, 10},
        {false, false, true, false, false, false, 100, 2}, // activated, not found
        {false, false, true, true, false, false, 98, 2},
        {false, false, false, true, false, true, 100, 0}, // found, not activated
        {false, false, false, false, true, true, 95, 0},
        {false, false, false, false, true, false, 100, 0},
        {true, false, true, true, true, true, 85, 10},
    };
    for (const auto& c : cases) {
        SoundClip clip;
        clip.setMediaDurationInSeconds(100);
        clip.setInPointInSeconds(10);
        clip.setOutPointInSeconds(90);
        clip.setAutoInPointInSeconds(2);
        clip.setAutoOutPointInSeconds(95);
        clip.setHasInPoint(c.hasIn);
        clip.setHasOutPoint(c.hasOut);
        clip.setAutoInPointActivated(c.autoInOn);
        clip.setAutoInPointFound(c.autoInFound);
        clip.setAutoOutPointActivated(c.autoOutOn);
        clip.setAutoOutPointFound(c.autoOutFound);
        EXPECT_EQ(clip.durationInSeconds(), c.length) << c.hasIn << c.hasOut << c.autoInOn << c.autoInFound;
        EXPECT_EQ(clip.durationAsString(), SoundClip::stringWithSeconds(c.length));
        EXPECT_EQ(clip.startPointInSeconds(), c.start);
    }
    SoundClip clip;
    clip.setDurationInSeconds(42);
    EXPECT_EQ(clip.durationAsString(), QStringLiteral("00:00:00.0")); // stored, not recomputed
}

// Up to e^-1.11 (about 0.33), where the corrected level a x (-0.11 - ln a) is highest, the gain is
// -0.11 - ln a capped at 2; above it every file comes out at that level: never silent, never quieter than
// a quieter file.
TEST(SoundClip, AutoGainFollowsTheAverageLevelAndNeverSilencesALoudFile) {
    // Here the uncapped gain is -0.11 + 1.11 = 1, so the level equals the average, about 0.33.
    // Louder rows divide this by their average: at 0.5 the gain is about 0.66, which brings the
    // level back to 0.33.
    const double loudest = std::exp(-1.11);
    const struct {
        double average, gain;
    } cases[] = {
        {1.0, 1.0}, // the level of a clip not analysed yet: no correction
        {0.05, 2.0},
        {0.0, 1.0},
        {loudest, 1.0},
        {0.12, 2.0}, // capped
        {0.1, 2.0},
        {0.3, -0.11 - std::log(0.3)},
        {0.5, loudest / 0.5},
        {0.8, loudest / 0.8},
        {0.95, loudest / 0.95},
        {0.99, loudest / 0.99},
        {std::numeric_limits<double>::infinity(), 0.0},
    };
    for (const auto& c : cases) {
        SoundClip clip;
        // A volume other than 1 shows that the correction multiplies the clip's own volume:
        // average 0.05 expects 0.5 x 2 = 1.
        clip.setVolume(0.5);
        clip.setAverageAudioLevel(c.average);
        EXPECT_NEAR(clip.autoGainCorrectedVolume(), 0.5 * c.gain, 1e-12) << c.average;
    }
    // Sweeps the joins between the capped, logarithmic and flat parts, which the table could miss.
    // The level may rise or stay but not fall: average 0.1 gives 0.2, 0.2 gives about 0.3, and
    // from 0.33 on it stays at loudest. The 1e-12 absorbs rounding.
    double previous = 0;
    for (double average = 0.001; average < 1.0; average += 0.001) {
        SoundClip clip;
        clip.setAverageAudioLevel(average);
        const double level = average * clip.autoGainCorrection();
        ASSERT_GE(level, previous - 1e-12) << average;
        ASSERT_LE(level, loudest + 1e-12) << average;
        previous = level;
    }
}

// The first four terms hit the artist, title, display name and album in turn, in a different case
// from the stored text. The last must fail although Heartbeat contains an e, so accents count.
TEST(SoundClip, SearchIgnoresCaseAcrossNameTitleAlbumAndArtist) {
    SoundClip clip;
    clip.setDisplayName(QStringLiteral("station_id_03"));
    clip.setTitle(QStringLiteral("Morning Show"));
    clip.setAlbum(QStringLiteral("Idents"));
    clip.setArtist(QStringLiteral("Heartbeat"));
    for (const char* term : {"BEAT", "morning", "ID_0", "idents", "Ë"}) {
        const bool expected = QByteArray(term) != "Ë";
        EXPECT_EQ(clip.hasSearchTerm(QString::fromUtf8(term)), expected) << term;
    }
    EXPECT_FALSE(clip.hasSearchTerm(QString()));
    clip.setArtist(QStringLiteral("Ëlan"));
    EXPECT_TRUE(clip.hasSearchTerm(QStringLiteral("ëLAN")));
}

TEST(SoundClip, TimeTextDimsLeadingZeros) {
    EXPECT_EQ(SoundClip::stringWithSeconds(356400), QStringLiteral("99:00:00.0"));
    EXPECT_EQ(SoundClip::stringWithSeconds(356400.01), QStringLiteral("--:--:--.-"));
    // These read 00:00:05.2 and 00:00:00.4. Both must dim the same 00:00:0 and leave the seconds
    // digit out of the dimmed span, even when that digit is itself zero.
    for (double seconds : {5.2, 0.4}) {
        const QString html = SoundClip::attributedStringWithSeconds(seconds, QColor(0, 0, 0));
        EXPECT_TRUE(html.contains(QStringLiteral("rgba(0,0,0,0.15")));
        EXPECT_TRUE(html.contains(QStringLiteral(">00:00:0</span>"))) << html.toStdString();
    }
}

// A bookmark needs an existing file when it is made, hence the empty data for none.wav. Foreign
// data gives a result that tests false.
TEST(SoundClip, BookmarkHelpersRoundTripAPath) {
    QTemporaryDir dir;
    const QString path = makeFile(dir, QStringLiteral("a.wav"));
    const QByteArray data = SoundClip::bookmarkDataWithFileURL(QUrl::fromLocalFile(path));
    ASSERT_FALSE(data.isEmpty());
    EXPECT_EQ(SoundClip::fileURLWithBookmarkData(data), QUrl::fromLocalFile(path));
    EXPECT_TRUE(SoundClip::bookmarkDataWithFileURL(QUrl::fromLocalFile(dir.filePath("none.wav"))).isEmpty());
    EXPECT_FALSE(SoundClip::fileURLWithBookmarkData("foreign"));
}

// Run under the tsan and asan presets: readers and writers of one clip on several threads.
TEST(SoundClip, FieldsAreSafeToShareBetweenThreads) {
    QTemporaryDir dir;
    const QString path = makeFile(dir, QStringLiteral("shared.wav"));
    auto clip = std::make_shared<SoundClip>();
    clip->setMediaFileURL(QUrl::fromLocalFile(path));
    // Readers note a bad title here and the main thread checks it after the joins.
    std::atomic<bool> torn{false};
    std::vector<std::thread> threads;
    const QString titles[2] = {QStringLiteral("first title, long enough to allocate"),
                               QStringLiteral("second title, also long enough")};
    // Set before the threads start, because a reader that saw the earlier title would count it as
    // torn.
    clip->setTitle(titles[0]);
    for (int t = 0; t < 3; ++t) {
        // t is captured by value, as the loop changes it while the thread runs. It also shifts the
        // titles, so writers 0 and 1 store different texts at the same i.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                clip->setTitle(titles[(i + t) % 2]);
                clip->setAutoInPointInSeconds(i);
                clip->setHasInPoint(i % 2 == 0);
                clip->setThumbnail(i % 3 ? SoundClip::defaultThumbnail() : QImage());
                clip->setMIDINote(i);
            }
        });
        threads.emplace_back([&] {
            for (int i = 0; i < 300; ++i) {
                const QString title = clip->title();
                if (title != titles[0] && title != titles[1])
                    torn = true;
                clip->durationInSeconds();
                clip->startPointInSeconds();
                clip->hasSearchTerm(QStringLiteral("long"));
                if (i % 50 == 0) {
                    clip->dictionary();
                    clip->copy();
                }
            }
        });
    }
    // The threads use locals by reference, and destroying a std::thread that is still joinable
    // terminates the program.
    for (auto& thread : threads)
        thread.join();
    EXPECT_FALSE(torn);
}
