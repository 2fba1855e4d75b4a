#include "common/DamagedFiles.h"
#include "common/ResidentMemory.h"
#include "fuzz/PlistShapes.h"

#include "clips/WaveformBuilder.h"
#include "clips/WaveformData.h"

#include "platform/PropertyList.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace {

// Interleaved test signal: each channel a sine of its own frequency and amplitude.
std::vector<float> sine(double seconds, double rate, int channels, double amplitude = 0.8) {
    const auto frames = static_cast<size_t>(std::llround(seconds * rate));
    std::vector<float> samples(frames * static_cast<size_t>(channels));
    for (size_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            samples[f * channels + c] = static_cast<float>(
                amplitude / (c + 1) * std::sin(2 * std::numbers::pi * 440.0 * (c + 1) * f / rate));
    return samples;
}

WaveformDataPtr build(const std::vector<float>& samples, int channels, double rate, double duration,
                      int64_t bufferFrames, double* assetDuration = nullptr) {
    WaveformBuilder builder(duration);
    const auto frames = static_cast<int64_t>(samples.size()) / channels;
    for (int64_t at = 0; at < frames; at += bufferFrames)
        builder.appendInterleaved(samples.data() + at * channels, std::min(bufferFrames, frames - at),
                                  channels, rate);
    return builder.finish(assetDuration);
}

} // namespace

TEST(WaveformBuilder, HundredPointsASecondWithTheLastOneDropped) {
    // A constant level: every point is exactly that level, wherever the spans are cut.
    double assetDuration = 10.0;
    const WaveformDataPtr level =
        build(std::vector<float>(441000 * 2, 0.5f), 2, 44100, 10.0, 1152, &assetDuration);
    EXPECT_EQ(level->pointsCount(), 999u);
    EXPECT_DOUBLE_EQ(level->durationInSeconds(), 9.99);
    EXPECT_DOUBLE_EQ(assetDuration, 9.99);
    for (uint64_t i = 0; i < level->pointsCount(); ++i)
        ASSERT_EQ(level->pointValueAtIndex(i), 0.5f) << i;
    // 1000 points came; the thousandth counts in the sum but is not kept.
    EXPECT_DOUBLE_EQ(level->averageAudioLevel(), (1.0 + 1000 * 0.5) / 998.0);

    // Peaks of a sine over the first 441 values of each span; the decoder's buffer size does not matter.
    const std::vector<float> samples = sine(10.0, 44100, 2);
    const WaveformDataPtr waveform = build(samples, 2, 44100, 10.0, 1152);
    int full = 0;
    for (uint64_t i = 0; i < waveform->pointsCount(); ++i) {
        ASSERT_LE(waveform->pointValueAtIndex(i), 0.8f);
        full += waveform->pointValueAtIndex(i) > 0.79f;
    }
    EXPECT_GT(full, 900);
    for (int64_t frames : {1, 333, 4096, 10000, 441000}) {
        const WaveformDataPtr other = build(samples, 2, 44100, 10.0, frames);
        ASSERT_EQ(other->pointsCount(), waveform->pointsCount()) << frames;
        EXPECT_EQ(other->dictionary(), waveform->dictionary()) << frames;
    }
}

TEST(WaveformBuilder, RatesChannelsAndSilence) {
    // 22.05 kHz: 220 values a point make slightly more than 100 points a second; the extra ones are
    // dropped and the count stays at the duration's.
    double assetDuration = 10.0;
    const WaveformDataPtr low = build(sine(10.0, 22050, 1), 1, 22050, 10.0, 4096, &assetDuration);
    EXPECT_EQ(low->pointsCount(), 1000u);
    EXPECT_DOUBLE_EQ(low->durationInSeconds(), 10.0);
    EXPECT_DOUBLE_EQ(assetDuration, 10.0);

    // Silence: every point 0, the level 1 / (k - 2).
    const WaveformDataPtr silent = build(std::vector<float>(2 * 48000 * 2, 0.0f), 2, 48000, 2.0, 4096);
    EXPECT_EQ(silent->pointsCount(), 199u);
    EXPECT_EQ(WaveformData::maxValueInArray(silent->points(), 199), 0.0f);
    EXPECT_DOUBLE_EQ(silent->averageAudioLevel(), 1.0 / 198.0);

    // Negative half-waves do not count.
    const WaveformDataPtr negative = build(std::vector<float>(48000, -0.7f), 1, 48000, 1.0, 4096);
    EXPECT_EQ(negative->pointValueAtIndex(10), 0.0f);

    // Too few points: no level rather than a division by zero.
    for (int frames : {0, 100, 480, 960}) { // k = 0, 1, 1, 2
        const WaveformDataPtr tiny =
            build(std::vector<float>(static_cast<size_t>(frames), 0.5f), 1, 48000, 1.0, 4096);
        EXPECT_EQ(tiny->averageAudioLevel(), 0.0) << frames;
        EXPECT_TRUE(std::isfinite(tiny->averageAudioLevel()));
    }

    // Buffers without channels or below 100 Hz are skipped, not looped over for ever.
    WaveformBuilder builder(1.0);
    const std::vector<float> some(4096, 0.5f);
    builder.appendInterleaved(some.data(), 4096, 0, 48000);
    builder.appendInterleaved(some.data(), 4096, 1, 50);
    const WaveformDataPtr skipped = builder.finish();
    EXPECT_EQ(skipped->pointsCount(), 100u);
    EXPECT_EQ(skipped->pointValueAtIndex(0), 0.0f);
}

