/*
 * Encodes a generated two-tone WAV into several formats with ffmpeg, decodes each through
 * AudioFile and compares the samples with ffmpeg's own decode, first from start to end and then
 * after a seek. The parameterised suite shares one source file and one temporary directory, so
 * encoded clips can be reused. The plain tests below it use directories of their own and cover
 * metadata, packet counts and the files that open must refuse.
 */
#include "AudioFixtures.h"

#include "platform/audio/AudioFile.h"
#include "platform/audio/AudioTypes.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace audiofixtures;
using platform::AudioFile;

namespace {

// One row of the test table. Empty codecArguments mean that the source WAV is opened directly,
// without an encoding step. A tolerance of 0 demands identical samples, also after the seek; a
// positive one marks a lossy codec.
struct Format {
    const char* name;
    const char* extension;
    QStringList codecArguments;
    float tolerance; // against ffmpeg's own decode of the same file
};

class AudioFileDecodeTest : public ::testing::TestWithParam<Format> {
protected:
    // Runs once before the first format, not once per test, so the formats read the same source:
    // 88200 frames, or 2 seconds, per channel.
    static void SetUpTestSuite() {
        sDir = new QTemporaryDir();
        sSource = sDir->filePath("source.wav");
        // Two tones, different per side, so that channel order and position both show.
        writeWav(sSource, 44100, 2, 44100 * 2, [](int c, int64_t i) {
            return 0.5f * static_cast<float>(std::sin(2.0 * kPi * (c == 0 ? 440.0 : 660.0) * i / 44100.0));
        });
    }
    static void TearDownTestSuite() {
        // Deleting the QTemporaryDir also removes the source and the encoded clips from disk.
        delete sDir;
        sDir = nullptr;
    }
    static QTemporaryDir* sDir;
    static QString sSource;
};

QTemporaryDir* AudioFileDecodeTest::sDir = nullptr;
QString AudioFileDecodeTest::sSource;

// Reads blocks of 4000 frames per channel until one comes back short, which marks the end. For
// 88200 frames that is 22 full blocks and a last one of 200; a length that is an exact multiple of
// 4000 takes one more read that returns 0. Only the first got frames of a block are appended,
// since the rest is left over from the block before.
std::vector<std::vector<float>> decodeAll(AudioFile& file) {
    const uint32_t channels = file.dataFormat().channelsPerFrame;
    std::vector<std::vector<float>> out(channels);
    std::vector<std::vector<float>> chunk(channels, std::vector<float>(4000));
    std::vector<float*> pointers;
    for (auto& c : chunk)
        pointers.push_back(c.data());
    while (true) {
        uint32_t got = 0;
        EXPECT_EQ(file.readFrames(pointers.data(), 4000, got), 0);
        for (uint32_t c = 0; c < channels; ++c)
            out[c].insert(out[c].end(), chunk[c].begin(), chunk[c].begin() + got);
        if (got < 4000)
            break;
    }
    return out;
}

} // namespace

TEST_P(AudioFileDecodeTest, DecodesLikeFfmpegAndReportsItsLength) {
    const Format& format = GetParam();
    QString path = sSource;
    if (!format.codecArguments.isEmpty()) {
        // The format's name is part of the file name because AAC and ALAC share the extension m4a
        // and would otherwise reuse each other's clip.
        path = sDir->filePath(QString("clip-%1.%2").arg(format.name, format.extension));
        if (!QFile::exists(path))
            ASSERT_TRUE(runFfmpeg(QStringList{"-i", sSource} + format.codecArguments + QStringList{path}));
    }
    std::unique_ptr<AudioFile> file;
    ASSERT_EQ(AudioFile::open(path, file), 0);
    ASSERT_EQ(file->dataFormat().channelsPerFrame, 2u);
    EXPECT_EQ(file->dataFormat().sampleRate, 44100.0);

    const auto reference = ffmpegDecode(path, 2);
    ASSERT_FALSE(reference.empty());
    // The source's length, whatever padding the codec adds; ffmpeg's own decode may run on into the padding.
    EXPECT_NEAR(static_cast<double>(file->frameCount()), 88200.0, 1.0);
    // Allows the same one frame of difference as the frame count above, expressed in seconds, plus
    // a little for rounding.
    EXPECT_NEAR(file->durationInSeconds(), 2.0, 1.0 / 44100.0 + 1e-9);
    EXPECT_GE(reference[0].size() + 1, static_cast<size_t>(file->frameCount()));

    const auto decoded = decodeAll(*file);
    // The reported length must match what reading delivers exactly, even where the length itself
    // may be a frame off the source's.
    ASSERT_EQ(decoded[0].size(), static_cast<size_t>(file->frameCount()));
    float worst = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (size_t i = 0; i < decoded[c].size(); ++i)
            worst = std::max(worst, std::fabs(decoded[c][i] - reference[c][i]));
    EXPECT_LE(worst, format.tolerance);

    // From a frame in the middle: the same samples as the whole decode there.
    const int64_t from = 30011;
    // The whole decode left the file at its end, so this seeks backwards. Frame 30011 is a
    // multiple of neither 1152 nor 1024, the usual MP3 and AAC packet lengths, so the decoder has
    // to start at a packet boundary and drop frames up to the one asked for.
    ASSERT_EQ(file->seekToFrame(from), 0);
    std::vector<float> left(2000), right(2000);
    float* pointers[2] = {left.data(), right.data()};
    uint32_t got = 0;
    ASSERT_EQ(file->readFrames(pointers, 2000, got), 0);
    // Frames 30011 to 32010 lie well inside the clip, so a short read here would not be the end of
    // the file.
    ASSERT_EQ(got, 2000u);
    float seekWorst = 0.0f;
    for (int i = 0; i < 2000; ++i)
        seekWorst = std::max({seekWorst, std::fabs(left[i] - reference[0][from + i]),
                              std::fabs(right[i] - reference[1][from + i])});
    // Lossy decoders start from a different state after a seek; they converge within a fraction of a frame.
    EXPECT_LE(seekWorst, format.tolerance > 0 ? 1e-3f : 0.0f) << format.name;
}

