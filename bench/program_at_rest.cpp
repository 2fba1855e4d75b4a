// What the running program costs, at rest and on air: the program itself, offscreen, in a home of its own,
// measured from /proc over 10 s once its launch has settled. For each state, "cpuPercent" is the process's
// CPU time in percent of one core and "wakeupsPerSecond" the sum of its threads' context switches a second;
// "devicePeriodsPerSecond" is the output device's own period rate for comparison.
// - BM_ApplicationWindowOnly: nothing open, nothing playing, on the Null Output.
// - BM_PlaylistWindowOpen: a playlist window open, nothing playing.
// - BM_OneClipPlaying: one clip playing (started by "Resume Playback"), its window showing meters and
//   counters.
// - BM_EightClipsAndStream: eight clips playing at once on one output that streams to a local icecast2
//   ("streaming" is 1 when icecast lists the stream).
// - BM_OneClipOnAlsaNull: one clip playing on ALSA's null PCM, the system default of the private home.
// - BM_KeypadsAtRest/N: nothing open, N Stream Deck Minis in use, emulated under the program's real HID
//   transport by a stand-in preloaded below hidapi's calls ("keypadsOpen" counts those the program holds
//   open). Compare with BM_ApplicationWindowOnly for what the keypads add.
// - BM_OneOpenKeypadsAtRest/N: the same with keypads that take one open and refuse a second, so that
//   the program reads and writes each through one handle.
// - BM_SixKeypadsAfterRandomReplugs: six keypads in use, each unplugged and plugged in again at random
//   for 40 s (gone 0.05 to 1.5 s, there 0.2 to 3 s), then all left plugged in; "keypadsAlive" counts those
//   the program then holds open and has drawn since their last plug ("keypadsWithoutHandle" the rest),
//   then the rest is measured. The stand-in has no hot-plug monitor: the program's watcher polls.
// - BM_QuitWithASlowKeypadsBacklog: one Classic in use on its Playlist page, each report taking 5 to 30 ms,
//   its page key pressed twenty times a second for 5 s, then SIGTERM: "quitSeconds" from the signal to the
//   program's end, "reportsDuringTheQuit" what the keypad was sent meanwhile.
// - BM_SixKeypadsReplugged50ms/60: the same with every keypad gone 50 ms and there 50 ms in turn for 60 s.
// "clipsStarted" and "clipsStopped" count the as-run lines at the end of the measurement.
#include "HidNodeFarm.h"
#include "tests/audio/StreamerTestSupport.h"
#include "tests/common/AudioFixtures.h"

#include "clips/SoundClip.h"
#include "platform/DocumentController.h"
#include "platform/PropertyList.h"
#include "playlist/PlaylistDocument.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <functional>
#include <memory>
#include <random>

namespace {

constexpr double kMeasureSeconds = 10.0;
constexpr double kSettleSeconds = 6.0;
constexpr double kClipSeconds = 90.0;
constexpr double kDevicePeriodsPerSecond = 48000.0 / 512.0; // the Null Output's and the null PCM's period

QString readText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// CPU ticks of the whole process (threads that ended included) and the context switches of its threads.
struct Sample {
    double cpuSeconds = 0.0;
    double contextSwitches = 0.0;
};

Sample sampleProcess(qint64 pid) {
    Sample sample;
    const QString stat = readText(QStringLiteral("/proc/%1/stat").arg(pid));
    // Fields after the command name, which may hold blanks: state is field 3, utime 14, stime 15.
    const QStringList fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() > 12)
        sample.cpuSeconds =
            (fields.at(11).toDouble() + fields.at(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
    for (const QString& task :
         QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        for (const QString& line :
             readText(QStringLiteral("/proc/%1/task/%2/status").arg(pid).arg(task)).split('\n'))
            if (line.startsWith(QLatin1String("voluntary_ctxt_switches")) ||
                line.startsWith(QLatin1String("nonvoluntary_ctxt_switches")))
                sample.contextSwitches += line.section(':', 1).trimmed().toDouble();
    return sample;
}

void pause(double seconds) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < qint64(seconds * 1000))
        QThread::msleep(20);
}

// A home with the preferences given, fixtures and, when asked, a playlist to resume.
class ProgramRig {
public:
    explicit ProgramRig(QVariantMap preferences) : mPreferences(std::move(preferences)) {
        mLogFolder = mHome.filePath(QStringLiteral("As Run/"));
        QDir().mkpath(mLogFolder);
        QDir().mkpath(mHome.filePath(QStringLiteral("Velmoria Ombrel Data/PlaybackPositions")));
        mPreferences.insert(QStringLiteral("generateLogFile"), true);
        mPreferences.insert(QStringLiteral("As Run Logs Folder Path"), mLogFolder);
    }
    ~ProgramRig() {
        if (mProgram.state() == QProcess::Running) {
            mProgram.terminate();
            if (!mProgram.waitForFinished(30000))
                mProgram.kill();
            mProgram.waitForFinished();
        }
    }