TEST(WaveformBuilder, PlanarInputMatchesInterleaved) {
    for (int channels : {1, 2, 3}) {
        const std::vector<float> samples = sine(2.0, 44100, channels);
        const auto frames = static_cast<int64_t>(samples.size()) / channels;
        std::vector<std::vector<float>> planes(static_cast<size_t>(channels));
        for (size_t i = 0; i < samples.size(); ++i)
            planes[i % channels].push_back(samples[i]);
        // Whole chunks (read where they lie) and odd sizes (interleaved first) alike.
        for (int64_t bufferFrames : {int64_t(4096), int64_t(8192), int64_t(1000), frames}) {
            WaveformBuilder builder(2.0);
            for (int64_t at = 0; at < frames; at += bufferFrames) {
                std::vector<const float*> pointers;
                for (const auto& plane : planes)
                    pointers.push_back(plane.data() + at);
                builder.appendPlanar(pointers.data(), std::min(bufferFrames, frames - at), channels, 44100);
            }
            EXPECT_EQ(builder.finish()->dictionary(),
                      build(samples, channels, 44100, 2.0, 4096)->dictionary())
                << channels << " channels, buffers of " << bufferFrames;
        }
    }
}

TEST(WaveformData, PointsSpansAndCount) {
    WaveformData waveform(10, 1.0); // 10 points a second
    EXPECT_EQ(waveform.averageAudioLevel(), 1.0);
    const float values[10] = {0.1f, 0.5f, 0.3f, 0.9f, 0.2f, 0.0f, 0.4f, 0.6f, 0.7f, 0.8f};
    for (uint64_t i = 0; i < 10; ++i)
        waveform.setPointValue(values[i], i);
    waveform.setPointValue(5.0f, 10);
    EXPECT_EQ(waveform.pointValueAtIndex(10), 0.0f);

    const struct {
        double from, to;
        float peak;
    } spans[] = {
        {0.0, 0.05, 0.1f}, {0.0, 0.1, 0.1f},  {0.0, 0.25, 0.5f},         {0.1, 0.45, 0.9f},
        {0.4, 0.6, 0.2f},  {0.5, 0.3, 0.0f},  {0.0, 0.99, 0.9f},         {0.0, 1.0, 0.0f},
        {0.95, 2.0, 0.0f}, {-0.1, 0.5, 0.0f}, {std::nan(""), 0.5, 0.0f},
    };
    for (const auto& s : spans)
        EXPECT_EQ(waveform.pointValueFromPositionInSeconds(s.from, s.to), s.peak) << s.from << "-" << s.to;
    WaveformData noDuration(10, 0.0);
    EXPECT_EQ(noDuration.pointValueFromPositionInSeconds(0, 0.5), 0.0f);

    waveform.setPointsCount(20);
    EXPECT_EQ(waveform.pointsCount(), 10u);
    waveform.setPointsCount(4);
    EXPECT_EQ(waveform.pointsCount(), 4u);
    EXPECT_EQ(waveform.pointValueAtIndex(5), 0.0f);

    waveform.setAverageAudioLevel(0.3);
    const WaveformDataPtr copy = waveform.copy();
    EXPECT_EQ(copy->pointsCount(), 4u);
    EXPECT_EQ(copy->pointValueAtIndex(3), 0.9f);
    EXPECT_EQ(copy->averageAudioLevel(), 1.0);

    const float mixed[3] = {0.2f, -0.9f, 0.5f};
    EXPECT_EQ(WaveformData::maxValueInArray(mixed, 3), 0.9f);
    EXPECT_EQ(WaveformData::maxValueInArray(mixed, 0), 0.0f);
}

