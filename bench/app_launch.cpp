// Launching the program with clip databases of 0 and 50,000 clips, as a user starts it: the program itself
// under a display server of the benchmark's own (Xvfb), with a home of its own holding the database.
// - BM_FirstWindow: "firstWindowMs" from the start until a window of the program is visible (xdotool),
//   then a termination request (SIGTERM) while the database is still being read: "exitAfterTermMs" until
//   the process has ended, "exitCode" what it ended with.
// - BM_LaunchAndQuit: the whole run of `--quit-at-once` without a display (offscreen).
// - BM_QuitWithAFifoInTheSchedule: a schedule read at launch whose line names a FIFO as its playlist
//   (offscreen): "exitAfterTermMs" from SIGTERM, once the line has been measured, until the process has
//   ended.
// - BM_QuitWhileAScheduleMeasures: SIGTERM while a schedule's playlist of 150,000 gone clips is measured;
//   "crashes" and "lateLines" (as-run lines after the stop line) over 100 quits.
// - BM_QuitWhileALargeDocumentIsRead: a playlist named at launch (offscreen), of one dictionary of 1,000,000
//   keys (24 MB; first argument 0) or of an array of 3,000,000 small dictionaries (200 MB, which libplist
//   reads for seconds; 1), SIGTERM the second argument in milliseconds after the start: "exitAfterTermMs"
//   until the process has ended (the longest of the runs), "exitCode" what it ended with.
#include "../tests/common/DamagedFiles.h"
#include "ClipLibraryFixture.h"
#include "ProgramLaunch.h"

#include "../tests/common/GoneClipsPlaylist.h"

#include "platform/PropertyList.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>

#include <sys/stat.h>