    QString homePath() const { return mHome.path(); }

    // A playlist of `clips` clips of one long tone; each clip but the last leaves the air at `outPoint` s
    // and, in fade-out mode "Never", plays on under the next one.
    bool writePlaylist(int clips, double outPoint, const QString& outputUniqueID) {
        const QString tone = mHome.filePath(QStringLiteral("Tone.wav"));
        if (!audiofixtures::writeWav(tone, 48000, 2, int64_t(48000 * kClipSeconds),
                                     audiofixtures::sine(440, 48000, 0.25f)))
            return false;
        platform::DocumentController documents;
        documents.registerDocumentType(PlaylistDocument::documentType());
        QString error;
        auto* document = qobject_cast<PlaylistDocument*>(
            documents.makeUntitledDocumentOfType(PlaylistDocument::fileType(), &error));
        if (!document)
            return false;
        documents.addDocument(document);
        document->setChain(true);
        document->setAutoChain(false);
        document->setLoop(false);
        document->setFadeOtherDocuments(false);
        for (int i = 0; i < clips; ++i) {
            auto clip = std::make_shared<SoundClip>();
            clip->setTitle(QStringLiteral("Tone %1").arg(i + 1));
            clip->setMediaFilePath(tone);
            clip->setMediaDurationInSeconds(kClipSeconds);
            clip->setDurationInSeconds(kClipSeconds);
            clip->setValidationStatus(2);
            clip->setVolume(1.0);
            clip->setFadeInDuration(0);
            clip->setUseDefaultFadeOut(false);
            clip->setFadeOutMode(QStringLiteral("Never"));
            if (outPoint > 0 && i + 1 < clips) {
                clip->setHasOutPoint(true);
                clip->setOutPointInSeconds(outPoint);
            }
            document->insertSoundClip(clip, i);
        }
        document->setConfiguredOutputUniqueID(outputUniqueID);
        mPlaylistPath = mHome.filePath(QStringLiteral("Rest.ombrelplaylist"));
        const bool saved = document->saveToURL(QUrl::fromLocalFile(mPlaylistPath), &error);
        document->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return saved;
    }
    QString playlistPath() const { return mPlaylistPath; }

    // The playlist starts on its first clip at launch.
    bool resumeAtLaunch() {
        mPreferences.insert(QStringLiteral("startUpAction"), QStringLiteral("Resume Playback"));
        return platform::PropertyList::writeFile(
            mHome.filePath(QStringLiteral("Velmoria Ombrel Data/PlaybackPositions/resume.plist")),
            QVariantMap{{"Path", QUrl::fromLocalFile(mPlaylistPath).toString()},
                        {"ItemIndex", 0},
                        {"ItemPosition", 0.0}});
    }

    bool writeHomeFile(const QString& relative, const QByteArray& bytes) {
        QFile file(mHome.filePath(relative));
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }

