#include "CostOracle.h"
#include "PlistShapes.h"
#include "Readers.h"

#include "clips/WaveformData.h"
#include "platform/KeyedArchiver.h"
#include "platform/PropertyList.h"
#include "playlist/ClipPasteboard.h"
#include "playlist/PlaylistFile.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QMimeData>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// The slower builds (the sanitizers' run) are the ones the limits are set for; this one reads faster.
double slowdown() {
    if (qEnvironmentVariableIsSet("OMBREL_COST_SLOWDOWN"))
        return qEnvironmentVariable("OMBREL_COST_SLOWDOWN").toDouble();
#if defined(__SANITIZE_ADDRESS__)
    // An unoptimised sanitizer build is some times slower than the targets' own: costs that grow faster
    // than the input still pass any such factor.
    return 3.0;
#else
    return 1.0;
#endif
}

} // namespace

// Every input the fuzz targets were given to start from or found, and the files that once took a reader
// far beyond its share (a text of entities, bytes named by many indices, one class named by every object),
// read again by the reader they belong to: within its share of time and memory, judged as the targets
// judge it, and read consistently. A target without a corpus is a fault of its own.
TEST(FuzzCorpus, EveryFindReadsWithinItsShare) {
    fuzzreaders::prepare();
    ASSERT_TRUE(costoracle::countsAllocations() || qEnvironmentVariableIsSet("OMBREL_NO_ALLOCATION_COUNT"))
        << "this build counts no allocations";
    int inputs = 0;
    for (const fuzzreaders::Reader& reader : fuzzreaders::readers()) {
        const QDir folder(QStringLiteral(OMBREL_FUZZ_CORPUS "/") + reader.name);
        const QStringList names = folder.entryList(QDir::Files, QDir::Name);
        EXPECT_FALSE(names.isEmpty()) << reader.name << " has no corpus";
        for (const QString& name : names) {
            QFile file(folder.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
            const QByteArray input = file.readAll();
            const std::string what = std::string(reader.name) + "/" + name.toStdString();
            EXPECT_EQ(costoracle::overShare([&] { reader.read(input); }, size_t(input.size()),
                                            fuzzreaders::limitsFor(reader, input), slowdown()),
                      "")
                << what;
            EXPECT_EQ(fuzzreaders::consistencyFailure(reader, input), "") << what;
            ++inputs;
        }
    }
    std::printf("[          ] %d inputs replayed\n", inputs);
}

namespace {

// Clips as a station's documents hold them: each its own file, names and IDs.
QList<SoundClipPtr> distinctClips(int count) {
    QList<SoundClipPtr> clips;
    for (int i = 0; i < count; ++i) {
        auto clip = std::make_shared<SoundClip>();
        const QString name = QStringLiteral("Track %1 of the morning show").arg(i);
        clip->setMediaFilePath(QStringLiteral("/home/studio/Music/Album %1/%2.mp3").arg(i / 12).arg(name));
        clip->setDisplayName(name);
        clip->setTitle(name);
        clip->setArtist(QStringLiteral("Artist %1").arg(i % 40));
        clip->setAlbum(QStringLiteral("Album %1").arg(i / 12));
        clip->setMediaItemUniqueID(
            QStringLiteral("ABCD-EF12-GH34-IJ56-%1-0000").arg(i, 4, 10, QLatin1Char('0')));
        clip->setMediaDurationInSeconds(180.0 + i);
        clip->setAverageAudioLevel(0.2);
        clip->setIsComplete(true);
        clips.append(clip);
    }
    return clips;
}

QByteArray playlistOf(const QList<SoundClipPtr>& clips) {
    PlaylistFile file;
    for (const SoundClipPtr& clip : clips)
        file.clips.append(clip->dictionary());
    return platform::PropertyList::write(file.toPropertyList());
}

QByteArray presetOf(const QList<SoundClipPtr>& clips) {
    QVariantList entries;
    for (int i = 0; i < clips.size(); ++i) {
        QVariantMap entry = clips[i]->dictionary();
        entry.insert(QStringLiteral("matrixIndex"), qint64(i / 24 % 12));
        entry.insert(QStringLiteral("soundClipIndex"), qint64(i % 24));
        entries.append(entry);
    }
    return platform::PropertyList::write(QVariantMap{{QStringLiteral("soundClips"), entries}});
}

// An hour of audio's waveform, as the analysis writes it.
QByteArray hourWaveform(platform::PropertyList::Format format) {
    WaveformData waveform(360'000, 3600.0);
    double sum = 1.0;
    for (uint64_t i = 0; i < waveform.pointsCount(); ++i) {
        waveform.setPointValue(float(i % 100) / 100.0f, i);
        sum += waveform.pointValueAtIndex(i);
    }
    waveform.setAverageAudioLevel(sum / double(waveform.pointsCount() - 1));
    return platform::PropertyList::write(waveform.dictionary(), format);
}

// The library as the database writes it.
QByteArray libraryOf(const QList<SoundClipPtr>& clips) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    platform::KeyedArchiver::DictionaryArchive archive(&buffer);
    std::map<QString, SoundClipPtr> sorted;
    for (const SoundClipPtr& clip : clips)
        sorted.emplace(clip->mediaItemUniqueID(), clip);
    for (const auto& [mediaItemID, clip] : sorted)
        archive.add(mediaItemID, clip->encodedObject());
    archive.finishWriting();
    return buffer.data();
}

QByteArray clipDataOf(const QList<SoundClipPtr>& clips) {
    const std::unique_ptr<QMimeData> data(
        ClipPasteboard::mimeDataForClips(clips, QStringLiteral("playlist")));
    return data->data(ClipPasteboard::clipMimeType());
}

} // namespace

// The documents the program writes, opened whole (the list and the clips it names) as the targets open them:
// each within the share its kind's target allows, which is set from these with a little room, so that a
// document that builds more than a real one of its size is a find. And the ones that name one clip many
// times (a playlist, a preset and clip data naming one dictionary 3 M times, padded; 250,000 times unpadded)
// are refused before their clips are built, within their share too.
TEST(FuzzCorpus, RealDocumentsOpenWithinTheirKindsShareAndSharedOnesAreRefused) {
    fuzzreaders::prepare();
    if (!costoracle::countsAllocations())
        GTEST_SKIP() << "this build counts no allocations";
    const QList<SoundClipPtr> station = distinctClips(2000);
    QList<SoundClipPtr> oneJingle;
    for (int i = 0; i < 2000; ++i)
        oneJingle.append(station.first());
    const struct {
        const char* reader;
        const char* name;
        QByteArray bytes;
    } documents[] = {
        {"playlist", "a playlist of 2,000 clips", playlistOf(station)},
        {"playlist", "a playlist of one clip 2,000 times", playlistOf(oneJingle)},
        {"preset", "a preset of every button", presetOf(station.mid(0, 288))},
        {"clip_data", "2,000 rows copied", clipDataOf(station)},
        {"clip_data", "one row copied 2,000 times", clipDataOf(oneJingle)},
        {"waveform", "an hour's waveform", hourWaveform(platform::PropertyList::Format::XML)},
        {"waveform", "an hour's waveform, binary", hourWaveform(platform::PropertyList::Format::Binary)},
        {"clip_database", "a library of 2,000 clips", libraryOf(station)},
        {"playlist", "one clip named 250,000 times",
         plistshapes::sharedEntries(plistshapes::Kind::Playlist, 250'000)},
        {"preset", "one button named 250,000 times",
         plistshapes::sharedEntries(plistshapes::Kind::Preset, 250'000)},
        {"clip_data", "one row named 250,000 times",
         plistshapes::sharedEntries(plistshapes::Kind::ClipData, 250'000)},
    };
    for (const auto& document : documents) {
        const fuzzreaders::Reader* reader = fuzzreaders::readerNamed(document.reader);
        ASSERT_TRUE(reader);
        costoracle::Cost cost;
        const std::string over =
            costoracle::overShare([&] { reader->read(document.bytes); }, size_t(document.bytes.size()),
                                  fuzzreaders::limitsFor(*reader, document.bytes), slowdown(), &cost);
        std::printf("[          ] %s: %lld bytes, built %.1f bytes a byte, %.3f s\n", document.name,
                    static_cast<long long>(document.bytes.size()),
                    double(cost.peakBytes) / double(document.bytes.size()), cost.cpuSeconds);
        EXPECT_EQ(over, "") << document.name;
    }
}

// The honest twins of the shapes the targets make: documents as other tools write them (binary with equal
// scalars shared, XML indented or on one line; entries that name only their file, one file for all, a few
// fields alike), up to the largest ordinary ones, each opened whole within its reader's share: the shapes the
// honest targets started from or found, the most entries in every form with a file of their own and one for
// all, and some from a seed.
TEST(FuzzCorpus, HonestDocumentsOpenWholeWithinTheirShare) {
    fuzzreaders::prepare();
    using plistshapes::HonestShape;
    int documents = 0;
    for (const fuzzreaders::HonestReader& honest : fuzzreaders::honestReaders()) {
        const auto check = [&](const HonestShape& shape, const std::string& what) {
            EXPECT_EQ(fuzzreaders::honestFailure(honest, shape, slowdown()), "")
                << honest.name << ": " << what;
            ++documents;
        };
        const QDir folder(QStringLiteral(OMBREL_FUZZ_CORPUS "/") + honest.name);
        const QStringList names = folder.entryList(QDir::Files, QDir::Name);
        EXPECT_FALSE(names.isEmpty()) << honest.name << " has no corpus";
        for (const QString& name : names) {
            QFile file(folder.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
            check(HonestShape::from(file.readAll(), honest.kind), name.toStdString());
        }
        const int most =
            honest.kind == plistshapes::Kind::Preset ? HonestShape::Buttons : HonestShape::MostRows;
        for (const HonestShape::Form form :
             {HonestShape::Form::Binary, HonestShape::Form::IndentedXml, HonestShape::Form::CompactXml})
            for (const int paths : {0, 1}) {
                HonestShape shape;
                shape.form = form;
                shape.entries = most;
                shape.paths = paths;
                check(shape, "the most entries");
            }
        std::minstd_rand random(69);
        for (int i = 0; i < 24; ++i) {
            QByteArray choices(16, '\0');
            for (char& choice : choices)
                choice = char(random());
            check(HonestShape::from(choices, honest.kind), "seeded " + std::to_string(i));
        }
    }
    std::printf("[          ] %d honest documents opened\n", documents);
}