TEST(WaveformData, FileRoundTripAndDamagedFiles) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ABCD-EF12-GH34-IJ56-KL78-0000.wfd"));
    WaveformData waveform(3, 0.03);
    waveform.setPointValue(0.25f, 0);
    waveform.setPointValue(1.0f, 1);
    waveform.setPointValue(0.5f, 2);
    // 1 and the points with two silent ones past them, over two fewer than the five produced.
    waveform.setAverageAudioLevel(2.75 / 3);
    ASSERT_TRUE(waveform.writeToFileAtPath(path, true));

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray xml = file.readAll();
    EXPECT_TRUE(xml.startsWith("<?xml"));
    EXPECT_TRUE(xml.contains("<integer>3</integer>"));
    // Little-endian float32 points: 0.25 = 00 00 80 3E.
    const QVariantMap stored = platform::PropertyList::read(xml).toMap();
    EXPECT_EQ(stored.value("points").toByteArray().toHex(), "0000803e0000803f0000003f");
    EXPECT_EQ(stored.value("durationInSeconds").typeId(), QMetaType::Double);

    const WaveformDataPtr back = WaveformData::waveFormDataWithContentsOfFile(path);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->dictionary(), waveform.dictionary());
    EXPECT_EQ(back->averageAudioLevel(), 2.75 / 3);
    // The in-memory reader leaves the level alone.
    EXPECT_EQ(WaveformData::waveFormDataWithDictionary(stored)->averageAudioLevel(), 1.0);

    const auto writeValue = [&](const QVariant& value) {
        const QString damaged = dir.filePath(QStringLiteral("damaged.wfd"));
        platform::PropertyList::writeFile(damaged, value);
        return WaveformData::waveFormDataWithContentsOfFile(damaged);
    };
    EXPECT_FALSE(WaveformData::waveFormDataWithContentsOfFile(dir.filePath(QStringLiteral("missing.wfd"))));
    EXPECT_FALSE(writeValue(QVariantList{1, 2}));
    {
        QFile torn(dir.filePath(QStringLiteral("torn.wfd")));
        ASSERT_TRUE(torn.open(QIODevice::WriteOnly));
        torn.write(xml.left(xml.size() / 2));
    }
    EXPECT_FALSE(WaveformData::waveFormDataWithContentsOfFile(dir.filePath(QStringLiteral("torn.wfd"))));

    // A stored count never reads or allocates beyond the points its data holds.
    QVariantMap lying = stored;
    lying["pointsCount"] = qint64(1) << 40;
    EXPECT_FALSE(writeValue(lying));
    lying["pointsCount"] = qint64(-5);
    EXPECT_FALSE(writeValue(lying)) << "a count below zero is no count";
    lying["pointsCount"] = qint64(2);
    lying["averageAudioLevel"] = WaveformData::HighestAverageAudioLevel; // what the two points give
    const WaveformDataPtr counted = writeValue(lying);
    ASSERT_TRUE(counted);
    EXPECT_EQ(counted->pointsCount(), 2u) << "points beyond the count are not read";
    lying["points"] = QStringLiteral("not data");
    lying["pointsCount"] = qint64(3);
    EXPECT_FALSE(writeValue(lying));
}

// Waveform files with every number in turn NaN, infinite or huge, points that are not numbers, and random
// damage: a waveform reads with finite values or not at all, and the file stays as it was.
TEST(WaveformData, OddNumbersAndDamagedFilesReadFiniteOrNotAtAll) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ABCD-EF12-GH34-IJ56-KL78-0000.wfd"));
    WaveformData waveform(4, 0.04);
    waveform.setPointValue(0.5f, 0);
    waveform.setPointValue(std::numeric_limits<float>::quiet_NaN(), 1);
    waveform.setPointValue(std::numeric_limits<float>::infinity(), 2);
    waveform.setAverageAudioLevel(0.5);
    ASSERT_TRUE(waveform.writeToFileAtPath(path, true));
    const QByteArray good = damagedfiles::fileContents(path);
    QList<QByteArray> variants{good};
    variants += damagedfiles::withOddNumbers(good);
    variants += damagedfiles::corruptions(good, 2000);
    for (const QByteArray& bytes : variants) {
        ASSERT_TRUE(damagedfiles::writeFile(path, bytes));
        if (const WaveformDataPtr read = WaveformData::waveFormDataWithContentsOfFile(path)) {
            EXPECT_TRUE(std::isfinite(read->durationInSeconds()) && std::isfinite(read->averageAudioLevel()));
            for (uint64_t i = 0; i < read->pointsCount(); ++i)
                ASSERT_TRUE(std::isfinite(read->points()[i])) << bytes.toStdString();
        }
        ASSERT_EQ(damagedfiles::fileContents(path), bytes);
    }
}