    // Keypads in use from the launch on, emulated in a folder of the home: Minis, or Classics showing the
    // page named; with singleOpen each takes one open and refuses a second.
    HidNodeFarm& useKeypads(int count, bool singleOpen = false, const QString& classicPage = {}) {
        mSingleOpen = singleOpen;
        mClassic = !classicPage.isEmpty();
        const QString folder = mHome.filePath(QStringLiteral("hid"));
        QDir().mkpath(folder);
        mKeypads = std::make_unique<HidNodeFarm>(folder.toStdString());
        QSettings settings(mHome.filePath(QStringLiteral(".config/Quintar/StreamDeck/velmoria-ombrel.conf")),
                           QSettings::IniFormat);
        for (int i = 1; i <= count; ++i) {
            mKeypadNames.push_back("keypad" + std::to_string(i));
            QVariantMap keypad{{"shouldUse", true}, {"shouldHold", true}};
            if (mClassic)
                keypad.insert("actionPageName", classicPage);
            settings.setValue(QString::fromStdString(serialOf(i - 1)) + QStringLiteral("_Settings"), keypad);
        }
        settings.sync();
        for (int i = 1; i <= count; ++i)
            plugKeypad(i - 1);
        return *mKeypads;
    }
    const std::vector<std::string>& keypadNames() const { return mKeypadNames; }
    void plugKeypad(int index) {
        mKeypads->plug(mKeypadNames[size_t(index)], 0x0FD9, mClassic ? 0x60 : 0x63, serialOf(index));
        if (mSingleOpen)
            mKeypads->setSingleOpen(mKeypadNames[size_t(index)]);
    }
    std::string serialOf(int index) const {
        return (mClassic ? "CLASSIC0000" : "MINI0000000") + std::to_string(index + 1);
    }
    int keypadsOpen() const {
        int open = 0;
        for (const auto& name : mKeypadNames)
            open += mKeypads->openHandles(name) > 0 ? 1 : 0;
        return open;
    }

    bool start(const QStringList& arguments, bool alsa) {
        const QString preferences =
            mHome.filePath(QStringLiteral(".config/com.quintarmedia.VelmoriaOmbrelPrefs.plist"));
        QDir().mkpath(QFileInfo(preferences).path());
        if (!platform::PropertyList::writeFile(preferences, mPreferences))
            return false;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), mHome.path());
        for (const char* name :
             {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME",
              "DBUS_SESSION_BUS_ADDRESS", "ALSA_CONFIG_PATH", "VELMORIA_VIRTUAL_AUDIO_DEVICES"})
            environment.remove(QString::fromLatin1(name));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        if (alsa)
            environment.remove(QStringLiteral("VELMORIA_AUDIO_NO_ALSA"));
        else
            environment.insert(QStringLiteral("VELMORIA_AUDIO_NO_ALSA"), QStringLiteral("1"));
        if (mKeypads) {
            environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(HID_STAND_IN_PATH));
            environment.insert(QStringLiteral("HID_STAND_IN_FOLDER"),
                               QString::fromStdString(mKeypads->folder()));
        }
        mProgram.setProcessEnvironment(environment);
        mProgram.setStandardOutputFile(QProcess::nullDevice());
        mProgram.setStandardErrorFile(mHome.filePath(QStringLiteral("stderr.txt")));
        mProgram.start(QStringLiteral(OMBREL_PROGRAM_PATH), arguments);
        return mProgram.waitForStarted(30000);
    }

    bool isRunning() const { return mProgram.state() == QProcess::Running; }
    // SIGTERM; the seconds until the program has ended, -1 when it has not within a minute.
    double terminate() {
        QElapsedTimer timer;
        timer.start();
        mProgram.terminate();
        if (!mProgram.waitForFinished(60000))
            return -1;
        return double(timer.nsecsElapsed()) * 1e-9;
    }

    // Waits until the as-run log has `starts` clip starts (none: only the settling time).
    bool settle(int starts) {
        QElapsedTimer timer;
        timer.start();
        while (starts > 0 && clipStarts() < starts) {
            if (!isRunning() || timer.elapsed() > 60000)
                return false;
            QThread::msleep(50);
        }
        pause(kSettleSeconds);
        return isRunning();
    }

    int clipStarts() const { return asRunCount(QStringLiteral("CLIP START")); }
    int asRunCount(const QString& text) const {
        int count = 0;
        for (const QString& name : QDir(mLogFolder).entryList(QDir::Files))
            count += int(readText(QDir(mLogFolder).filePath(name)).count(text));
        return count;
    }

    void measure(benchmark::State& state) {
        const Sample before = sampleProcess(mProgram.processId());
        QElapsedTimer timer;
        timer.start();
        pause(kMeasureSeconds);
        const Sample after = sampleProcess(mProgram.processId());
        const double seconds = double(timer.nsecsElapsed()) * 1e-9;
        state.SetIterationTime(seconds);
        state.counters["cpuPercent"] = (after.cpuSeconds - before.cpuSeconds) / seconds * 100.0;
        state.counters["wakeupsPerSecond"] = (after.contextSwitches - before.contextSwitches) / seconds;
        state.counters["devicePeriodsPerSecond"] = kDevicePeriodsPerSecond;
        // What played through the measurement: the clips started, and none stopped.
        state.counters["clipsStarted"] = clipStarts();
        state.counters["clipsStopped"] = asRunCount(QStringLiteral("CLIP STOP"));
        state.counters["threads"] = double(QDir(QStringLiteral("/proc/%1/task").arg(mProgram.processId()))
                                               .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                                               .size());
    }

