// Opening, saving and showing a playlist of 2,000 clips.
#include "WindowBenchmarkMain.h"
#include "clips/SoundClip.h"
#include "core/UserDefaults.h"
#include "platform/PropertyList.h"
#include "playlist/PlaylistDocument.h"
#include "playlist/PlaylistWindowController.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// Sets both the size of the fixture and the reach of the scroll loop, which stops at rows 0, 100,
// up to 1900: 20 stops in each pass.
constexpr int kClipCount = 2000;

// Expects an empty document, since clip i goes in at row i. Durations cycle from 180 to 239
// seconds.
void fill(PlaylistDocument& document) {
    for (int i = 0; i < kClipCount; ++i) {
        auto clip = std::make_shared<SoundClip>();
        clip->setTitle(QStringLiteral("Clip %1").arg(i));
        clip->setMediaFilePath(QStringLiteral("/music/clip %1.wav").arg(i));
        clip->setMediaDurationInSeconds(180.0 + i % 60);
        clip->setValidationStatus(2);
        // The number is padded to four digits, so clip 42 gets "ABCD-EFGH-IJKL-MNOP-0042-0000".
        // The ids would repeat from 10,000 clips on, because of the modulo.
        clip->setMediaItemUniqueID(
            QStringLiteral("ABCD-EFGH-IJKL-MNOP-%1-0000").arg(i % 10000, 4, 10, QChar('0')));
        document.insertSoundClip(clip, i);
    }
}

// The static is built on the first call and reused after that. Callers fetch it ahead of their
// loops, so making the data never counts in their times.
QByteArray savedPlaylist() {
    static const QByteArray data = [] {
        PlaylistDocument document;
        fill(document);
        QString error;
        return document.dataOfType(PlaylistDocument::fileType(), &error);
    }();
    return data;
}

// Each pass reads into a fresh document, so its construction and destruction are part of the time.
void BM_OpenPlaylist(benchmark::State& state) {
    const QByteArray data = savedPlaylist();
    for (auto _ : state) {
        PlaylistDocument document;
        QString error;
        benchmark::DoNotOptimize(document.readFromData(data, PlaylistDocument::fileType(), &error));
    }
    // The size of one saved playlist, not the sum over the passes.
    state.counters["bytes"] = double(data.size());
}
BENCHMARK(BM_OpenPlaylist)->Unit(benchmark::kMillisecond);

// The property-list parse alone, to tell the codec's share of opening from the clips'.
void BM_ParsePlaylistFile(benchmark::State& state) {
    const QByteArray data = savedPlaylist();
    for (auto _ : state)
        benchmark::DoNotOptimize(platform::PropertyList::read(data));
}
BENCHMARK(BM_ParsePlaylistFile)->Unit(benchmark::kMillisecond);

// The document is filled once, outside the loop, and the same unchanged content is serialised in
// each pass.
void BM_SavePlaylist(benchmark::State& state) {
    PlaylistDocument document;
    fill(document);
    for (auto _ : state) {
        QString error;
        benchmark::DoNotOptimize(document.dataOfType(PlaylistDocument::fileType(), &error));
    }
}
BENCHMARK(BM_SavePlaylist)->Unit(benchmark::kMillisecond);

// Building the window, scrolling through the whole table and closing it.
void BM_PlaylistWindow(benchmark::State& state) {
    PlaylistDocument document;
    fill(document);
    for (auto _ : state) {
        auto* controller = new PlaylistWindowController(&document);
        document.setWindowController(controller);
        controller->loadWindow();
        controller->window()->resize(600, 800);
        controller->showWindow();
        for (int row = 0; row < kClipCount; row += 100)
            controller->scrollClipToCenter(row, false);
        // Deleting inside the loop puts the teardown into the time and lets the next pass build
        // its window anew.
        delete controller;
    }
}
BENCHMARK(BM_PlaylistWindow)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return runWindowBenchmarks(argc, argv);
}
