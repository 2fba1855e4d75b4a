/*
 * Opens short audio files that ffmpeg makes for the occasion and compares what AudioFileAsset
 * reports with what went into them: length, tags, cover, waveform, refusals and background
 * loading. A fixture's ffmpeg arguments are joined from the input part and then the output part,
 * and MediaFixtures::make gives back the path. The asset is then opened, its info loaded and its
 * values compared; the waveform needs a further call after loadInfo(). Files are written to a
 * temporary folder owned by the fixture, so tests share no state. The year parsing is tested on
 * plain texts, without ffmpeg or a file.
 */
#include "clips/AudioFileAsset.h"

#include "MediaFixtures.h"

#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <QCoreApplication>
#include <QThread>
#include <cmath>

#include <gtest/gtest.h>

namespace {

// A lavfi sine (at 1/8 of full scale), made stereo; inputs first, so callers append more inputs and then
// the output options.
QStringList sine(double seconds, int rate = 44100) {
    // sine(3.0) gives "sine=frequency=440:sample_rate=44100:duration=3", which is 132300 mono
    // frames.
    return {"-f", "lavfi", "-i",
            QStringLiteral("sine=frequency=440:sample_rate=%1:duration=%2").arg(rate).arg(seconds)};
}
// An output option, so it has to come after the last input in the joined list.
const QStringList kStereo{"-ac", "2"};

// The result is null when the file is refused; the reason goes to error if the caller passes one.
std::shared_ptr<AudioFileAsset> open(const QString& path, QString* error = nullptr) {
    return AudioFileAsset::assetWithURL(QUrl::fromLocalFile(path), error);
}

class AudioFileAssetTest : public ::testing::Test {
protected:
    // A skip raised in SetUp() also keeps the test body from running, so the bodies may take
    // ffmpeg for granted.
    void SetUp() override {
        if (!MediaFixtures::available())
            GTEST_SKIP() << "ffmpeg fixtures are not made here (no ffmpeg, or a ThreadSanitizer build)";
    }
    // GoogleTest builds a new fixture object for each test, so the folder starts empty and is
    // deleted with its files when the test ends.
    QTemporaryDir mDir;
};

} // namespace

// The expected length is the count of frames a full decode yields, not the nominal 3 seconds,
// because lossy encoders may pad the start and end.
TEST_F(AudioFileAssetTest, DurationIsTheDecodedLength) {
    const QString folder = mDir.path();
    const struct {
        const char* name;
        QStringList codec;
        // One frame allows for rounding of the seconds in the lossless cases. The lossy ones may
        // be off by one codec packet: 1024 frames for AAC, 1152 for MP3. The last two files are
        // the hard ones: a variable bit rate MP3 without its Xing header and bare ADTS frames,
        // neither of which states its length.
        int frameTolerance;
    } cases[] = {
        {"tone.wav", {"-c:a", "pcm_s16le"}, 1},
        {"tone.flac", {"-c:a", "flac"}, 1},
        {"tone.m4a", {"-c:a", "aac"}, 1024},
        {"tone.mp3", {"-c:a", "libmp3lame", "-b:a", "128k"}, 1152},
        {"vbr.mp3", {"-c:a", "libmp3lame", "-q:a", "4", "-write_xing", "0"}, 1152},
        {"raw.aac", {"-c:a", "aac", "-f", "adts"}, 1024},
    };
    for (const auto& c : cases) {
        const QString path =
            MediaFixtures::make(folder, QLatin1String(c.name), sine(3.0) + kStereo + c.codec);
        ASSERT_FALSE(path.isEmpty()) << c.name;
        const auto asset = open(path);
        ASSERT_TRUE(asset) << c.name;
        ASSERT_TRUE(asset->loadInfo());
        const qint64 frames = MediaFixtures::decodedFrames(path);
        // The 44100 must match the default rate of sine(), since it turns seconds back into
        // frames.
        EXPECT_NEAR(asset->durationInSeconds() * 44100, double(frames), c.frameTolerance) << c.name;
        EXPECT_EQ(asset->channelCount(), 2u);
    }
}

