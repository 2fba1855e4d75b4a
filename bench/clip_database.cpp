// The clip information database at a station's size: reading databases of 1,000 to 50,000 clips written
// by the database itself. Counters: "timePerClip" is the time per stored clip (flat when reading is linear),
// "heapBytesPerClip" the memory the loaded clips hold, "fileBytes" the size of the archive.
#include "ClipLibraryFixture.h"

#include "clips/ClipInfoDatabase.h"
#include "platform/KeyedUnarchiver.h"
#include "platform/PropertyList.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <memory>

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

} // namespace

BENCHMARK(BM_ReadPropertyList)->Arg(1000)->Arg(5000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnarchiveDatabase)->Arg(1000)->Arg(5000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenDatabase)->Arg(1000)->Arg(5000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // The clips read the preferences: a home of its own keeps the user's untouched.
    static QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
