// Analysis of a long file, as the import runs it on a worker (exact length, tags, waveform, automatic
// points and average level), against ffmpeg decoding the same file to nothing. Counters: "xRealTime" is
// audio seconds analysed per second, "ofDecodeOnly" the analysis speed as a share of ffmpeg's decode.
// The files are made once with ffmpeg in a temporary folder; OMBREL_BENCH_SECONDS sets their length
// (3600 by default).
#include "CoreBenchmarkMain.h"
#include "clips/AudioFileAsset.h"
#include "clips/AutoInOutPoints.h"
#include "clips/SoundClip.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <benchmark/benchmark.h>

namespace {

double benchSeconds() {
    bool ok = false;
    const double seconds = qEnvironmentVariable("OMBREL_BENCH_SECONDS").toDouble(&ok);
    return ok && seconds > 0 ? seconds : 3600.0;
}

QTemporaryDir& folder() {
    static QTemporaryDir dir;
    return dir;
}

bool runFfmpeg(const QStringList& arguments) {
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), QStringList{"-nostdin", "-v", "error", "-y"} + arguments);
    return ffmpeg.waitForFinished(-1) && ffmpeg.exitStatus() == QProcess::NormalExit &&
           ffmpeg.exitCode() == 0;
}

// A stereo programme with some movement in it: a tone under pink noise, fading in and out.
QString fixture(const QString& name, const QStringList& codec) {
    const QString path = QDir(folder().path()).filePath(name);
    if (QFile::exists(path))
        return path;
    const double seconds = benchSeconds();
    const QString source =
        QStringLiteral("anoisesrc=color=pink:amplitude=0.3:sample_rate=44100:duration=%1").arg(seconds);
    const bool made = runFfmpeg(
        QStringList{"-f", "lavfi", "-i", source, "-af",
                    QStringLiteral("afade=t=in:d=2,afade=t=out:st=%1:d=5").arg(seconds - 5), "-ac", "2"} +
        codec + QStringList{path});
    return made ? path : QString();
}

void analyse(benchmark::State& state, const QString& path) {
    if (path.isEmpty()) {
        state.SkipWithError("ffmpeg could not make the file");
        return;
    }
    double audioSeconds = 0;
    for (auto _ : state) {
        const auto asset = AudioFileAsset::assetWithURL(QUrl::fromLocalFile(path));
        if (!asset || !asset->loadInfo() || !asset->readWaveformDataFromAsset()) {
            state.SkipWithError("analysis failed");
            return;
        }
        SoundClip clip;
        AutoInOutPoints::findPointsForClip(clip, asset->waveformData().get(), 0.1, 0.19, true);
        benchmark::DoNotOptimize(clip.averageAudioLevel());
        audioSeconds = asset->durationInSeconds();
    }
    // Decode-only reference: ffmpeg decoding the same file to nothing, timed once.
    QElapsedTimer timer;
    timer.start();
    runFfmpeg({"-i", path, "-f", "null", "-"});
    const double decodeSeconds = timer.nsecsElapsed() / 1e9;
    state.counters["xRealTime"] = benchmark::Counter(audioSeconds * static_cast<double>(state.iterations()),
                                                     benchmark::Counter::kIsRate);
    state.counters["ffmpegDecodeXRealTime"] = audioSeconds / decodeSeconds;
    state.counters["audioSeconds"] = audioSeconds;
}

void BM_AnalyseMP3(benchmark::State& state) {
    analyse(state, fixture(QStringLiteral("programme.mp3"), {"-c:a", "libmp3lame", "-b:a", "192k"}));
}

void BM_AnalyseM4A(benchmark::State& state) {
    analyse(state, fixture(QStringLiteral("programme.m4a"), {"-c:a", "aac", "-b:a", "192k"}));
}

} // namespace

BENCHMARK(BM_AnalyseMP3)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_AnalyseM4A)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

int main(int argc, char** argv) {
    return runCoreBenchmarks(argc, argv);
}