TEST_F(AudioFileAssetTest, MetadataAndArtwork) {
    const QString folder = mDir.path();
    const QString cover = MediaFixtures::cover(folder);
    ASSERT_FALSE(cover.isEmpty());
    // The cover is the second input, so this list must directly follow sine(): 0:a is then the
    // tone and 1:v the picture. The attached_pic disposition marks the picture as cover art rather
    // than a video track.
    const QStringList withCover{"-i",   cover, "-map",           "0:a",          "-map", "1:v",
                                "-c:v", "png", "-disposition:v", "attached_pic", "-ac",  "2"};
    const QString mp3 =
        MediaFixtures::make(folder, "tagged.mp3",
                            sine(1.0) + withCover +
                                QStringList{"-c:a", "libmp3lame", "-id3v2_version", "3", "-metadata",
                                            "title=ID3 Title", "-metadata", "album=An Album", "-metadata",
                                            "album_artist=The Band", "-metadata", "date=1995"});
    ASSERT_FALSE(mp3.isEmpty());
    {
        // An older, plainer tag at the end of the file names other values: the ID3 ones win.
        QFile file(mp3);
        ASSERT_TRUE(file.open(QIODevice::Append));
        // An ID3v1 tag is exactly the last 128 bytes of a file: 3 + 30 + 30 + 30 + 4 + 30 + 1.
        // Without the padding to 30 it would not be recognised and the test would prove nothing.
        // The enclosing block closes the file, which flushes the tag before the asset opens it.
        file.write(QByteArray("TAG") + QByteArray("Common Title").leftJustified(30, '\0') +
                   QByteArray("Common Artist").leftJustified(30, '\0') +
                   QByteArray("Common Album").leftJustified(30, '\0') + "1980" + QByteArray(30, '\0') +
                   QByteArray(1, '\xff'));
    }
    const QString m4a = MediaFixtures::make(
        folder, "tagged.m4a",
        sine(1.0) + withCover +
            QStringList{"-c:a", "aac", "-metadata", "title=M4A Title", "-metadata", "artist=Artist",
                        "-metadata", "album=Record", "-metadata", "date=2019-05-03T07:00:00Z"});
    const QString flac = MediaFixtures::make(
        folder, "tagged.flac",
        sine(1.0) + withCover +
            QStringList{"-c:a", "flac", "-metadata", "title=Flac Title", "-metadata", "date=95"});
    const QString bare =
        MediaFixtures::make(folder, "bare.wav", sine(1.0) + kStereo + QStringList{"-c:a", "pcm_s16le"});
    // The MP3 names its artist just through album_artist and the M4A through artist, so both
    // sources are covered. A full date is cut to its year, and a two-digit 95 stays 95 instead of
    // becoming 1995.
    const struct {
        QString path;
        const char *title, *album, *artist;
        quint64 year;
        bool artwork;
    } cases[] = {
        {mp3, "ID3 Title", "An Album", "The Band", 1995, true},
        {m4a, "M4A Title", "Record", "Artist", 2019, true},
        {flac, "Flac Title", "", "", 95, true},
        {bare, "", "", "", 0, false},
    };
    for (const auto& c : cases) {
        ASSERT_FALSE(c.path.isEmpty());
        const auto asset = open(c.path);
        ASSERT_TRUE(asset) << c.path.toStdString();
        ASSERT_TRUE(asset->loadInfo());
        EXPECT_EQ(asset->title(), QString::fromUtf8(c.title)) << c.path.toStdString();
        EXPECT_EQ(asset->album(), QString::fromUtf8(c.album)) << c.path.toStdString();
        EXPECT_EQ(asset->artist(), QString::fromUtf8(c.artist)) << c.path.toStdString();
        EXPECT_EQ(asset->year(), c.year) << c.path.toStdString();
        // A file without a picture makes this return false, as the bare WAV shows, even though its
        // info loaded.
        EXPECT_EQ(asset->readThumbnailsFromAsset(), c.artwork) << c.path.toStdString();
        if (c.artwork)
            EXPECT_EQ(asset->thumbnail().size(), QSize(64, 48));
    }
}

