// Launching the program with a playlist of 2,000, 5,000 or 10,000 rows whose files the clip library knows,
// as a user starts it: the program itself under a display server of the benchmark's own (Xvfb), with a home
// of its own holding the library (every file analysed before, its waveform kept).
// - BM_LaunchWithCachedRows: the rows name only their file, as other tools write a playlist, so every row
//   is completed from the library at each launch.
// - BM_OpenSavedPlaylist: the playlist as the program saved it, every row complete.
// Counters: "windowMs" from the start until the playlist's window is visible, "busyS" until the main thread
// rests (less than 0.05 s of CPU in 3 s), "mainThreadCpuS" the main thread's CPU time by then, "peakMB"
// the most memory the program held. Each file is a link to one tone of OMBREL_BENCH_SECONDS (60 by
// default); OMBREL_BENCH_PROGRAM runs another build of the program.
#include "ProgramLaunch.h"
#include "WindowBenchmarkMain.h"

#include "../tests/common/AnalysedLibrary.h"

#include "clips/ClipInfoDatabase.h"
#include "platform/PropertyList.h"
#include "playlist/PlaylistDocument.h"
#include "playlist/PlaylistFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// A home whose library knows `rows` files, and the two playlists of them.
struct Library {
    QTemporaryDir home;
    QString cachedPlaylist;
    QString savedPlaylist;
    bool made = false;

    explicit Library(int rows) {
        const QDir folder(home.path());
        bool ok = false;
        double seconds = qEnvironmentVariable("OMBREL_BENCH_SECONDS").toDouble(&ok);
        if (!ok || seconds <= 0)
            seconds = 60;
        analysedlibrary::Library library;
        {
            ClipInfoDatabase database(folder.filePath(QStringLiteral("Velmoria Ombrel Data/Database")));
            library =
                analysedlibrary::make(folder.filePath(QStringLiteral("Music")), database, rows, seconds);
        }
        if (!library.made)
            return;
        cachedPlaylist = folder.filePath(QStringLiteral("Cached %1.ombrelplaylist").arg(rows));
        PlaylistFile file;
        for (const QString& path : library.paths)
            file.clips.append(QVariantMap{{QStringLiteral("mediaFilePath"), path}});
        if (!platform::PropertyList::writeFile(cachedPlaylist, file.toPropertyList()))
            return;
        savedPlaylist = folder.filePath(QStringLiteral("Saved %1.ombrelplaylist").arg(rows));
        PlaylistDocument saved;
        QList<int> rowsOfClips;
        for (int i = 0; i < library.clips.size(); ++i)
            rowsOfClips << i;
        saved.insertSoundClips(library.clips, rowsOfClips);
        QString error;
        made = saved.saveToURL(QUrl::fromLocalFile(savedPlaylist), &error);
    }
};

Library& libraryOf(int rows) {
    static QMap<int, std::shared_ptr<Library>> made;
    if (!made.contains(rows))
        made.insert(rows, std::make_shared<Library>(rows));
    return *made.value(rows);
}

QString programPath() {
    const QString other = qEnvironmentVariable("OMBREL_BENCH_PROGRAM");
    return other.isEmpty() ? QStringLiteral(OMBREL_PROGRAM_PATH) : other;
}

void launch(benchmark::State& state, bool saved) {
    Library& library = libraryOf(int(state.range(0)));
    if (!library.made)
        return state.SkipWithError("the library could not be made");
    DisplayServer server;
    if (server.display().isEmpty())
        return state.SkipWithError("Xvfb could not be started");
    const QProcessEnvironment environment = environmentOnDisplay(library.home.path(), server);
    const QString playlist = saved ? library.savedPlaylist : library.cachedPlaylist;
    for (auto _ : state) {
        QProcess program;
        program.setProcessEnvironment(environment);
        program.setStandardErrorFile(QProcess::nullDevice());
        QElapsedTimer clock;
        clock.start();
        program.start(programPath(), {playlist});
        if (!program.waitForStarted())
            return state.SkipWithError("the program did not start");
        const qint64 pid = program.processId();
        QProcess search;
        search.setProcessEnvironment(environment);
        search.start(QStringLiteral("xdotool"),
                     {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                      QStringLiteral("--pid"), QString::number(pid), QStringLiteral("--name"),
                      QStringLiteral("^%1$").arg(QFileInfo(playlist).completeBaseName())});
        search.waitForFinished(600000);
        const qint64 window = clock.elapsed();
        // The main thread rests once it takes less than 0.05 s of CPU in 3 s.
        QList<std::pair<qint64, double>> samples;
        double busyCpu = 0;
        qint64 busyMs = 0;
        while (clock.elapsed() < 1200000) {
            const double cpu = mainThreadCpuSeconds(pid);
            if (cpu < 0)
                return state.SkipWithError("the program ended");
            samples.append({clock.elapsed(), cpu});
            while (samples.size() > 1 && samples.first().first < samples.last().first - 3000)
                samples.removeFirst();
            if (samples.last().first - samples.first().first >= 2900 &&
                samples.last().second - samples.first().second < 0.05) {
                busyMs = samples.first().first;
                busyCpu = samples.first().second;
                break;
            }
            QThread::msleep(100);
        }
        state.counters["windowMs"] = double(window);
        state.counters["busyS"] = double(busyMs) / 1000.0;
        state.counters["mainThreadCpuS"] = busyCpu;
        state.counters["peakMB"] = peakMegabytes(pid);
        program.terminate();
        if (!program.waitForFinished(60000)) {
            program.kill();
            program.waitForFinished();
        }
    }
}

void BM_LaunchWithCachedRows(benchmark::State& state) {
    launch(state, false);
}

void BM_OpenSavedPlaylist(benchmark::State& state) {
    launch(state, true);
}

} // namespace

BENCHMARK(BM_LaunchWithCachedRows)
    ->Arg(2000)
    ->Arg(5000)
    ->Arg(10000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK(BM_OpenSavedPlaylist)
    ->Arg(2000)
    ->Arg(10000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

int main(int argc, char** argv) {
    return runWindowBenchmarks(argc, argv);
}