private:
    QTemporaryDir mHome;
    QVariantMap mPreferences;
    QString mLogFolder;
    QString mPlaylistPath;
    QProcess mProgram;
    std::unique_ptr<HidNodeFarm> mKeypads;
    std::vector<std::string> mKeypadNames;
    bool mSingleOpen = false;
    bool mClassic = false;
};

QVariantMap outputOn(const QString& deviceName) {
    return QVariantMap{{"name", "Air"},
                       {"uniqueID", "ID-Air"},
                       {"deviceName", deviceName},
                       {"isDefault", true},
                       {"outputVolume", 1.0},
                       {"enableCompressorAudioUnit", true},
                       {"enableAutoGainControl", false},
                       {"leftChannelTag", 0},
                       {"rightChannelTag", 1}};
}

void runState(benchmark::State& state, ProgramRig& rig, const QStringList& arguments, int starts, bool alsa) {
    for (auto _ : state) {
        if (!rig.start(arguments, alsa)) {
            state.SkipWithError("the program did not start");
            return;
        }
        if (!rig.settle(starts)) {
            state.SkipWithError("the program did not reach the state");
            return;
        }
        rig.measure(state);
    }
}

void BM_ApplicationWindowOnly(benchmark::State& state) {
    ProgramRig rig({});
    runState(state, rig, {}, 0, false);
}

// The playlists play on a configured output of the Null Output, which their windows' pop-ups show and
// meter.
QVariantMap preferencesWithAnOutputOn(const QString& deviceName) {
    return {{"configuredOutputs", QVariantList{outputOn(deviceName)}},
            {"prelistenConfiguredOutputName", deviceName}};
}

void BM_PlaylistWindowOpen(benchmark::State& state) {
    ProgramRig rig(preferencesWithAnOutputOn(QStringLiteral("Null Output")));
    if (!rig.writePlaylist(1, 0, QStringLiteral("ID-Air"))) {
        state.SkipWithError("the playlist could not be written");
        return;
    }
    runState(state, rig, {rig.playlistPath()}, 0, false);
}

void BM_OneClipPlaying(benchmark::State& state) {
    ProgramRig rig(preferencesWithAnOutputOn(QStringLiteral("Null Output")));
    if (!rig.writePlaylist(1, 0, QStringLiteral("ID-Air")) || !rig.resumeAtLaunch()) {
        state.SkipWithError("the playlist could not be written");
        return;
    }
    runState(state, rig, {}, 1, false);
}

