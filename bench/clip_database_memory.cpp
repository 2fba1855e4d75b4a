// Resident memory of the clip information database at a station's size (10,000 and 50,000 clips written
// by the database itself), each figure taken in a fresh process of this benchmark, so that nothing an
// earlier run left in the allocator counts. Resident memory is what the system gives the process
// (VmRSS), not the live heap, so memory the allocator keeps counts too.
// - "emptyMB": the process with an empty library opened; "loadedMB" once the library is read;
//   "liveHeapMB" the live heap the loaded clips hold; "loadedOverGoal" loadedMB over the goal of
//   1.5 x the live heap plus the empty process (below 1 meets it).
// - "savePeakMB": the highest resident memory while the whole library is written once;
//   "saveAddsPercent" what the save adds to the loaded figure (the goal: under 25); "afterSaveMB" once it
//   is written.
#include "../tests/common/ResidentMemory.h"
#include "ClipLibraryFixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <thread>

namespace {

const char* const kChildVariable = "OMBREL_BENCH_MEMORY_CHILD";

// In the child: opens the library in `folder` (empty when there is none), then writes it once; prints
// the figures in bytes on one line.
int measure(const QString& folder) {
    QTemporaryDir empty;
    {
        ClipInfoDatabase database(empty.path());
        database.waitUntilLoaded();
    }
    malloc_trim(0);
    const qint64 emptyBytes = residentBytes();
    const size_t heapBefore = mallinfo2().uordblks;
    QTemporaryDir copy;
    QFile::copy(QDir(folder).filePath(ClipInfoDatabase::DatabaseFileName),
                QDir(copy.path()).filePath(ClipInfoDatabase::DatabaseFileName));
    ClipInfoDatabase database(copy.path());
    const qsizetype clips = database.soundClips().size();
    // The loader's own thread has ended by now, as the program's has.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const qint64 loadedBytes = residentBytes();
    const qint64 liveHeap = qint64(mallinfo2().uordblks) - qint64(heapBefore);
    resetPeakResidentBytes();
    // Also sampled, where the peak cannot be reset.
    std::atomic<bool> saving{true};
    std::atomic<qint64> sampled{0};
    std::thread sampler([&] {
        while (saving) {
            sampled = std::max(sampled.load(), residentBytes());
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    database.saveDatabase();
    database.waitForPendingSaves();
    saving = false;
    sampler.join();
    const qint64 savePeak = std::max(sampled.load(), peakResidentBytes());
    const qint64 afterSave = residentBytes();
    std::printf("%lld %lld %lld %lld %lld %lld\n", (long long)clips, (long long)emptyBytes,
                (long long)loadedBytes, (long long)liveHeap, (long long)savePeak, (long long)afterSave);
    return 0;
}

void BM_ResidentMemory(benchmark::State& state) {
    const int count = int(state.range(0));
    const QString folder = ClipLibraryFixture::databaseFolder(count);
    for (auto _ : state) {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kChildVariable), folder);
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), {});
        if (!child.waitForFinished(600000) || child.exitCode() != 0) {
            state.SkipWithError("the measuring process failed");
            return;
        }
        const QList<QByteArray> figures = child.readAllStandardOutput().trimmed().split(' ');
        if (figures.size() != 6 || figures[0].toLongLong() != count) {
            state.SkipWithError("the measuring process lost clips");
            return;
        }
        const double megabyte = 1024.0 * 1024.0;
        const double emptyMB = figures[1].toDouble() / megabyte, loadedMB = figures[2].toDouble() / megabyte,
                     liveMB = figures[3].toDouble() / megabyte, saveMB = figures[4].toDouble() / megabyte;
        state.counters["emptyMB"] = emptyMB;
        state.counters["loadedMB"] = loadedMB;
        state.counters["liveHeapMB"] = liveMB;
        state.counters["loadedOverGoal"] = loadedMB / (1.5 * liveMB + emptyMB);
        state.counters["savePeakMB"] = saveMB;
        state.counters["saveAddsPercent"] = 100.0 * (saveMB - loadedMB) / loadedMB;
        state.counters["afterSaveMB"] = figures[5].toDouble() / megabyte;
    }
}

} // namespace

BENCHMARK(BM_ResidentMemory)->Arg(10000)->Arg(50000)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (const QByteArray folder = qgetenv(kChildVariable); !folder.isEmpty()) {
        QCoreApplication app(argc, argv);
        return measure(QString::fromLocal8Bit(folder));
    }
    return ClipLibraryFixture::runBenchmarks(argc, argv);
}
