// The clip information database at a station's size, on databases of 1,000 to 50,000 clips written by the
// database itself.
// - Reading: "timePerClip" is the time per stored clip (flat when reading is linear), "heapBytesPerClip"
//   the memory the loaded clips hold, "fileBytes" the size of the archive.
// - BM_MainThreadWhileOpening: the main thread's event loop while 50,000 clips are read and then saved,
//   with an analysed clip stored every 20 ms: "longestDatabaseCallMs" is the longest the database held
//   it, "longestTimerGapMs" the longest its 1 ms timer waited (which includes the machine's own load).
// - BM_ImportIntoDatabase: 1,000 files analysed on five workers (as an import runs them) and stored in
//   the 10,000-clip database: "writes" of the file, "saveCpuShareOfAnalysis" the saver's CPU time over
//   the workers'. The file analysed is made with ffmpeg, OMBREL_BENCH_IMPORT_SECONDS long (180, a
//   song's length, by default).
#include "ClipLibraryFixture.h"

#include "clips/AudioFileAsset.h"
#include "clips/AutoInOutPoints.h"
#include "clips/ClipInfoDatabase.h"
#include "platform/KeyedArchiver.h"
#include "platform/KeyedUnarchiver.h"
#include "platform/PropertyList.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <atomic>
#include <ctime>
#include <memory>
#include <mutex>