// A waveform file of 500 points (5 s, each at half scale) with each number in turn beyond what it can be: a
// count that is no count or more than the data holds, a duration that is no length of time or not what the
// points cover, an average level that no analysis of those points gives (outside 0 to 1, or far from the
// points' own); or the file larger than any waveform. Such a file reads as missing (the clip is analysed
// again); numbers a waveform can have still read.
TEST(WaveformData, AFileWhoseNumbersAreOutOfBoundsReadsAsMissing) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ABCD-EF12-GH34-IJ56-KL78-0000.wfd"));
    WaveformData halfScale(500, 5.0);
    for (uint64_t i = 0; i < 500; ++i)
        halfScale.setPointValue(0.5f, i);
    // As the analysis sums it: 1 and the 501 points it produced, over 499.
    halfScale.setAverageAudioLevel((1.0 + 501 * 0.5) / 499);
    const QVariantMap good = halfScale.dictionary();
    const auto with = [&](const char* key, const QVariant& value) {
        QVariantMap changed = good;
        changed.insert(QString::fromLatin1(key), value);
        return changed;
    };
    const struct {
        const char* name;
        QVariantMap file;
        bool reads;
    } cases[] = {
        {"as written", good, true},
        {"a point's rounding either way", with("durationInSeconds", 4.99), true},
        {"a point's rounding the other way", with("durationInSeconds", 5.01), true},
        {"a count beyond the data", with("pointsCount", qint64(1000)), false},
        {"half of the points held", with("points", good.value("points").toByteArray().left(250 * 4)), false},
        {"one point short", with("points", good.value("points").toByteArray().chopped(4)), false},
        {"duration 2.5 s for 5 s of points", with("durationInSeconds", 2.5), false},
        {"count 9.2e17 with 9e15 s",
         [&] {
             QVariantMap file = with("pointsCount", qint64(920000000000000000));
             file.insert(QStringLiteral("durationInSeconds"), 9e15);
             return file;
         }(),
         false},
        {"duration 1e300", with("durationInSeconds", 1e300), false},
        {"duration 9e15", with("durationInSeconds", 9e15), false},
        {"duration 6 s for 5 s of points", with("durationInSeconds", 6.0), false},
        {"duration below zero", with("durationInSeconds", -5.0), false},
        {"duration not a number", with("durationInSeconds", std::nan("")), false},
        {"duration infinite", with("durationInSeconds", HUGE_VAL), false},
        {"duration a string", with("durationInSeconds", QStringLiteral("5")), false},
        {"count below zero", with("pointsCount", qint64(-500)), false},
        {"count 1e300", with("pointsCount", 1e300), false},
        {"count a string", with("pointsCount", QStringLiteral("500")), false},
        {"average with the length rounded a point down", with("averageAudioLevel", (1.0 + 500 * 0.5) / 500),
         true},
        {"average 0.5, a point short of what the points give", with("averageAudioLevel", 0.5), false},
        {"average of the points with as much audio again, silent", with("averageAudioLevel", 0.26), false},
        {"average of the points with as much audio again, loud", with("averageAudioLevel", 0.74), false},
        {"as much audio again produced, silent",
         [&] {
             QVariantMap file = with("averageAudioLevel", (1.0 + 500 * 0.5) / 998);
             file.insert(QStringLiteral("producedPointsCount"), qint64(1000));
             return file;
         }(),
         true},
        {"as much audio again produced, loud",
         [&] {
             QVariantMap file = with("averageAudioLevel", 0.74);
             file.insert(QStringLiteral("producedPointsCount"), qint64(1000));
             return file;
         }(),
         true},
        {"fewer points produced than stored", with("producedPointsCount", qint64(400)), false},
        {"points produced a string", with("producedPointsCount", QStringLiteral("501")), false},
        {"average 1e300 (silence under auto gain)", with("averageAudioLevel", 1e300), false},
        {"average 5.0 (-23.6 dB)", with("averageAudioLevel", 5.0), false},
        {"average -1 (+6 dB)", with("averageAudioLevel", -1.0), false},
        {"average 1.0, which a clip takes for none", with("averageAudioLevel", 1.0), false},
        {"average 0.05 of half-scale points (+6 dB)", with("averageAudioLevel", 0.05), false},
        {"average 0.95 of half-scale points", with("averageAudioLevel", 0.95), false},
        {"average 0 of points that are not silent", with("averageAudioLevel", 0.0), false},
        {"average not a number", with("averageAudioLevel", std::nan("")), false},
        {"average infinite", with("averageAudioLevel", HUGE_VAL), false},
        {"average a string", with("averageAudioLevel", QStringLiteral("0.5")), false},
        {"no average",
         [&] {
             QVariantMap file = good;
             file.remove(QStringLiteral("averageAudioLevel"));
             return file;
         }(),
         false},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(platform::PropertyList::writeFile(path, c.file));
        const WaveformDataPtr read = WaveformData::waveFormDataWithContentsOfFile(path);
        EXPECT_EQ(read != nullptr, c.reads) << c.name;
        if (read)
            EXPECT_LE(read->durationInSeconds(), 10.0) << c.name;
    }
    // A file larger than any waveform (sparse: nothing is written) is not read.
    ASSERT_TRUE(platform::PropertyList::writeFile(path, good));
    ASSERT_TRUE(QFile::resize(path, WaveformData::MaximumFileBytes + 1));
    EXPECT_FALSE(WaveformData::waveFormDataWithContentsOfFile(path))
        << "a file beyond the size of any waveform";
}