void BM_EightClipsAndStream(benchmark::State& state) {
    const QString password = QStringLiteral("bench-source");
    // Other programs on the machine may take a free port first: a few tries.
    std::unique_ptr<IcecastServer> icecast;
    QString error = QStringLiteral("icecast2 is not installed");
    for (int attempt = 0; attempt < 3 && !icecast && IcecastServer::isInstalled(); ++attempt) {
        icecast = std::make_unique<IcecastServer>(freePortPair(), password);
        if (!icecast->start(&error))
            icecast.reset();
    }
    if (!icecast) {
        state.SkipWithError(("icecast2 could not be started: " + error).toStdString().c_str());
        return;
    }
    const std::uint16_t port = icecast->port();
    QVariantMap output = outputOn(QStringLiteral("Null Output"));
    output.insert("serverAddess", "127.0.0.1");
    output.insert("portNumber", int(port));
    output.insert("serverPassword", password);
    output.insert("stationBitRate", 96000);
    output.insert("serverType", 1);
    output.insert("compressionType", 0);
    output.insert("serverMountPoint", "/rest.aac");
    output.insert("stationName", "Bench");
    output.insert("hasServerTrackInfo", true);
    ProgramRig rig(
        {{"configuredOutputs", QVariantList{output}}, {"prelistenConfiguredOutputName", "Null Output"}});
    if (!rig.writePlaylist(8, 0.3, QStringLiteral("ID-Air")) || !rig.resumeAtLaunch()) {
        state.SkipWithError("the playlist could not be written");
        return;
    }
    runState(state, rig, {}, 8, false);
    state.counters["streaming"] = icecast->sourcesByMount().contains(QStringLiteral("/rest.aac")) ? 1 : 0;
}

void BM_OneClipOnAlsaNull(benchmark::State& state) {
    ProgramRig rig(preferencesWithAnOutputOn(QStringLiteral("System Default")));
    // ALSA reads the home's configuration: its default PCM is the null one.
    if (!rig.writeHomeFile(QStringLiteral(".asoundrc"), "pcm.!default { type null }\n") ||
        !rig.writePlaylist(1, 0, QStringLiteral("ID-Air")) || !rig.resumeAtLaunch()) {
        state.SkipWithError("the home could not be written");
        return;
    }
    runState(state, rig, {}, 1, true);
}

void BM_KeypadsAtRest(benchmark::State& state) {
    ProgramRig rig({});
    rig.useKeypads(int(state.range(0)));
    runState(state, rig, {}, 0, false);
    state.counters["keypadsOpen"] = rig.keypadsOpen();
}

void BM_OneOpenKeypadsAtRest(benchmark::State& state) {
    ProgramRig rig({});
    rig.useKeypads(int(state.range(0)), true);
    runState(state, rig, {}, 0, false);
    state.counters["keypadsOpen"] = rig.keypadsOpen();
}