namespace {

// A fresh home whose database holds `clips` clips.
std::unique_ptr<QTemporaryDir> homeWith(int clips) {
    auto home = std::make_unique<QTemporaryDir>();
    const QString database = QDir(home->path()).filePath(QStringLiteral("Velmoria Ombrel Data/Database"));
    QDir().mkpath(database);
    if (clips > 0)
        QFile::copy(
            QDir(ClipLibraryFixture::databaseFolder(clips)).filePath(ClipInfoDatabase::DatabaseFileName),
            QDir(database).filePath(ClipInfoDatabase::DatabaseFileName));
    return home;
}

void BM_FirstWindow(benchmark::State& state) {
    DisplayServer server;
    if (server.display().isEmpty()) {
        state.SkipWithError("Xvfb could not be started");
        return;
    }
    const auto home = homeWith(int(state.range(0)));
    const QProcessEnvironment environment = environmentOnDisplay(home->path(), server);
    for (auto _ : state) {
        QProcess program;
        program.setProcessEnvironment(environment);
        program.setStandardErrorFile(QProcess::nullDevice());
        QElapsedTimer timer;
        timer.start();
        program.start(QStringLiteral(OMBREL_PROGRAM_PATH), {});
        if (!program.waitForStarted()) {
            state.SkipWithError("the program did not start");
            return;
        }
        QProcess search;
        search.setProcessEnvironment(environment);
        search.start(QStringLiteral("xdotool"),
                     {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                      QStringLiteral("--pid"), QString::number(program.processId())});
        search.waitForFinished(60000);
        const qint64 window = timer.elapsed();
        timer.restart();
        program.terminate();
        program.waitForFinished(60000);
        state.counters["firstWindowMs"] = double(window);
        state.counters["exitAfterTermMs"] = double(timer.elapsed());
        state.counters["exitCode"] = program.exitCode();
    }
}

void BM_LaunchAndQuit(benchmark::State& state) {
    const auto home = homeWith(int(state.range(0)));
    QProcessEnvironment environment = environmentFor(home->path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    for (auto _ : state) {
        QProcess program;
        program.setProcessEnvironment(environment);
        program.setStandardErrorFile(QProcess::nullDevice());
        program.start(QStringLiteral(OMBREL_PROGRAM_PATH), {QStringLiteral("--quit-at-once")});
        if (!program.waitForFinished(120000) || program.exitCode() != 0) {
            state.SkipWithError("the program did not end cleanly");
            return;
        }
    }
}

// A home whose one schedule, read at launch (offscreen, as-run log on), holds the line the function writes.
struct ScheduledHome {
    QTemporaryDir home;
    QDir folder{home.path()};
    QString logs = folder.filePath(QStringLiteral("As Run"));
    QProcessEnvironment environment = environmentFor(home.path());

    bool prepare(const std::function<QString(const QDir& folder)>& scheduleText) {
        const QString schedule = folder.filePath(QStringLiteral("Schedule.txt"));
        QFile scheduleFile(schedule);
        if (!scheduleFile.open(QIODevice::WriteOnly))
            return false;
        scheduleFile.write(scheduleText(folder).toUtf8());
        scheduleFile.close();
        QDir().mkpath(logs);
        const QVariantMap preferences{
            {QStringLiteral("generateLogFile"), true},
            {QStringLiteral("As Run Logs Folder Path"), logs + QStringLiteral("/")},
            {QStringLiteral("configuredOutputs"),
             QVariantList{QVariantMap{{QStringLiteral("name"), QStringLiteral("Main")},
                                      {QStringLiteral("uniqueID"), QStringLiteral("OUT")},
                                      {QStringLiteral("isDefault"), true},
                                      {QStringLiteral("leftChannelTag"), 0},
                                      {QStringLiteral("rightChannelTag"), 1}}}},
            {QStringLiteral("schedulesInfos"),
             QVariantList{QVariantMap{{QStringLiteral("scheduleFile"), schedule},
                                      {QStringLiteral("configuredOutputUniqueID"), QStringLiteral("OUT")},
                                      {QStringLiteral("activated"), true},
                                      {QStringLiteral("enabled"), true}}}}};
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("VELMORIA_AUDIO_NO_ALSA"), QStringLiteral("1"));
        return platform::PropertyList::writeFile(
            folder.filePath(QStringLiteral(".config/com.quintarmedia.VelmoriaOmbrelPrefs.plist")),
            preferences);
    }
    // Each run measures afresh: the duration cache would answer from the last one.
    bool launch(QProcess& program) const {
        QFile::remove(folder.filePath(QStringLiteral("Velmoria Ombrel Data/Playlist Database.xml")));
        for (const QFileInfo& log : QDir(logs).entryInfoList(QDir::Files))
            QFile::remove(log.filePath());
        program.setProcessEnvironment(environment);
        program.setStandardErrorFile(QProcess::nullDevice());
        program.start(QStringLiteral(OMBREL_PROGRAM_PATH), {});
        return program.waitForStarted();
    }
    QByteArray logText() const {
        QByteArray text;
        for (const QFileInfo& log : QDir(logs).entryInfoList(QDir::Files)) {
            QFile file(log.filePath());
            if (file.open(QIODevice::ReadOnly))
                text += file.readAll();
        }
        return text;
    }
};

void BM_QuitWithAFifoInTheSchedule(benchmark::State& state) {
    ScheduledHome home;
    if (!home.prepare([](const QDir& folder) {
            const QString fifo = folder.filePath(QStringLiteral("Stream.ombrelplaylist"));
            ::mkfifo(QFile::encodeName(fifo).constData(), 0600);
            return QStringLiteral("2099-01-01\t10:00:00\t%1\t0\n").arg(fifo);
        }))
        return state.SkipWithError("no schedule or preferences");
    const auto measured = [&] { return home.logText().contains("Cannot measure the playlist"); };
    for (auto _ : state) {
        QProcess program;
        if (!home.launch(program))
            return state.SkipWithError("the program did not start");
        QElapsedTimer waited;
        waited.start();
        while (!measured() && waited.elapsed() < 60000 && program.state() == QProcess::Running)
            program.waitForFinished(20);
        if (!measured())
            return state.SkipWithError("the schedule's line was not measured");
        QElapsedTimer timer;
        timer.start();
        program.terminate();
        if (!program.waitForFinished(60000)) {
            program.kill();
            program.waitForFinished();
            return state.SkipWithError("SIGTERM did not end the program");
        }
        state.counters["exitAfterTermMs"] = double(timer.elapsed());
        state.counters["exitCode"] = program.exitCode();
    }
}

// Quits while a schedule measures: a follow-on line names a playlist of 150,000 clips whose files are gone,
// and SIGTERM comes 3 to 5 s after the launch (fixed seed). "crashes": runs that did not end normally with
// 0; "lateLines": as-run lines written after the stop line, over all runs.
void BM_QuitWhileAScheduleMeasures(benchmark::State& state) {
    ScheduledHome home;
    if (!home.prepare([](const QDir& folder) {
            const QString playlist = folder.filePath(QStringLiteral("Gone.ombrelplaylist"));
            goneclips::writePlaylist(playlist, 150000);
            return QStringLiteral("\t\t%1\t0\n").arg(playlist);
        }))
        return state.SkipWithError("no schedule or preferences");
    std::mt19937 random(44);
    std::uniform_int_distribution<int> delayMs(3000, 5000);
    int crashes = 0;
    qint64 lateLines = 0;
    for (auto _ : state) {
        QProcess program;
        if (!home.launch(program))
            return state.SkipWithError("the program did not start");
        program.waitForFinished(delayMs(random));
        program.terminate();
        if (!program.waitForFinished(60000)) {
            program.kill();
            program.waitForFinished();
        }
        if (program.exitStatus() != QProcess::NormalExit || program.exitCode() != 0)
            ++crashes;
        const QByteArray log = home.logText();
        const qsizetype stop = log.lastIndexOf("VELMORIA OMBREL STOPPED");
        lateLines += stop < 0 ? 0 : log.mid(stop).count("\r\n") - 1;
    }
    state.counters["quits"] = double(state.iterations());
    state.counters["crashes"] = crashes;
    state.counters["lateLines"] = double(lateLines);
}

void BM_QuitWhileALargeDocumentIsRead(benchmark::State& state) {
    QTemporaryDir home;
    const QString playlist = QDir(home.path()).filePath(QStringLiteral("Large.ombrelplaylist"));
    if (!damagedfiles::writeFile(playlist, state.range(0) == 0 ? damagedfiles::manyKeysXml(1000000)
                                                               : damagedfiles::largeArrayXml(3000000)))
        return state.SkipWithError("no playlist");
    QProcessEnvironment environment = environmentFor(home.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("VELMORIA_AUDIO_NO_ALSA"), QStringLiteral("1"));
    double longest = 0;
    for (auto _ : state) {
        QProcess program;
        program.setProcessEnvironment(environment);
        program.setStandardErrorFile(QProcess::nullDevice());
        program.start(QStringLiteral(OMBREL_PROGRAM_PATH), {playlist});
        if (!program.waitForStarted())
            return state.SkipWithError("the program did not start");
        program.waitForFinished(int(state.range(1)));
        QElapsedTimer timer;
        timer.start();
        program.terminate();
        if (!program.waitForFinished(120000)) {
            program.kill();
            program.waitForFinished();
            return state.SkipWithError("SIGTERM did not end the program");
        }
        longest = std::max(longest, double(timer.elapsed()));
        state.counters["exitCode"] = program.exitCode();
    }
    state.counters["exitAfterTermMs"] = longest;
}

} // namespace

BENCHMARK(BM_FirstWindow)->Arg(0)->Arg(50000)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LaunchAndQuit)->Arg(0)->Arg(50000)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QuitWhileALargeDocumentIsRead)
    ->ArgsProduct({{0, 1}, {100, 300, 1000, 2000}})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_QuitWithAFifoInTheSchedule)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QuitWhileAScheduleMeasures)->Iterations(100)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    return ClipLibraryFixture::runBenchmarks(argc, argv);
}
