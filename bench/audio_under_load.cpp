// Gaps in a clip played on ALSA, at rest and beside a CPU hog: an output on "System Default" with its
// microphone (as the default output is made), the default PCM a file PCM that records what the device takes,
// one tone clip played for kPlaySeconds. "gapsPerMinute" counts the runs of at least 32 silent frames inside
// the clip per minute of play; "silentMilliseconds" is their length in all.
// - BM_ClipGaps/0: at rest.
// - BM_ClipGaps/1: beside twice as many busy loops as the machine has cores, niced, for the clip's length.
// - BM_ClipGaps/2: the same busy loops at normal priority, as a browser or an encoder beside the program.
#include "CoreBenchmarkMain.h"
#include "tests/common/AudioFixtures.h"

#include "audio/AUOutputController.h"
#include "audio/AudioDevicesController.h"
#include "platform/audio/AudioSystem.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <alsa/asoundlib.h>
#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>
#include <vector>

namespace {

constexpr double kPlaySeconds = 30.0;
constexpr double kRate = 48000.0;

// Busy loops in child processes at the given nice level, each ended by its own alarm should this process
// die before it ends them.
class CpuHog {
public:
    CpuHog(int processes, int niceness, int boundSeconds) {
        for (int i = 0; i < processes; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                setpriority(PRIO_PROCESS, 0, niceness);
                alarm(static_cast<unsigned>(boundSeconds));
                for (;;)
                    __asm__ volatile("");
            }
            if (pid > 0)
                mChildren.push_back(pid);
        }
    }
    ~CpuHog() {
        for (const pid_t pid : mChildren)
            kill(pid, SIGKILL);
        for (const pid_t pid : mChildren)
            waitpid(pid, nullptr, 0);
    }

private:
    std::vector<pid_t> mChildren;
};

struct Gaps {
    int count = 0;
    double silentSeconds = 0.0;
    double playedSeconds = 0.0;
};

// Runs of zeros in both channels of a raw stereo float recording, between its first and last sound.
Gaps gapsIn(const QByteArray& bytes) {
    const auto* samples = reinterpret_cast<const float*>(bytes.constData());
    const qsizetype frames = bytes.size() / qsizetype(2 * sizeof(float));
    const auto silent = [&](qsizetype i) { return samples[2 * i] == 0.0f && samples[2 * i + 1] == 0.0f; };
    qsizetype first = 0, last = frames - 1;
    while (first < frames && silent(first))
        ++first;
    while (last > first && silent(last))
        --last;
    Gaps gaps;
    gaps.playedSeconds = double(last - first) / kRate;
    for (qsizetype i = first; i < last;) {
        qsizetype end = i;
        while (end < last && silent(end))
            ++end;
        if (end - i >= 32) {
            ++gaps.count;
            gaps.silentSeconds += double(end - i) / kRate;
        }
        i = end > i ? end : i + 1;
    }
    return gaps;
}

void BM_ClipGaps(benchmark::State& state) {
    const bool hog = state.range(0) != 0;
    const int niceness = state.range(0) == 1 ? 19 : 0;
    QTemporaryDir home;
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    const QString recording = home.filePath("recording.raw");
    {
        QFile rc(home.filePath(".asoundrc"));
        if (!rc.open(QIODevice::WriteOnly)) {
            state.SkipWithError("no .asoundrc");
            return;
        }
        // Playback only: a file PCM's capture side writes what it reads (silence here) into the same file.
        rc.write(
            QStringLiteral("pcm.!default { type asym capture.pcm \"null\"\n"
                           "  playback.pcm { type file slave.pcm \"null\" file \"%1\" format \"raw\" } }\n")
                .arg(recording)
                .toUtf8());
    }
    snd_config_update_free_global();
    platform::AudioSystem::shared().setAlsaEnabled(true);
    const QString clip = home.filePath("tone.wav");
    audiofixtures::writeWav(clip, 48000, 2, int(48000 * (kPlaySeconds + 2)),
                            audiofixtures::sine(440, 48000, 0.3f));
    Gaps gaps;
    for (auto _ : state) {
        AudioDevicesController devices;
        AUOutputController output;
        output.setOutputDevice(devices.defaultOutputDevice());
        output.setMicrophoneInputDevice(devices.defaultInputDevice());
        if (!devices.defaultOutputDevice() || output.prepare() != 0 || output.start() != 0 ||
            output.openAudioFileAtURL(clip, 0) != 0) {
            state.SkipWithError("no output on the default PCM");
            break;
        }
        std::unique_ptr<CpuHog> hogs;
        if (hog)
            hogs = std::make_unique<CpuHog>(2 * int(std::thread::hardware_concurrency()), niceness,
                                            int(kPlaySeconds) + 30);
        output.startPlaybackForPlayerAtIndex(0, 0.0);
        QElapsedTimer played;
        played.start();
        while (played.elapsed() < kPlaySeconds * 1000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            QThread::msleep(20);
        }
        output.stopPlaybackForPlayerAtIndex(0);
        output.stop();
        hogs.reset();
        QFile file(recording);
        if (file.open(QIODevice::ReadOnly))
            gaps = gapsIn(file.readAll());
    }
    const double minutes = std::max(gaps.playedSeconds, 1.0) / 60.0;
    state.counters["gapsPerMinute"] = gaps.count / minutes;
    state.counters["silentMilliseconds"] = gaps.silentSeconds * 1000.0;
    state.counters["playedSeconds"] = gaps.playedSeconds;
    platform::AudioSystem::shared().setAlsaEnabled(false);
    qputenv("HOME", oldHome);
    snd_config_update_free_global();
}

} // namespace

BENCHMARK(BM_ClipGaps)->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kSecond);

int main(int argc, char** argv) {
    return runCoreBenchmarks(argc, argv);
}