// Six keypads in use, each unplugged and plugged in again for `seconds`, gone and there for the times the
// functions draw, then all left plugged in; "keypadsAlive" counts those the program then holds open and has
// drawn since their last plug, "keypadsWithoutHandle" the rest. Then the program is measured.
void replugSixKeypads(benchmark::State& state, double seconds, const std::function<int()>& gone,
                      const std::function<int()>& there) {
    constexpr int kKeypads = 6;
    ProgramRig rig({});
    HidNodeFarm& keypads = rig.useKeypads(kKeypads);
    if (!rig.start({}, false) || !rig.settle(0)) {
        state.SkipWithError("the program did not start");
        return;
    }
    if (rig.keypadsOpen() != kKeypads) {
        state.SkipWithError("the keypads were not opened at launch");
        return;
    }
    QElapsedTimer clock;
    clock.start();
    std::vector<qint64> nextChange(kKeypads);
    std::vector<bool> plugged(kKeypads, true);
    for (int i = 0; i < kKeypads; ++i)
        nextChange[size_t(i)] = there();
    int replugs = 0;
    while (clock.elapsed() < qint64(seconds * 1000)) {
        for (int i = 0; i < kKeypads; ++i) {
            if (clock.elapsed() < nextChange[size_t(i)])
                continue;
            if (plugged[size_t(i)]) {
                keypads.unplug(rig.keypadNames()[size_t(i)]);
                nextChange[size_t(i)] = clock.elapsed() + gone();
            } else {
                rig.plugKeypad(i);
                ++replugs;
                nextChange[size_t(i)] = clock.elapsed() + there();
            }
            plugged[size_t(i)] = !plugged[size_t(i)];
        }
        QThread::msleep(5);
    }
    for (int i = 0; i < kKeypads; ++i)
        if (!plugged[size_t(i)]) {
            rig.plugKeypad(i);
            ++replugs;
        }
    // Past the reopening's tries and a few of the watcher's polls.
    pause(8.0);
    int alive = 0;
    for (const auto& name : rig.keypadNames())
        alive += keypads.openHandles(name) > 0 && keypads.reportsWritten(name) > 0 ? 1 : 0;
    for (auto _ : state)
        rig.measure(state);
    state.counters["keypadsAlive"] = alive;
    state.counters["keypadsWithoutHandle"] = kKeypads - alive;
    state.counters["replugs"] = replugs;
}

void BM_SixKeypadsAfterRandomReplugs(benchmark::State& state) {
    std::mt19937 random(45);
    std::uniform_int_distribution<int> gone(50, 1500), there(200, 3000);
    replugSixKeypads(
        state, 40, [&] { return gone(random); }, [&] { return there(random); });
}

// Every keypad gone 50 ms and there 50 ms in turn for a minute (the argument: seconds).
void BM_SixKeypadsReplugged50ms(benchmark::State& state) {
    replugSixKeypads(
        state, double(state.range(0)), [] { return 50; }, [] { return 50; });
}

void BM_QuitWithASlowKeypadsBacklog(benchmark::State& state) {
    ProgramRig rig({});
    HidNodeFarm& keypads = rig.useKeypads(1, false, QStringLiteral("Playlist"));
    const std::string keypad = rig.keypadNames().front();
    keypads.setReportTime(keypad, 5, 30);
    if (!rig.start({}, false) || !rig.settle(0)) {
        state.SkipWithError("the program did not start");
        return;
    }
    // The Classic's page key (key 14, byte 11 of its report) pressed and let go twenty times a second.
    std::vector<uint8_t> pressed(16, 0), released(16, 0);
    pressed[0] = released[0] = 1;
    pressed[11] = 1;
    QElapsedTimer hammering;
    hammering.start();
    int presses = 0;
    while (hammering.elapsed() < 5000) {
        presses += keypads.sendInput(keypad, pressed) > 0 ? 1 : 0;
        QThread::msleep(25);
        keypads.sendInput(keypad, released);
        QThread::msleep(25);
    }
    const long long writtenBefore = keypads.reportsWritten(keypad);
    for (auto _ : state) {
        const double seconds = rig.terminate();
        if (seconds < 0) {
            state.SkipWithError("the program did not end within a minute");
            return;
        }
        state.SetIterationTime(seconds);
        state.counters["quitSeconds"] = seconds;
    }
    state.counters["pagePresses"] = presses;
    state.counters["reportsDuringTheQuit"] = double(keypads.reportsWritten(keypad) - writtenBefore);
}

} // namespace

BENCHMARK(BM_ApplicationWindowOnly)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_PlaylistWindowOpen)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_OneClipPlaying)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_EightClipsAndStream)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_OneClipOnAlsaNull)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_KeypadsAtRest)->Arg(1)->Arg(6)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_OneOpenKeypadsAtRest)->Arg(2)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_SixKeypadsAfterRandomReplugs)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_QuitWithASlowKeypadsBacklog)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_SixKeypadsReplugged50ms)->Arg(60)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

int main(int argc, char** argv) {
    // The playlists are written with a home of the benchmark's own.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
        qunsetenv(name);
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
