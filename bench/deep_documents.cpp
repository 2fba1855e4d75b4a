// XML documents nested far deeper than any reader takes (200,000 and 2,000,000 arrays, 3 MB and 30 MB),
// handed to each reader of outside XML (the preferences file goes through the waveform file's reader). Each
// refuses them before anything as deep is built:
// - "peakAddsMB": how far the highest resident memory (VmHWM) rises above what the process held before
//   the first reading, the document itself already in memory (a file reader reads the file's bytes);
// - the time is that of one refusal.
// NestingCountAgainstLibplist: random documents drawn from every tag libplist reads (those of the
// nesting-count test, with other seeds), each scanned with a depth limit of `deepest` - 25 (the range's
// argument is `deepest`, the documents open up to that many levels) and built by libplist:
// - "documents": how many were compared; "short": those whose count fell short of libplist's tree (must be
// 0);
//   "inexact": those without repeated keys whose count differs from it (must be 0);
// - "deepestAccepted": the deepest tree libplist built of a document the scan let through, "refused" and
//   "unreadable" (by libplist) how many documents went each way.
#include "../tests/common/DamagedFiles.h"
#include "../tests/common/RandomPlistDocuments.h"
#include "../tests/common/ResidentMemory.h"

#include "clips/WaveformData.h"
#include "platform/KeyedUnarchiver.h"
#include "platform/PropertyList.h"
#include "platform/XmlPlistScan.h"
#include "playlist/ClipPasteboard.h"
#include "playlist/PlaylistDocument.h"
#include "playlist/PlaylistDurationReader.h"
#include "preset/PresetDocument.h"
#include "schedule/CPlaylistDatabase.h"

#include <QApplication>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <functional>

#include <malloc.h>

namespace {

using Reader = std::function<bool(const QByteArray& document, const QString& path)>;

void refuse(benchmark::State& state, const Reader& reader) {
    QTemporaryDir folder;
    const QByteArray document = damagedfiles::deepXml(int(state.range(0)));
    const QString path = folder.filePath(QStringLiteral("Deep.ombrelplaylist"));
    damagedfiles::writeFile(path, document);
    // Taken at the first reading, with the allocator's free memory given back: later ones reuse what
    // the first one left.
    malloc_trim(0);
    resetPeakResidentBytes();
    const qint64 before = residentBytes();
    bool refused = reader(document, path);
    const qint64 peakAdds = peakResidentBytes() - before;
    for (auto _ : state)
        refused = reader(document, path) && refused;
    state.counters["peakAddsMB"] = double(peakAdds) / double(1 << 20);
    state.counters["refused"] = refused ? 1 : 0;
}

void PropertyListRead(benchmark::State& state) {
    refuse(state, [](const QByteArray& document, const QString&) {
        return !platform::PropertyList::read(document).isValid();
    });
}
void PlaylistDocumentRead(benchmark::State& state) {
    refuse(state, [](const QByteArray& document, const QString&) {
        PlaylistDocument playlist;
        QString error;
        return !playlist.readFromData(document, PlaylistDocument::fileType(), &error);
    });
}
void PresetDocumentRead(benchmark::State& state) {
    refuse(state, [](const QByteArray& document, const QString&) {
        PresetDocument preset;
        QString error;
        return !preset.readFromData(document, PresetDocument::fileType(), &error);
    });
}
void ClipPasteboardRead(benchmark::State& state) {
    refuse(state, [](const QByteArray& document, const QString&) {
        QMimeData data;
        data.setData(ClipPasteboard::clipMimeType(), document);
        return !ClipPasteboard::clips(&data);
    });
}
void KeyedArchiveRead(benchmark::State& state) {
    refuse(state, [](const QByteArray& document, const QString&) {
        return !platform::KeyedUnarchiver::unarchivedObjectWithData(document).isValid();
    });
}
void WaveformFileRead(benchmark::State& state) {
    refuse(state, [](const QByteArray&, const QString& path) {
        return !WaveformData::waveFormDataWithContentsOfFile(path);
    });
}
void DurationCacheFileRead(benchmark::State& state) {
    refuse(state, [](const QByteArray&, const QString& path) {
        return CPlaylistDatabase(path, [](const QString&, int*, const PlaylistMeasurement*) { return 0.0; })
            .knownPlaylists()
            .isEmpty();
    });
}
void ScheduledPlaylistMeasure(benchmark::State& state) {
    refuse(state, [](const QByteArray&, const QString& path) {
        return PlaylistDurationReader::durationOfPlaylistFile(path, nullptr) == 0.0;
    });
}
void NestingCountAgainstLibplist(benchmark::State& state) {
    const int deepest = int(state.range(0));
    const int limit = deepest - 25;
    const auto documents = qint64(state.range(1));
    randomplist::Generator generator(uint32_t(deepest) * 7919u + 1u, deepest);
    qint64 compared = 0, shortCounts = 0, inexact = 0, refused = 0, unreadable = 0;
    int deepestAccepted = 0;
    for (auto _ : state) {
        for (qint64 i = 0; i < documents; ++i) {
            const randomplist::Document document = generator.next();
            const int built = randomplist::libplistContainerDepth(document.xml);
            const platform::XmlPlistScan::Result scan = platform::XmlPlistScan::scan(document.xml, limit);
            ++compared;
            if (built == 0) {
                ++unreadable;
                continue;
            }
            if (scan.depth < std::min(built, limit + 1))
                ++shortCounts;
            if (!document.mayRepeatKeys && scan.depth != std::min(built, limit + 1))
                ++inexact;
            if (scan.verdict == platform::XmlPlistScan::Verdict::Readable)
                deepestAccepted = std::max(deepestAccepted, built);
            else
                ++refused;
        }
    }
    state.counters["documents"] = double(compared);
    state.counters["short"] = double(shortCounts);
    state.counters["inexact"] = double(inexact);
    state.counters["deepestAccepted"] = deepestAccepted;
    state.counters["limit"] = limit;
    state.counters["refused"] = double(refused);
    state.counters["unreadable"] = double(unreadable);
}
} // namespace

BENCHMARK(NestingCountAgainstLibplist)
    ->Args({537, 20000})
    ->Args({75, 2000000})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK(PropertyListRead)->Arg(200000)->Arg(2000000)->Unit(benchmark::kMillisecond);
BENCHMARK(PlaylistDocumentRead)->Arg(200000)->Arg(2000000)->Unit(benchmark::kMillisecond);
BENCHMARK(PresetDocumentRead)->Arg(200000)->Arg(2000000)->Unit(benchmark::kMillisecond);
BENCHMARK(ClipPasteboardRead)->Arg(200000)->Arg(2000000)->Unit(benchmark::kMillisecond);
BENCHMARK(KeyedArchiveRead)->Arg(200000)->Arg(2000000)->Unit(benchmark::kMillisecond);
BENCHMARK(WaveformFileRead)->Arg(200000)->Arg(2000000)->Unit(benchmark::kMillisecond);
BENCHMARK(DurationCacheFileRead)->Arg(200000)->Arg(2000000)->Unit(benchmark::kMillisecond);
BENCHMARK(ScheduledPlaylistMeasure)->Arg(200000)->Arg(2000000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