// Whatever the analysis met (audio as long as the file says, shorter, longer, none, durations between two
// points), the waveform file it writes states a count and a duration that read back.
TEST(WaveformData, EveryWaveformTheAnalysisWritesReadsBack) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ABCD-EF12-GH34-IJ56-KL78-0000.wfd"));
    for (const double duration : {0.0, 0.004, 0.01, 0.0199, 1.234567, 4.99, 5.0, 7.777777, 123.456789})
        for (const double audio : {duration, duration * 0.5, duration + 0.5, 0.0}) {
            SCOPED_TRACE(std::to_string(duration) + " s stated, " + std::to_string(audio) + " s of audio");
            const WaveformDataPtr waveform = build(sine(audio, 44100, 2), 2, 44100, duration, 4096);
            ASSERT_TRUE(waveform->writeToFileAtPath(path, true));
            const WaveformDataPtr back = WaveformData::waveFormDataWithContentsOfFile(path);
            ASSERT_TRUE(back);
            EXPECT_EQ(back->dictionary(), waveform->dictionary());
        }
}

// A waveform is one dictionary of the points' data and three numbers. Files that are valid lists but hold
// what no waveform holds are refused before they are built: the four keys of a 5 s clip beside a key naming
// one Boolean 8 M times with 1-byte references and unnamed bytes between them (built, some 20 times its
// size), a dictionary nested in one, and a dictionary of more keys than a waveform has.
TEST(WaveformData, AFileHoldingWhatNoWaveformHoldsIsRefusedBeforeItIsBuilt) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ABCD-EF12-GH34-IJ56-KL78-0000.wfd"));
    QVariantMap plain{{"points", QByteArray(500 * 4, '\0')},
                      {"pointsCount", qint64(500)},
                      {"durationInSeconds", 5.0},
                      {"averageAudioLevel", 0.0}};
    QVariantMap nested = plain;
    nested.insert(QStringLiteral("extra"), QVariantMap{{"a", 1}});
    QVariantMap manyKeys = plain;
    for (int i = 0; i < 100; ++i)
        manyKeys.insert(QStringLiteral("k%1").arg(i), i);
    const struct {
        const char* name;
        QByteArray bytes;
        bool reads;
    } cases[] = {
        {"plain, XML", platform::PropertyList::write(plain), true},
        {"plain, binary", platform::PropertyList::write(plain, platform::PropertyList::Format::Binary), true},
        {"one Boolean named 8 M times", plistshapes::sharedEntries(plistshapes::Kind::Waveform, 8'000'000, 2),
         false},
        {"a dictionary inside, XML", platform::PropertyList::write(nested), false},
        {"a dictionary inside, binary",
         platform::PropertyList::write(nested, platform::PropertyList::Format::Binary), false},
        {"100 more keys, binary",
         platform::PropertyList::write(manyKeys, platform::PropertyList::Format::Binary), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(damagedfiles::writeFile(path, c.bytes));
        resetPeakResidentBytes();
        const qint64 before = residentBytes();
        QElapsedTimer clock;
        clock.start();
        const WaveformDataPtr read = WaveformData::waveFormDataWithContentsOfFile(path);
        const qint64 elapsed = clock.elapsed();
        const qint64 grown = peakResidentBytes() - before;
        std::printf("[          ] %s: %lld bytes, %lld ms, peak +%lld MB\n", c.name,
                    static_cast<long long>(c.bytes.size()), static_cast<long long>(elapsed),
                    static_cast<long long>(grown >> 20));
        EXPECT_EQ(read != nullptr, c.reads);
        // The file itself as it is read (a sanitizer keeps what it freed a while), and little more.
        EXPECT_LT(grown, 3 * c.bytes.size() + (qint64(16) << 20));
    }
}
