// Launching the program with clip databases of 0 and 50,000 clips, as a user starts it: the program itself
// under a display server of the benchmark's own (Xvfb), with a home of its own holding the database.
// - BM_FirstWindow: "firstWindowMs" from the start until a window of the program is visible (xdotool),
//   then a termination request (SIGTERM) while the database is still being read: "exitAfterTermMs" until
//   the process has ended, "exitCode" what it ended with.
// - BM_LaunchAndQuit: the whole run of `--quit-at-once` without a display (offscreen).
#include "ClipLibraryFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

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

QProcessEnvironment environmentFor(const QString& home) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    environment.remove(QStringLiteral("XDG_CONFIG_HOME"));
    environment.remove(QStringLiteral("XDG_DATA_HOME"));
    environment.remove(QStringLiteral("XDG_STATE_HOME"));
    return environment;
}

// Xvfb on a display it picks itself.
class DisplayServer {
public:
    DisplayServer() {
        mServer.setProgram(QStringLiteral("Xvfb"));
        mServer.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                              QStringLiteral("0"), QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
                              QStringLiteral("tcp")});
        mServer.start();
        if (mServer.waitForStarted() && mServer.waitForReadyRead(10000))
            mDisplay = QStringLiteral(":") + QString::fromLatin1(mServer.readLine().trimmed());
    }
    ~DisplayServer() {
        mServer.terminate();
        mServer.waitForFinished(5000);
    }
    QString display() const { return mDisplay; }

private:
    QProcess mServer;
    QString mDisplay;
};

void BM_FirstWindow(benchmark::State& state) {
    DisplayServer server;
    if (server.display().isEmpty()) {
        state.SkipWithError("Xvfb could not be started");
        return;
    }
    const auto home = homeWith(int(state.range(0)));
    QProcessEnvironment environment = environmentFor(home->path());
    environment.insert(QStringLiteral("DISPLAY"), server.display());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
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

} // namespace

BENCHMARK(BM_FirstWindow)->Arg(0)->Arg(50000)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LaunchAndQuit)->Arg(0)->Arg(50000)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    return ClipLibraryFixture::runBenchmarks(argc, argv);
}