INSTANTIATE_TEST_SUITE_P(
    Formats, AudioFileDecodeTest,
    ::testing::Values(Format{"wav", "wav", {}, 0.0f}, Format{"aiff", "aiff", {"-c:a", "pcm_s16be"}, 0.0f},
                      Format{"mp3", "mp3", {"-c:a", "libmp3lame", "-b:a", "192k"}, 1e-5f},
                      Format{"aac", "m4a", {"-c:a", "aac", "-b:a", "128k"}, 1e-5f},
                      Format{"alac", "m4a", {"-c:a", "alac"}, 0.0f},
                      Format{"flac", "flac", {"-c:a", "flac"}, 0.0f},
                      Format{"vorbis", "ogg", {"-c:a", "libvorbis", "-q:a", "4"}, 1e-5f}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AudioFileTest, ReadsTheInformationDictionaryAndRefusesWhatIsNotAudio) {
    QTemporaryDir dir;
    const QString wav = dir.filePath("plain.wav");
    writeWav(wav, 48000, 1, 4800, sine(1000, 48000, 0.5f));
    const QString tagged = dir.filePath("tagged.mp3");
    ASSERT_TRUE(runFfmpeg({"-i", wav, "-c:a", "libmp3lame", "-metadata", "title=Morning Show", "-metadata",
                           "artist=Ana Verde", "-metadata", "album=Jingles", "-metadata", "date=2009-05-01",
                           "-metadata", "genre=Radio", tagged}));
    std::unique_ptr<AudioFile> file;
    ASSERT_EQ(AudioFile::open(tagged, file), 0);
    const QVariantMap info = file->infoDictionary();
    EXPECT_EQ(info.value("title").toString(), "Morning Show");
    EXPECT_EQ(info.value("artist").toString(), "Ana Verde");
    EXPECT_EQ(info.value("album").toString(), "Jingles");
    // The tag written was the full date 2009-05-01; the dictionary gives only its year.
    EXPECT_EQ(info.value("year").toString(), "2009");
    EXPECT_EQ(info.value("genre").toString(), "Radio");
    EXPECT_TRUE(info.contains("approximate duration in seconds"));

    ASSERT_EQ(AudioFile::open(wav, file), 0);
    EXPECT_EQ(file->dataFormat().framesPerPacket, 1u);
    EXPECT_EQ(file->dataFormat().bitsPerChannel, 16u);
    // With one frame per packet, as in PCM, the packet count equals the 4800 frames written.
    EXPECT_EQ(file->packetCount(), 4800);

    // The name ends in .wav but the content is plain text, so an open that went by the extension
    // would accept it.
    const QString text = dir.filePath("notes.wav");
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("this is not a sound file at all, only words");
    f.close();
    EXPECT_NE(AudioFile::open(text, file), 0);
    // The pointer still held the WAV opened above, so a failed open must also clear what the
    // caller passed in.
    EXPECT_FALSE(file);
    EXPECT_EQ(AudioFile::open(dir.filePath("missing.wav"), file), platform::kAudioFileNotFoundError);
}

TEST(AudioFileTest, ReadsOnlyTheLocalFileItIsGiven) {
    QTemporaryDir dir;
    // A colon in the name is part of the name, not a protocol.
    const QString colon = dir.filePath("News: 9 o'clock.wav");
    writeWav(colon, 48000, 1, 4800, sine(1000, 48000, 0.5f));
    std::unique_ptr<AudioFile> file;
    EXPECT_EQ(AudioFile::open(colon, file), 0);

    // Lists and manifests that name other files or addresses are refused, even when what they name exists.
    const auto writeText = [&](const QString& name, const QByteArray& text) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        // QFile closes on leaving the lambda, which flushes the text to disk before the caller
        // opens the path.
        return f.fileName();
    };
    // The list carries a .wav name and points at the file that has just opened by itself, so the
    // refusal can come only from its being a list.
    const QString concat = writeText("list.wav", "ffconcat version 1.0\nfile '" + colon.toUtf8() + "'\n");
    EXPECT_EQ(AudioFile::open(concat, file), platform::kAudioFileUnsupportedFormatError);
    EXPECT_FALSE(file);
    const QString hls = writeText("show.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\n"
                                               "http://127.0.0.1:9/segment.aac\n#EXT-X-ENDLIST\n");
    EXPECT_FALSE(file);
    EXPECT_EQ(AudioFile::open(hls, file), platform::kAudioFileUnsupportedFormatError);
    // The colon in the name must not make a plain WAV count as a file that refers to others.
    EXPECT_FALSE(AudioFile::readsOtherSources(colon));
}
