// Big edits in a shown playlist window while a clip plays: pasting 1,500 clips into a playlist of 500 and
// undoing it, each timed up to the window's next repaint, and the longest gap of the 0.05 s position timer
// over the whole run.
#include "WindowBenchmarkMain.h"
#include "tests/common/AudioFixtures.h"
#include "tests/common/PlainOutput.h"

#include "audio/AUOutputController.h"
#include "audio/AudioDevicesController.h"
#include "core/UserDefaults.h"
#include "platform/audio/AudioSystem.h"
#include "platform/audio/VirtualAudioBackend.h"
#include "playlist/ClipPasteboard.h"
#include "playlist/PlaylistApplicationHost.h"
#include "playlist/PlaylistDocument.h"
#include "playlist/PlaylistEditor.h"
#include "playlist/PlaylistPlayback.h"
#include "playlist/PlaylistWindowController.h"
#include "playlist/PlaylistWindowEditing.h"

#include <QApplication>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTimer>
#include <QUndoStack>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

namespace {

// The same name registers the device, picks it for the output and removes it in the destructor, so
// the three must agree.
constexpr const char* kDevice = "Virtual:EditsBench";
constexpr int kPlaylistClips = 500;
constexpr int kPastedClips = 1500;

// Every clip shares the one audio file; n only tells them apart by title and artist. Artists
// repeat every 37 clips, so clip 40 has "Artist 3".
std::shared_ptr<SoundClip> clipOf(const QString& path, int n) {
    auto clip = std::make_shared<SoundClip>();
    clip->setMediaFilePath(path);
    clip->setTitle(QStringLiteral("Clip %1").arg(n));
    clip->setArtist(QStringLiteral("Artist %1").arg(n % 37));
    clip->setValidationStatus(SoundClip::Valid);
    clip->setMediaDurationInSeconds(60.0);
    clip->setDurationInSeconds(60.0);
    clip->setVolume(1.0);
    clip->setFadeInDuration(0);
    clip->setIsComplete(true); // analysed before, as the clips of a playlist in use are
    return clip;
}

// Runs for at least the given time. processEvents returns once nothing is pending, so the loop
// polls instead of sleeping; the 5 ms cap keeps a busy queue from overrunning the deadline by
// much.
void runEvents(int milliseconds) {
    const QDeadlineTimer deadline(milliseconds);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// One shown window on a null output that plays in real time, with a clip on air.
struct Studio {
    // The order matters: the device is registered before the output is made on it, and the output
    // lookup and list are installed before the window exists. The clip starts once the window is
    // shown, and the clipboard is filled last, ready for both benchmarks.
    Studio() {
        auto& backend = platform::AudioSystem::shared().virtualBackend();
        platform::AudioSystem::shared().setAlsaEnabled(false);
        backend.addDevice({kDevice, "Null Output", 0, 2, 48000, 256, true});
        devices = std::make_unique<AudioDevicesController>();
        output = makePlainOutput("OUT", *devices, kDevice);
        PlaylistApplicationHost::setOutputLookup([this](const QString& id) {
            return id == "OUT" ? output : std::shared_ptr<AUOutputController>();
        });
        PlaylistWindowController::setOutputListProvider([] {
            return QList<PlaylistWindowController::OutputChoice>{{"OUT", "Null Output", true}};
        });
        tone = dir.filePath("tone.wav");
        // 48000 * 60 frames at 48000 Hz make 60 seconds, the duration that clipOf states for each
        // clip.
        audiofixtures::writeWav(tone, 48000, 1, 48000 * 60, audiofixtures::sine(440, 48000, 0.2f), true);
        for (int n = 0; n < kPlaylistClips; ++n)
            document.insertSoundClip(clipOf(tone, n), n);
        document.setConfiguredOutputUniqueID("OUT");
        document.computeStartTimeCode();
        document.makeWindowControllers();
        controller = document.windowController();
        controller->window()->resize(800, 900);
        controller->showWindow();
        runEvents(100);
        controller->playback()->startClip(document.playlistItems().first(), -1);
        // Found by its object name, so renaming the timer in the controller means changing it here
        // too.
        positionTimer = controller->findChild<QTimer*>("positionTimer");
        // The first tick only starts the clock; each later one measures the time since the tick
        // before and restarts it. Ticks at 0, 50 and 130 ms give gaps of 50 and 80, so 80 is kept.
        QObject::connect(positionTimer, &QTimer::timeout, [this] {
            if (sinceTick.isValid())
                longestGap = std::max(longestGap, sinceTick.restart());
            else
                sinceTick.start();
        });
        runEvents(200);
        QList<SoundClipPtr> pasted;
        // Numbering goes on from the playlist's own clips, so the pasted ones are titled "Clip
        // 500" to "Clip 1999".
        for (int n = 0; n < kPastedClips; ++n)
            pasted.append(clipOf(tone, kPlaylistClips + n));
        // The clipboard takes ownership of the mime data. It is set once, and each paste of either
        // benchmark reads it again.
        QGuiApplication::clipboard()->setMimeData(
            ClipPasteboard::mimeDataForClips(pasted, PlaylistDocument::fileType()));
    }
    // Takes things down from the user to the used: playback stops, then the document closes, and
    // only then do the output, the device controller and the virtual device go. The lookup holds a
    // pointer to this object, so it is replaced before the members are destroyed.
    ~Studio() {
        controller->playback()->stopAllWithoutFade();
        document.close();
        // Deletions put off with deleteLater need this explicit flush, as no event loop runs here
        // to carry them out.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        PlaylistApplicationHost::setOutputLookup({});
        PlaylistWindowController::setOutputListProvider({});
        output->stop();
        output.reset();
        devices.reset();
        platform::AudioSystem::shared().virtualBackend().removeDevice(kDevice);
    }
    // The edit, then the window's own work up to its repaint.
    static void settle() {
        // Delivers what the edit posted, then handles the events pending after that. Neither call
        // waits for new events, so no idle time is added to the measurement.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    // Declared first and so destroyed last: the folder with the tone outlives the document whose
    // clips name it.
    QTemporaryDir dir;
    QString tone;
    std::unique_ptr<AudioDevicesController> devices;
    std::shared_ptr<AUOutputController> output;
    PlaylistDocument document;
    PlaylistWindowController* controller = nullptr;
    QTimer* positionTimer = nullptr;
    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
};

// Holds the pointer apart from studio(), so that the cleanup in main can reset it without building
// a studio when no benchmark made one.
std::unique_ptr<Studio>& sharedStudio() {
    static std::unique_ptr<Studio> shared;
    return shared;
}

// Built by whichever benchmark runs first, before its timed loop, and shared with the other. Each
// must therefore leave the playlist at its 500 clips.
Studio& studio() {
    if (!sharedStudio())
        sharedStudio() = std::make_unique<Studio>();
    return *sharedStudio();
}

// Only the gaps while the benchmark runs count, not those of setting up.
void startGapWatch() {
    Studio& s = studio();
    s.longestGap = 0;
    // Makes the next tick start the clock afresh, so the stretch since the last tick before the
    // watch is not taken for a gap.
    s.sinceTick.invalidate();
    runEvents(200);
}

void reportGap(benchmark::State& state) {
    Studio& s = studio();
    state.counters["position_timer_longest_gap_ms"] = double(s.longestGap);
    // Tells a short gap from a timer that has stopped: without ticks the longest gap would stay 0
    // and look perfect.
    state.counters["position_timer_running"] = s.positionTimer && s.positionTimer->isActive() ? 1 : 0;
}

// Only the paste and its repaint are timed; the undo that restores the 500 clips runs with timing
// paused. The gap watch does not pause, so its figure covers the undo as well.
void BM_Paste1500Into500(benchmark::State& state) {
    Studio& s = studio();
    PlaylistWindowEditing* editing = s.controller->editing();
    startGapWatch();
    for (auto _ : state) {
        editing->playlistTableView()->deselectAll();
        editing->paste();
        Studio::settle();
        state.PauseTiming();
        // Expects 500 + 1500 = 2000 clips. SkipWithError does not leave the loop body, so the undo
        // below still runs.
        if (s.document.playlistItems().size() != kPlaylistClips + kPastedClips)
            state.SkipWithError("the paste did not land");
        runEvents(120); // the position timer ticks between edits
        editing->editor()->undoStack()->undo();
        Studio::settle();
        runEvents(120);
        state.ResumeTiming();
    }
    reportGap(state);
}
// The count is fixed because each pass also spends at least 240 ms untimed, which the library
// would not see when choosing a count from the timed part.
BENCHMARK(BM_Paste1500Into500)->Unit(benchmark::kMillisecond)->Iterations(5);

// The mirror of the paste benchmark: the paste is made with timing paused, and the undo with its
// repaint is timed.
void BM_UndoPasteOf1500(benchmark::State& state) {
    Studio& s = studio();
    PlaylistWindowEditing* editing = s.controller->editing();
    startGapWatch();
    for (auto _ : state) {
        state.PauseTiming();
        editing->playlistTableView()->deselectAll();
        editing->paste();
        Studio::settle();
        runEvents(120);
        state.ResumeTiming();
        editing->editor()->undoStack()->undo();
        Studio::settle();
        state.PauseTiming();
        if (s.document.playlistItems().size() != kPlaylistClips)
            state.SkipWithError("the undo did not restore the playlist");
        runEvents(120);
        state.ResumeTiming();
    }
    reportGap(state);
}
BENCHMARK(BM_UndoPasteOf1500)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    // The studio goes while the application object still exists.
    return runWindowBenchmarks(argc, argv, [] { sharedStudio().reset(); });
}