TEST(AudioFileAsset, YearFromDateTexts) {
    // "951" gives 95, so three digits are read by their first two, while a single digit, a sign or
    // letters give 0, which stands for no year.
    const struct {
        const char* text;
        quint64 year;
    } cases[] = {{"2019-05-03T07:00:00Z", 2019},
                 {"2019", 2019},
                 {"95", 95},
                 {"951", 95},
                 {"7", 0},
                 {"", 0},
                 {"abcd", 0},
                 {"-5", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(AudioFileAsset::yearFromText(QString::fromLatin1(c.text)), c.year) << c.text;
}

TEST_F(AudioFileAssetTest, WaveformOfTheWholeFile) {
    const QString path =
        MediaFixtures::make(mDir.path(), "ten.wav", sine(10.0) + kStereo + QStringList{"-c:a", "pcm_s16le"});
    const auto asset = open(path);
    ASSERT_TRUE(asset && asset->loadInfo());
    ASSERT_TRUE(asset->readWaveformDataFromAsset());
    const WaveformDataPtr waveform = asset->waveformData();
    ASSERT_TRUE(waveform);
    // The points come at 100 a second, so ten seconds would make 1000; the analysis gives one
    // fewer. The asset then takes over the waveform's 9.99 seconds as its own duration.
    EXPECT_EQ(waveform->pointsCount(), 999u);
    EXPECT_DOUBLE_EQ(waveform->durationInSeconds(), 9.99);
    EXPECT_DOUBLE_EQ(asset->durationInSeconds(), 9.99);
    // lavfi's sine is at 1/8 of full scale, spread over two channels at -3 dB each.
    EXPECT_NEAR(waveform->pointValueAtIndex(500), 0.125 * M_SQRT1_2, 0.002);
}

TEST_F(AudioFileAssetTest, RefusesPlaylistsDamageAndNonFiles) {
    const QString folder = mDir.path();
    const QString tone =
        MediaFixtures::make(folder, "tone.wav", sine(1.0) + kStereo + QStringList{"-c:a", "pcm_s16le"});
    // The file is closed, and so flushed, when the lambda returns; the path can be opened right
    // away.
    const auto writeText = [&](const char* name, const QByteArray& text) {
        const QString path = folder + QLatin1Char('/') + QLatin1String(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(text);
        return path;
    };
    // Both playlists name a tone that exists and plays, so a refusal is due to the playlist itself
    // and not to a missing target.
    const QString hls = writeText("list.m3u", "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:1.0,\n" +
                                                  QFile::encodeName(tone) + "\n#EXT-X-ENDLIST\n");
    const QString concat =
        writeText("list.ffconcat", "ffconcat version 1.0\nfile '" + QFile::encodeName(tone) + "'\n");
    const QString text = writeText("notes.txt", "just some words\n");
    QFile source(tone);
    source.open(QIODevice::ReadOnly);
    // A WAV header takes at least 44 bytes, which leaves at most 56 for samples: 14 stereo frames
    // of 16 bits, far below the 0.1 seconds allowed further down.
    const QString truncated = writeText("truncated.wav", source.read(100));
    for (const QString& path : {hls, concat, text, folder + QStringLiteral("/missing.wav"), folder}) {
        QString error;
        EXPECT_FALSE(open(path, &error)) << path.toStdString();
        EXPECT_FALSE(error.isEmpty());
    }
    EXPECT_FALSE(AudioFileAsset::assetWithURL(QUrl(QStringLiteral("http://127.0.0.1:9/tone.wav"))));
    // A cut-off file either fails to open or opens with what it holds; it never crashes the analysis.
    if (const auto asset = open(truncated)) {
        // Both results are ignored on purpose, as either step may fail on such a file.
        asset->loadInfo();
        asset->readWaveformDataFromAsset();
        EXPECT_LT(asset->durationInSeconds(), 0.1);
    }
}

TEST_F(AudioFileAssetTest, LoadsInTheBackgroundAndCompletesOnTheMainThread) {
    const QString path =
        MediaFixtures::make(mDir.path(), "tone.wav", sine(1.0) + kStereo + QStringList{"-c:a", "pcm_s16le"});
    const auto asset = open(path);
    ASSERT_TRUE(asset);
    QEventLoop loop;
    bool onMain = false;
    // The handler captures locals by reference and is awaited in the event loop below, which must
    // run for a call to reach the main thread.
    asset->loadInfoWithCompletionHandler([&] {
        onMain = QThread::currentThread() == qApp->thread();
        loop.quit();
    });
    // A handler that is never called ends the wait after ten seconds, and onMain, still false,
    // fails the test instead of hanging it. With the loop as context, a timer still pending is
    // dropped when the loop is destroyed.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_TRUE(onMain);
    EXPECT_NEAR(asset->durationInSeconds(), 1.0, 0.001);

    // A file that went away fails to load and says so, on the main thread too.
    QFile::remove(path);
    bool failed = false;
    // The success handler quits too, so a load that wrongly succeeds fails the test at once. The
    // same asset has loaded before, so this also shows that a new load goes back to the file.
    asset->loadInfoWithCompletionHandler([&] { loop.quit(); },
                                         [&] {
                                             failed = true;
                                             loop.quit();
                                         });
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_TRUE(failed);
}
