// Decoding speed of a one-hour stereo MP3 and M4A through platform::AudioFile, beside ffmpeg's own decode of
// the same file to nothing ("ratio" = our time / ffmpeg's). The files are made once with ffmpeg and kept in
// the cache folder.
#include "platform/audio/AudioFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// Times a full read of an hour of audio against a single-threaded ffmpeg process decoding the same
// file. Both benchmarks pass an extension and codec options to decode, which first gets the file
// from the cache or has ffmpeg synthesise it, then takes the ffmpeg time once, then runs its own
// loop. Both sides are wall-clock times.
QString hourLongFile(const QString& extension, const QStringList& codec) {
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + "/ombrel-bench";
    QDir().mkpath(folder);
    const QString path = folder + "/hour." + extension;
    // A missing file has size 0 too, so this covers both absent and empty.
    if (QFileInfo(path).size() > 0)
        return path;
    QProcess p;
    // Written under a .part name and renamed when ffmpeg ends, so an interrupted benchmark leaves
    // no half-made file under the final name. The extension stays last because ffmpeg picks the
    // container from it.
    p.start("ffmpeg", QStringList{"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                  "sine=frequency=440:sample_rate=44100:duration=3600", "-f", "lavfi", "-i",
                                  "sine=frequency=660:sample_rate=44100:duration=3600", "-filter_complex",
                                  "[0:a][1:a]amerge=inputs=2[a]", "-map", "[a]"} +
                          codec + QStringList{path + ".part." + extension});
    p.waitForFinished(-1);
    QFile::rename(path + ".part." + extension, path);
    return path;
}

// Includes starting the process, which is small beside an hour of decoding.
double ffmpegNullSeconds(const QString& path) {
    QElapsedTimer timer;
    timer.start();
    QProcess p;
    p.start("ffmpeg", {"-hide_banner", "-loglevel", "error", "-threads", "1", "-i", path, "-f", "null", "-"});
    p.waitForFinished(-1);
    return timer.nsecsElapsed() * 1e-9;
}

void decode(benchmark::State& state, const QString& extension, const QStringList& codec) {
    const QString path = hourLongFile(extension, codec);
    const double ffmpegSeconds = ffmpegNullSeconds(path);
    double ours = 0.0;
    int64_t frames = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        std::unique_ptr<platform::AudioFile> file;
        // Opening is inside the timed span, as it is for ffmpeg.
        if (platform::AudioFile::open(path, file) != 0) {
            state.SkipWithError("cannot open the file");
            return;
        }
        std::vector<float> left(8192), right(8192);
        float* channels[2] = {left.data(), right.data()};
        uint32_t got = 0;
        // Reset per iteration, so the counter holds one pass, not a sum.
        frames = 0;
        // A short read marks the end; a length that is an exact multiple of 8192 takes one more
        // read that yields 0.
        do {
            file->readFrames(channels, 8192, got);
            frames += got;
        } while (got == 8192);
        ours = timer.nsecsElapsed() * 1e-9;
        state.SetIterationTime(ours);
    }
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["ffmpeg_seconds"] = ffmpegSeconds;
    // Below 1 is faster than ffmpeg: 4 s against 5 s gives 0.8.
    state.counters["ratio"] = ours / ffmpegSeconds;
}

void BM_DecodeHourMp3(benchmark::State& state) {
    decode(state, "mp3", {"-c:a", "libmp3lame", "-b:a", "192k"});
}
void BM_DecodeHourM4a(benchmark::State& state) {
    decode(state, "m4a", {"-c:a", "aac", "-b:a", "192k"});
}

} // namespace

BENCHMARK(BM_DecodeHourMp3)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeHourM4a)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
