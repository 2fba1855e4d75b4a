// The clip information database at a station's size: reading databases of 1,000 to 50,000 clips written
// by the database itself. Counters: "timePerClip" is the time per stored clip (flat when reading is linear),
// "heapBytesPerClip" the memory the loaded clips hold, "fileBytes" the size of the archive.
#include "clips/ClipInfoDatabase.h"
#include "clips/SoundClip.h"
#include "platform/KeyedUnarchiver.h"
#include "platform/PropertyList.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMap>
#include <QTemporaryDir>
#include <QTimeZone>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <map>
#include <memory>

namespace {

QTemporaryDir& folder() {
    static QTemporaryDir dir;
    return dir;
}

// A library as analysis leaves it: ten tracks an album, the album's artwork on each of its tracks (every
// third album has none and shows the default picture), every text its own.
SoundClipPtr analysedClip(int index) {
    const int album = index / 10;
    auto clip = std::make_shared<SoundClip>();
    const QString artist = QStringLiteral("Artist %1").arg(album / 3);
    const QString albumTitle = QStringLiteral("Album %1").arg(album);
    const QString title = QStringLiteral("Track %1").arg(index);
    clip->setMediaFilePath(QStringLiteral("/home/station/Music/%1/%2/%3.mp3").arg(artist, albumTitle, title));
    clip->setTitle(title);
    clip->setDisplayName(title);
    clip->setArtist(artist);
    clip->setAlbum(albumTitle);
    clip->setYear(1960 + album % 60);
    const double seconds = 150.0 + (index * 7919) % 200;
    clip->setMediaDurationInSeconds(seconds);
    clip->setMediaDurationAsString(SoundClip::stringWithSeconds(seconds));
    clip->setAutoInPointInSeconds(0.2 + (index % 10) / 10.0);
    clip->setAutoOutPointInSeconds(seconds - 3.0);
    clip->setAutoInPointFound(true);
    clip->setAutoInPointActivated(true);
    clip->setAutoOutPointFound(true);
    clip->setAutoOutPointActivated(true);
    clip->setAverageAudioLevel(0.2 + (index % 50) / 100.0);
    clip->setValidationStatus(SoundClip::Valid);
    clip->setPlaybackStatus(SoundClip::PlaybackStopped);
    clip->setMediaLastModificationDate(QDateTime::fromSecsSinceEpoch(1500000000 + index, QTimeZone::utc()));
    clip->setIsComplete(true);
    clip->setMediaItemUniqueID(QStringLiteral("B%1-%2-0000-0000-0000-0000")
                                   .arg(index / 10000, 3, 10, QLatin1Char('0'))
                                   .arg(index % 10000, 4, 10, QLatin1Char('0')));
    static std::map<int, QImage> artwork;
    if (album % 3 == 0) {
        clip->setThumbnail(SoundClip::defaultThumbnail());
    } else {
        QImage& picture = artwork[album];
        if (picture.isNull()) {
            picture = QImage(88, 88, QImage::Format_RGB32);
            for (int y = 0; y < 88; ++y)
                for (int x = 0; x < 88; ++x)
                    picture.setPixel(x, y, qRgb((x * album) % 256, (y * 3 + album) % 256, (x + y) % 256));
        }
        clip->setThumbnail(picture);
    }
    return clip;
}

// The database folder holding `count` clips, written once per run by the database itself.
QString databaseFolder(int count) {
    static QMap<int, QString> made;
    if (made.contains(count))
        return made.value(count);
    const QString path = QDir(folder().path()).filePath(QStringLiteral("db%1").arg(count));
    {
        ClipInfoDatabase database(path);
        for (int i = 0; i < count; ++i)
            database.addSoundClip(analysedClip(i));
        database.waitForPendingSaves();
    }
    made.insert(count, path);
    return path;
}

QByteArray databaseBytes(int count) {
    QFile file(QDir(databaseFolder(count)).filePath(ClipInfoDatabase::DatabaseFileName));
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
    const QString path = databaseFolder(count);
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