namespace {

QByteArray databaseBytes(int count) {
    QFile file(QDir(ClipLibraryFixture::databaseFolder(count)).filePath(ClipInfoDatabase::DatabaseFileName));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void perClip(benchmark::State& state, int count, qint64 fileBytes) {
    state.counters["timePerClip"] = benchmark::Counter(
        double(count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["fileBytes"] = double(fileBytes);
    state.SetItemsProcessed(state.iterations() * count);
}

// The property-list parse alone.
void BM_ReadPropertyList(benchmark::State& state) {
    const int count = int(state.range(0));
    const QByteArray data = databaseBytes(count);
    for (auto _ : state)
        benchmark::DoNotOptimize(platform::PropertyList::read(data));
    perClip(state, count, data.size());
}

// Parse and keyed-archive decoding.
void BM_UnarchiveDatabase(benchmark::State& state) {
    const int count = int(state.range(0));
    const QByteArray data = databaseBytes(count);
    for (auto _ : state)
        benchmark::DoNotOptimize(platform::KeyedUnarchiver::unarchivedObjectWithData(data));
    perClip(state, count, data.size());
}

// Opening the database until every clip is in memory, and what the loaded clips hold.
void BM_OpenDatabase(benchmark::State& state) {
    const int count = int(state.range(0));
    const QString path = ClipLibraryFixture::databaseFolder(count);
    const qint64 fileBytes = databaseBytes(count).size();
    double heapPerClip = 0;
    for (auto _ : state) {
        const size_t before = mallinfo2().uordblks;
        auto database = std::make_unique<ClipInfoDatabase>(path);
        if (database->soundClips().size() != count) {
            state.SkipWithError("the database lost clips");
            return;
        }
        heapPerClip = (double(mallinfo2().uordblks) - double(before)) / count;
        state.PauseTiming();
        database.reset();
        state.ResumeTiming();
    }
    perClip(state, count, fileBytes);
    state.counters["heapBytesPerClip"] = heapPerClip;
}

// Encoding the archive of a loaded database whole, split into the archive's values and their binary
// property-list form (the saver streams the same archive into its file: see clip_database_memory).
void BM_WriteDatabase(benchmark::State& state) {
    const int count = int(state.range(0));
    ClipInfoDatabase database(ClipLibraryFixture::databaseFolder(count));
    QVariantMap root;
    const QMap<QString, SoundClipPtr> clips = database.soundClips();
    for (auto it = clips.cbegin(); it != clips.cend(); ++it)
        root.insert(it.key(), it.value()->encodedObject());
    const QVariant archive = platform::KeyedArchiver::archiveWithRootObject(root);
    qint64 bytes = 0;
    for (auto _ : state) {
        if (state.range(1) == 0) {
            benchmark::DoNotOptimize(platform::KeyedArchiver::archiveWithRootObject(root));
        } else {
            bytes = platform::PropertyList::write(archive, platform::PropertyList::Format::Binary).size();
            benchmark::DoNotOptimize(bytes);
        }
    }
    perClip(state, count, bytes);
}

void BM_MainThreadWhileOpening(benchmark::State& state) {
    const QString path = ClipLibraryFixture::databaseFolder(50000);
    for (auto _ : state) {
        QTemporaryDir copy;
        QFile::copy(QDir(path).filePath(ClipInfoDatabase::DatabaseFileName),
                    QDir(copy.path()).filePath(ClipInfoDatabase::DatabaseFileName));
        qint64 longestCall = 0, longestGap = 0;
        QElapsedTimer call, sinceTick;
        call.start();
        QElapsedTimer whole;
        whole.start();
        auto database = std::make_unique<ClipInfoDatabase>(copy.path());
        longestCall = call.elapsed();
        QEventLoop loop;
        QTimer ticks;
        int tick = 0, stored = 0;
        sinceTick.start();
        QObject::connect(&ticks, &QTimer::timeout, [&] {
            longestGap = std::max(longestGap, sinceTick.restart());
            if (++tick % 20 != 0)
                return;
            const SoundClipPtr clip = ClipLibraryFixture::analysedClip(stored++, QStringLiteral("M"));
            call.restart();
            database->addSoundClip(clip);
            longestCall = std::max(longestCall, call.elapsed());
            // Through the read and one folded save after it.
            if (database->isLoaded() && database->saveStatistics().writes > 0)
                loop.quit();
        });
        ticks.start(1);
        loop.exec();
        state.counters["longestDatabaseCallMs"] = double(longestCall);
        state.counters["longestTimerGapMs"] = double(longestGap);
        state.PauseTiming();
        database.reset();
        state.ResumeTiming();
    }
}

double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

QString importedFile() {
    static const QString path = [] {
        bool ok = false;
        double seconds = qEnvironmentVariable("OMBREL_BENCH_IMPORT_SECONDS").toDouble(&ok);
        if (!ok || seconds <= 0)
            seconds = 180;
        static QTemporaryDir dir;
        const QString file = QDir(dir.path()).filePath(QStringLiteral("imported.mp3"));
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                      QStringLiteral("anoisesrc=color=pink:amplitude=0.3:duration=%1").arg(seconds), "-ac",
                      "2", "-c:a", "libmp3lame", "-b:a", "192k", file});
        return ffmpeg.waitForFinished(-1) && ffmpeg.exitCode() == 0 ? file : QString();
    }();
    return path;
}

void BM_ImportIntoDatabase(benchmark::State& state) {
    const QString file = importedFile();
    if (file.isEmpty()) {
        state.SkipWithError("ffmpeg could not make the file");
        return;
    }
    constexpr int kFiles = 1000;
    const QString path = ClipLibraryFixture::databaseFolder(10000);
    for (auto _ : state) {
        QTemporaryDir copy;
        QFile::copy(QDir(path).filePath(ClipInfoDatabase::DatabaseFileName),
                    QDir(copy.path()).filePath(ClipInfoDatabase::DatabaseFileName));
        ClipInfoDatabase database(copy.path());
        std::mutex analysisLock;
        double analysisCpu = 0;
        QThreadPool workers;
        workers.setMaxThreadCount(5);
        for (int i = 0; i < kFiles; ++i) {
            workers.start([&, i] {
                const double start = threadCpuSeconds();
                const auto asset = AudioFileAsset::assetWithURL(QUrl::fromLocalFile(file));
                if (!asset || !asset->loadInfo())
                    return;
                asset->readThumbnailsFromAsset();
                asset->readWaveformDataFromAsset();
                // Every file is a new one for the database.
                const SoundClipPtr clip = ClipLibraryFixture::analysedClip(i, QStringLiteral("N"));
                AutoInOutPoints::findPointsForClip(*clip, asset->waveformData().get(), 0.1, 0.19, true);
                const double spent = threadCpuSeconds() - start;
                database.addSoundClip(clip);
                std::lock_guard lock(analysisLock);
                analysisCpu += spent;
            });
        }
        workers.waitForDone();
        database.waitForPendingSaves();
        const ClipInfoDatabase::SaveStatistics saves = database.saveStatistics();
        state.counters["writes"] = saves.writes;
        state.counters["saveCpuSeconds"] = saves.cpuSeconds;
        state.counters["analysisCpuSeconds"] = analysisCpu;
        state.counters["saveCpuShareOfAnalysis"] = analysisCpu > 0 ? saves.cpuSeconds / analysisCpu : 0;
        if (database.soundClips().size() != 10000 + kFiles)
            state.SkipWithError("the database lost clips");
    }
}

} // namespace

BENCHMARK(BM_ReadPropertyList)->Arg(1000)->Arg(5000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnarchiveDatabase)->Arg(1000)->Arg(5000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenDatabase)
    ->Arg(1000)
    ->Arg(5000)
    ->Arg(10000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_WriteDatabase)
    ->ArgsProduct({{1000, 5000, 10000}, {0, 1}})
    ->ArgNames({"clips", "binaryEncoding"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MainThreadWhileOpening)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportIntoDatabase)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    return ClipLibraryFixture::runBenchmarks(argc, argv);
}
