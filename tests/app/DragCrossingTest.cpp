// Outside events during the drags of the program's windows, in the program itself on displays of the test's
// own: every drag source (a playlist row, a preset button held with Ctrl, a file from another program, and
// the keypad editor's key, page and action) x every outside event (none, a keypad unplugged and one plugged
// in, a later launch with a playlist, the one-preset rule handing a later launch's preset over, a schedule's
// hand-over closing the playlist on air, SIGTERM), each come while the drag is held over its target, x every
// drop target (between two rows, over a row's field, over a button, at the table's bottom edge held until
// the table has scrolled to its end; the keypad editor's drags to a key or a keypad's picture). The gestures
// are real (xdotool), and a small agent preloaded into the program says where its widgets are and whether a
// drag runs. After each crossing: the program lives, the drag has ended (keys reach the program again), and
// the saved documents hold the drop where the pointer was (or nothing changed where its target went away);
// each quit ends with 0. The suite runs each gesture under each event once, the targets taken in turn;
// DRAG_CROSSING_FULL=1 runs the whole table, DRAG_CROSSING_REPEATS=n every run n times, and
// DRAG_CROSSING_GESTURES=key,page the gestures named only.
#include "ChildLanes.h"
#include "OutsideFileSource.h"
#include "RunningProgram.h"
#include "common/AudioFixtures.h"
#include "common/TestHome.h"

#include "HidNodeFarm.h"

#include "clips/SoundClip.h"
#include "platform/DocumentController.h"
#include "platform/PropertyList.h"
#include "playlist/PlaylistDocument.h"
#include "preset/PresetDocument.h"
#include "preset/PresetMatrix.h"

#include <QApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QDrag>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLocalSocket>
#include <QMimeData>
#include <QMouseEvent>
#include <QScreen>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>

namespace {

constexpr int kRows = 24;
const QStringList kGestures{"row", "button", "file"};
// The keypad editor's drags, each to its own target: a key's action to another key, a page to the keypad's
// picture, an action of the list to a key.
const QStringList kKeypadGestures{"key", "page", "action"};
const QStringList kEvents{"none", "unplug", "plug", "launch", "one-preset", "hand-over", "sigterm"};
const QStringList kTargets{"between", "field", "button", "edge"};

struct Cell {
    QString gesture, event, target;
    QString name() const { return gesture + ' ' + event + ' ' + target; }
    QStringList parts() const { return {gesture, event, target}; }
    bool ownRun() const { return event == "sigterm" || event == "hand-over"; }
};

// The documents as saved: the playlist's rows, each preset's buttons of the first bank, the rows' fades.
struct Saved {
    QStringList show;
    QStringList drag;
    QStringList other;
    QMap<QString, QString> showFades; // a row's title to its "in/out" fades
    bool sameDocuments(const Saved& o) const { return show == o.show && drag == o.drag && other == o.other; }
};

// Under the address sanitizer its runtime must come first of every library preloaded into the program: the
// one this test process runs on, with a colon, else nothing.
QString sanitizerRuntimeFirst() {
#ifdef __SANITIZE_ADDRESS__
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (maps.open(QIODevice::ReadOnly))
        for (const QByteArray& line : maps.readAll().split('\n'))
            if (const int at = line.indexOf('/'); at >= 0 && line.contains("/libasan.so"))
                return QString::fromLocal8Bit(line.mid(at)).trimmed() + ':';
#endif
    return {};
}

QStringList moveTo(const QPoint& point, const char* pause = "0.15") {
    return {"mousemove", QString::number(point.x()), QString::number(point.y()), "sleep", pause};
}

QPoint centre(const QJsonArray& rect) {
    return QPoint(rect[0].toInt() + rect[2].toInt() / 2, rect[1].toInt() + rect[3].toInt() / 2);
}
QRect rectOf(const QJsonArray& rect) {
    return QRect(rect[0].toInt(), rect[1].toInt(), rect[2].toInt(), rect[3].toInt());
}

// One program with its documents, its keypads and its display, as a station runs it.
class StationRun {
public:
    StationRun(VirtualDisplay& display, bool handOver) : mDisplay(display), mHandOver(handOver) {}
    ~StationRun() {
        if (program.isRunning()) {
            program.process.kill();
            program.process.waitForFinished();
        }
    }

    bool start() {
        mOutside = media("Outside", 1);
        platform::DocumentController documents;
        documents.registerDocumentType(PlaylistDocument::documentType());
        documents.registerDocumentType(PresetDocument::documentType());
        QStringList rows;
        for (int row = 1; row <= kRows; ++row)
            rows << QStringLiteral("Row %1").arg(row, 2, 10, QLatin1Char('0'));
        if (!writePlaylist(documents, path("Show"), rows) ||
            !writePlaylist(documents, path("Next"), {"Next 1", "Next 2"}) ||
            !writePlaylist(documents, path("Later"), {"Later 1"}) ||
            !writePreset(path("Drag", true), {"Button A", "Button B"}) ||
            !writePreset(path("Other", true), {"Other A"}))
            return false;
        QVariantMap preferences{{"startUpAction", "Do Nothing"},
                                {"onePresetAtATime", true},
                                {"configuredOutputs", QVariantList{QVariantMap{{"name", "Main"},
                                                                               {"uniqueID", "OUT"},
                                                                               {"isDefault", true},
                                                                               {"leftChannelTag", 0},
                                                                               {"rightChannelTag", 1}}}}};
        QStringList arguments{path("Drag", true)};
        if (mHandOver) {
            // The playlist on air now, the next one a little later: its start closes the first.
            const QDateTime now = QDateTime::currentDateTime();
            mHandOverAt = now.addSecs(16).addMSecs(-now.time().msec());
            const auto line = [](const QDateTime& at, const QString& file) {
                return QStringLiteral("%1\t%2\t%3\t0\n")
                    .arg(at.toString("yyyy-MM-dd"), at.toString("HH:mm:ss"), file);
            };
            QFile schedule(mHome.filePath("Schedule.txt"));
            if (!schedule.open(QIODevice::WriteOnly))
                return false;
            schedule.write((line(now.addSecs(1), path("Show")) + line(mHandOverAt, path("Next"))).toUtf8());
            schedule.close();
            preferences.insert("schedulesInfos",
                               QVariantList{QVariantMap{{"scheduleFile", schedule.fileName()},
                                                        {"configuredOutputUniqueID", "OUT"},
                                                        {"activated", true},
                                                        {"enabled", true}}});
        } else {
            arguments.prepend(path("Show"));
        }
        const QString file = mHome.filePath(".config/com.quintarmedia.VelmoriaOmbrelPrefs.plist");
        QDir().mkpath(QFileInfo(file).path());
        if (!platform::PropertyList::writeFile(file, preferences))
            return false;

        // Keypads in use from the launch on, emulated in a folder of the home.
        QDir().mkpath(mHome.filePath("keypads"));
        QSettings keypads(mHome.filePath(".config/Quintar/StreamDeck/velmoria-ombrel.conf"),
                          QSettings::IniFormat);
        for (const char* serial : {"MINI00000001", "CLASSIC00001"})
            keypads.setValue(QStringLiteral("%1_Settings").arg(serial),
                             QVariantMap{{"shouldUse", true}, {"shouldHold", true}});
        keypads.sync();
        mKeypads = std::make_unique<HidNodeFarm>(mHome.filePath("keypads").toStdString());
        mKeypads->plug("hidraw1", 0x0FD9, 0x63, "MINI00000001");
        // This run's home (the test home points the process's folders there).
        program.environment = RunningProgram::defaultEnvironment();
        program.useDisplay(mDisplay);
        program.environment.insert("LD_PRELOAD", sanitizerRuntimeFirst() +
                                                     QStringLiteral(HID_STAND_IN_PATH ":" DRAG_AGENT_PATH));
        program.environment.insert("HID_STAND_IN_FOLDER", QString::fromStdString(mKeypads->folder()));
        program.environment.insert("OMBREL_DRAG_AGENT", mHome.filePath("agent"));
        // Freed memory scribbled over, so that a use after free shows as surely as it can without the
        // sanitizers.
        program.environment.insert("MALLOC_PERTURB_", "165");
        if (!program.start(arguments))
            return false;
        if (!waitFor([&] { return program.hasExited() || !windows("^Drag$").isEmpty(); }, 60000))
            return false;
        if (!mHandOver && !waitFor([&] { return !windows("^Show$").isEmpty(); }, 30000))
            return false;
        // The schedule opens the next playlist ahead of its time: it is put aside before any gesture.
        if (mHandOver &&
            !waitFor([&] { return !windows("^Show$").isEmpty() && !windows("^Next$").isEmpty(); }, 40000))
            return false;
        arrange();
        return startFileSource();
    }

    // The agent's answer to a request; empty when the program does not answer.
    QJsonObject ask(const QString& request) {
        if (!mAgent || mAgent->state() != QLocalSocket::ConnectedState) {
            mAgent = std::make_unique<QLocalSocket>();
            mAgent->connectToServer(mHome.filePath("agent"));
            if (!mAgent->waitForConnected(2000))
                return {};
        }
        mAgent->write(request.toUtf8() + '\n');
        if (!mAgent->waitForBytesWritten(2000))
            return {};
        QDeadlineTimer deadline(5000);
        while (!mAgent->canReadLine())
            if (!mAgent->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
                return {};
        return QJsonDocument::fromJson(mAgent->readLine()).object();
    }
    QJsonArray windows(const QString& pattern) { return ask("windows " + pattern)["windows"].toArray(); }
    QJsonObject table() { return ask("table ^Show$"); }
    int dragObjects() { return ask("drags")["objects"].toInt(); }
    // Whether the program takes keys again (a running drag takes every key first): a key that does nothing
    // (Shift) typed at the playlist's window until one reaches it.
    bool takesKeys(int milliseconds) {
        const QString window =
            mDisplay.visibleWindowsNamed("^(Stream Deck|Show|Next|Drag|Other)\\*?$").value(0);
        if (window.isEmpty())
            return false;
        const int before = ask("keys")["keys"].toInt();
        QDeadlineTimer deadline(milliseconds);
        do {
            mDisplay.xdotool({"windowfocus", window});
            mDisplay.xdotool({"key", "shift"});
            if (waitFor([&] { return ask("keys")["keys"].toInt() > before; }, 700))
                return true;
        } while (!deadline.hasExpired() && program.isRunning());
        return false;
    }

    // The windows side by side, as an operator lays them out: the playlist, the preset beside it, others
    // below, away from both.
    void arrange() {
        QCoreApplication::processEvents();
        place("^Show$", QPoint(0, 0));
        const QJsonArray show = windows("^Show$");
        const int right = show.isEmpty() ? 740 : rectOf(show[0].toObject()["rect"].toArray()).right() + 20;
        place("^Drag$", QPoint(right, 0));
        place("^Other$", QPoint(right, 0));
        place("^Later$", QPoint(right, 640));
        place("^Next$", QPoint(right, 640));
        // Over the playlist: in its runs the keypad editor's drags are the gestures.
        place("^Stream Deck$", QPoint(0, 0));
        QThread::msleep(300);
    }
    void raise(const QString& title) {
        for (const QString& window : mDisplay.visibleWindowsNamed(title))
            mDisplay.xdotool({"windowraise", window});
        QThread::msleep(200);
    }
    void place(const QString& title, const QPoint& at) {
        for (const QString& window : mDisplay.visibleWindowsNamed(title))
            mDisplay.xdotool({"windowmove", window, QString::number(at.x()), QString::number(at.y())});
    }

    // A later launch of the program with a document, from a station's launcher: it hands the document over
    // and ends.
    bool launch(const QString& document) {
        RunningProgram later;
        later.useDisplay(mDisplay);
        return later.start({document}) && later.waitForExit() == 0;
    }
    void unplug() { mKeypads->unplug("hidraw1"); }
    void plug() { mKeypads->plug("hidraw2", 0x0FD9, 0x60, "CLASSIC00001"); }
    void restoreKeypads() {
        mKeypads->unplug("hidraw2");
        mKeypads->plug("hidraw1", 0x0FD9, 0x63, "MINI00000001");
    }

    // Every open document saved from its window, as the operator saves it.
    void saveAll() {
        for (const QString& title : {"Show", "Drag", "Other"})
            for (const QString& window : mDisplay.visibleWindowsNamed("^" + title + "\\*?$")) {
                mDisplay.xdotool({"windowfocus", "--sync", window});
                QThread::msleep(100);
                mDisplay.xdotool({"key", "ctrl+s"});
                QThread::msleep(300);
            }
    }
    Saved saved() {
        Saved state;
        PlaylistDocument show;
        QString error;
        if (show.readFromURL(QUrl::fromLocalFile(path("Show")), PlaylistDocument::fileType(), &error))
            for (const auto& clip : show.playlistItems()) {
                state.show << clip->title();
                state.showFades.insert(
                    clip->title(),
                    QStringLiteral("%1/%2").arg(clip->fadeInDuration()).arg(clip->fadeOutDuration()));
            }
        const auto buttons = [&](const QString& name) {
            QStringList titles;
            PresetDocument preset;
            if (preset.readFromURL(QUrl::fromLocalFile(path(name, true)), PresetDocument::fileType(), &error))
                for (int button = 0; button < PresetMatrix::rows * PresetMatrix::columns; ++button) {
                    const auto clip = preset.clipAt(button, 0);
                    titles << (clip && !clip->mediaFilePath().isEmpty() ? clip->title() : QString());
                }
            return titles;
        };
        state.drag = buttons("Drag");
        state.other = buttons("Other");
        return state;
    }

    QString path(const QString& name, bool preset = false) const {
        return mHome.filePath(name + (preset ? ".ombrelpreset" : ".ombrelplaylist"));
    }
    QString outsideFile() const { return mOutside; }
    QStringList pickUpFile() const { return mSource.pickUp(); }
    QDateTime handOverAt() const { return mHandOverAt; }

    RunningProgram program;

private:
    // A tone file named as its clip: the program titles a clip by its file. The first row is long enough to
    // be on air past a hand-over.
    QString media(const QString& title, int seconds) const {
        const QString file = mHome.filePath(title + ".wav");
        if (!QFile::exists(file))
            audiofixtures::writeWav(file, 48000, 1, 48000 * int64_t(seconds),
                                    audiofixtures::sine(440, 48000, 0.2f));
        return file;
    }
    SoundClipPtr clip(const QString& title, int seconds = 2) const {
        auto made = std::make_shared<SoundClip>();
        made->setMediaFilePath(media(title, seconds));
        made->setTitle(title);
        made->setValidationStatus(SoundClip::Valid);
        made->setMediaDurationInSeconds(seconds);
        made->setDurationInSeconds(seconds);
        made->setVolume(1.0);
        made->setIsComplete(true);
        // Fades of its own, so that a row's fade fields take typing (and, unless told not to, drops).
        made->setFadeInDuration(1.0);
        made->setUseDefaultFadeOut(false);
        made->setFadeOutMode("Always");
        made->setFadeOutDuration(20);
        return made;
    }
    bool writePlaylist(platform::DocumentController& documents, const QString& file,
                       const QStringList& rows) {
        QString error;
        auto* made = qobject_cast<PlaylistDocument*>(
            documents.makeUntitledDocumentOfType(PlaylistDocument::fileType(), &error));
        if (!made)
            return false;
        documents.addDocument(made);
        made->setFadeOtherDocuments(false);
        for (const QString& title : rows)
            made->insertSoundClip(clip(title, made->playlistItems().isEmpty() ? 40 : 2),
                                  made->playlistItems().size());
        made->setConfiguredOutputUniqueID("OUT");
        const bool written = made->saveToURL(QUrl::fromLocalFile(file), &error);
        made->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return written;
    }
    bool writePreset(const QString& file, const QStringList& buttons) {
        PresetDocument preset;
        for (int button = 0; button < buttons.size(); ++button)
            preset.setClip(clip(buttons[button]), button, 0);
        QString error;
        return preset.saveToURL(QUrl::fromLocalFile(file), &error);
    }
    bool startFileSource() {
        return mSource.start(mDisplay.name, mOutside, QStringLiteral("DragCrossingFileSource.Child"));
    }

    VirtualDisplay& mDisplay;
    bool mHandOver;
    TestHome mHome;
    QString mOutside;
    std::unique_ptr<HidNodeFarm> mKeypads;
    std::unique_ptr<QLocalSocket> mAgent;
    OutsideFileSource mSource;
    QDateTime mHandOverAt;
};

// A cell's plan: where its gesture starts, where it is let go, and what the documents then hold.
struct Plan {
    QList<QStringList> pickUp; // pressed and moved off the source
    QPoint target;             // let go here
    bool holdAtEdge = false;   // until the table has scrolled to its end
    std::function<Saved(const Saved&, int boundary)> expect;
    bool ctrl = false;
};

// Where a drop at a point of the table goes: the boundary before the row under it, or after it from its
// middle down; past the last row, the end.
int boundaryAt(const QJsonObject& table, const QPoint& point) {
    const int first = table["value"].toInt() / 55; // the table's base row height, every row closed
    const QJsonArray rows = table["rows"].toArray();
    for (int i = 0; i < rows.size(); ++i) {
        const QRect rect = rectOf(rows[i].toObject()["rect"].toArray());
        if (point.y() >= rect.top() && point.y() <= rect.bottom())
            return first + i + (point.y() >= rect.center().y() ? 1 : 0);
    }
    return kRows;
}

// The keypad editor's source and target, the editor opened from the Window menu (and a page's pane for a
// key's or an action's drag) as the operator opens them.
QString planKeypad(StationRun& run, const Cell& cell, Plan& plan) {
    // No space in a pattern the agent is asked with.
    const QString editor = QStringLiteral("^Stream.Deck$");
    if (run.windows(editor).isEmpty()) {
        for (int attempt = 0; attempt < 3 && run.windows(editor).isEmpty(); ++attempt) {
            const QJsonObject menu = run.ask("menu ^Drag\\*?$ showStreamDeckWindow");
            if (!menu.contains("title"))
                return "no Window menu";
            QProcess::execute("xdotool", moveTo(centre(menu["title"].toArray())) + QStringList{"click", "1"});
            QJsonObject open;
            waitFor([&] { return (open = run.ask("menu ^Drag\\*?$ showStreamDeckWindow")).contains("item"); },
                    3000);
            if (open.contains("item"))
                QProcess::execute("xdotool",
                                  moveTo(centre(open["item"].toArray())) + QStringList{"click", "1"});
            waitFor([&] { return !run.windows(editor).isEmpty(); }, 5000);
        }
        if (run.windows(editor).isEmpty())
            return "the keypad editor did not open";
        run.arrange();
    }
    // In front, as the operator brings it: a later launch's window may have come over it.
    run.raise("^Stream Deck$");
    const auto found = [&](const QString& name) {
        return run.ask("find " + editor + " " + name)["rects"].toArray();
    };
    const bool editing = cell.gesture != "page";
    if (editing != !found("QTRStreamDeckDeviceButtonView").isEmpty()) {
        const QJsonArray buttons = found(editing ? "editButton@pagesTableView" : "okButton");
        if (buttons.isEmpty())
            return "no page to edit";
        QProcess::execute("xdotool",
                          moveTo(centre(buttons[0].toArray())) + QStringList{"click", "1", "sleep", "0.6"});
        if (!waitFor([&] { return editing == !found("QTRStreamDeckDeviceButtonView").isEmpty(); }, 5000))
            return "the page's pane did not come";
    }
    QPoint from;
    if (cell.gesture == "key") {
        const QJsonArray keys = found("QTRStreamDeckDeviceButtonView");
        if (keys.size() < 5)
            return "no keys";
        from = centre(keys[0].toArray());
        plan.target = centre(keys[4].toArray());
    } else if (cell.gesture == "action") {
        const QJsonArray keys = found("QTRStreamDeckDeviceButtonView");
        const QJsonArray actions = found("QTRStreamDeckActionTableCellView@availableActionsTableView");
        if (keys.size() < 3 || actions.size() < 2)
            return "no action or key";
        // The row's first column, level with its cell's Edit button.
        const QJsonArray list = found("availableActionsTableView");
        if (list.isEmpty())
            return "no actions list";
        from = QPoint(rectOf(list[0].toArray()).left() + 30, rectOf(actions[1].toArray()).center().y());
        plan.target = centre(keys[2].toArray());
    } else {
        const QJsonArray pages = found("QTRStreamDeckActionPageTableCellView@pagesTableView");
        // A keypad plugged in again shows once the program has opened it.
        QJsonArray pictures;
        waitFor([&] { return !(pictures = found("QTRStreamDeckDeviceView")).isEmpty(); }, 15000);
        if (pages.isEmpty() || pictures.isEmpty())
            return "no page or keypad";
        const QJsonArray table = found("pagesTableView");
        if (table.isEmpty())
            return "no pages table";
        from = QPoint(rectOf(table[0].toArray()).left() + 30, rectOf(pages[0].toArray()).center().y());
        plan.target = centre(pictures[0].toArray());
    }
    plan.pickUp = {moveTo(from, "0.2") + QStringList{"mousedown", "1", "sleep", "0.1"} +
                   moveTo(from + QPoint(0, 4)) + moveTo(from + QPoint(2, 14), "0.2") +
                   moveTo((from + plan.target) / 2)};
    // A drop in the keypad editor changes no document.
    plan.expect = [](const Saved& was, int) { return was; };
    return {};
}

QString planDocuments(StationRun& run, const Cell& cell, const Saved& before, Plan& plan, QString& dragged);
QString holdAndLetGo(StationRun& run, const Cell& cell, const Saved& before, const Plan& plan,
                     const QString& dragged, bool keypad, QString* where);

QString runCell(StationRun& run, const Cell& cell, QString* where) {
    run.arrange();
    const Saved before = run.saved();
    Plan plan;
    QString dragged;
    const bool keypad = kKeypadGestures.contains(cell.gesture);
    if (keypad) {
        if (const QString missing = planKeypad(run, cell, plan); !missing.isEmpty())
            return missing;
    } else if (const QString missing = planDocuments(run, cell, before, plan, dragged); !missing.isEmpty()) {
        return missing;
    }
    return holdAndLetGo(run, cell, before, plan, dragged, keypad, where);
}

// A playlist's row, a preset's button or a file, and its target in the playlist or the preset.
QString planDocuments(StationRun& run, const Cell& cell, const Saved& before, Plan& plan, QString& dragged) {
    const QJsonObject table = run.table();
    const QJsonArray rows = table["rows"].toArray();
    const QJsonArray grids = run.ask("find ^Drag$ PresetMatrix")["rects"].toArray();
    if (rows.size() < 5 || grids.isEmpty())
        return "no source or target";
    const QPoint grid = rectOf(grids[0].toArray()).topLeft();
    const QRect viewport = rectOf(table["viewport"].toArray());
    const int first = table["value"].toInt() / 55;
    // The source.
    int from = -1;
    if (cell.gesture == "row") {
        // The first row wholly in view; in a hand-over's run the one after it, clear of the clip on air.
        int shown = 0;
        while (shown + 1 < rows.size() &&
               rectOf(rows[shown].toObject()["rect"].toArray()).top() < viewport.top())
            ++shown;
        if (cell.event == "hand-over")
            ++shown;
        from = first + shown;
        dragged = before.show.value(from);
        const QPoint grip(viewport.left() + 30,
                          rectOf(rows[shown].toObject()["rect"].toArray()).center().y());
        plan.pickUp = {moveTo(grip, "0.2") + QStringList{"mousedown", "1", "sleep", "0.2"} +
                       moveTo(grip + QPoint(0, 4)) + moveTo(grip + QPoint(3, 16))};
    } else if (cell.gesture == "button") {
        dragged = before.drag.value(0);
        const QPoint a = grid + PresetMatrix::cellRect(0).center();
        plan.ctrl = true;
        plan.pickUp = {moveTo(a, "0.2") +
                       QStringList{"keydown", "ctrl", "sleep", "0.2", "mousedown", "1", "sleep", "0.2"} +
                       moveTo(a + QPoint(12, 0)) + moveTo(a + QPoint(30, 4))};
    } else {
        dragged = "Outside";
        plan.pickUp = {run.pickUpFile()};
    }
    // The target, and what it takes: a row moved, or a clip put in, at the boundary under the pointer; a
    // clip put on button C.
    const auto intoShow = [cell, from, dragged](const Saved& was, int at) {
        Saved now = was;
        if (cell.gesture == "row") {
            if (at != from && at != from + 1)
                now.show.move(from, at > from ? at - 1 : at);
        } else {
            now.show.insert(at, dragged);
        }
        return now;
    };
    plan.expect = intoShow;
    if (cell.target == "between") {
        const QRect fourth = rectOf(rows[3].toObject()["rect"].toArray());
        plan.target = QPoint(viewport.left() + 200, fourth.top() + 8);
    } else if (cell.target == "field") {
        const QJsonObject fields = rows[2].toObject()["fields"].toObject();
        if (!fields.contains("fadeOutField"))
            return "no field";
        plan.target = centre(fields["fadeOutField"].toObject()["rect"].toArray());
    } else if (cell.target == "edge") {
        plan.target = QPoint(viewport.left() + 200, viewport.bottom() - 3);
        plan.holdAtEdge = true;
    } else {
        // The first empty button from C on: a drop on a button that holds a clip asks first.
        const int button = int(before.drag.indexOf(QString(), 2));
        if (button < 0)
            return "no empty button";
        plan.target = grid + PresetMatrix::cellRect(button).center();
        plan.expect = [dragged, button](const Saved& was, int) {
            Saved now = was;
            now.drag[button] = dragged;
            return now;
        };
    }
    return {};
}

// The plan's gesture with the cell's event while it is held, let go, and judged.
QString holdAndLetGo(StationRun& run, const Cell& cell, const Saved& before, const Plan& plan,
                     const QString& dragged, bool keypad, QString* where) {
    // Pressed, moved off the source, over the target and held there.
    // A press the window took as a click (a busy program, a window just raised) is tried again. A file's
    // drag is another program's.
    for (int attempt = 0;; ++attempt) {
        const int dragsBefore = run.dragObjects();
        for (const QStringList& step : plan.pickUp)
            QProcess::execute("xdotool", step);
        QProcess::execute("xdotool", moveTo(plan.target + QPoint(-6, -6)) + moveTo(plan.target, "0.3") +
                                         moveTo(plan.target + QPoint(1, 0), "0.3"));
        if (cell.gesture == "file" || run.dragObjects() > dragsBefore)
            break;
        QProcess::execute("xdotool", {"mouseup", "1", "keyup", "ctrl"});
        if (attempt == 2)
            return "the gesture never started";
        QThread::msleep(500);
    }
    int boundary = -1;
    const auto scrolledToTheEnd = [&] {
        const QJsonObject now = run.table();
        return now["value"].toInt() == now["maximum"].toInt() && now["maximum"].toInt() > 0;
    };
    if (plan.holdAtEdge && !waitFor(scrolledToTheEnd, 20000)) {
        QProcess::execute("xdotool", {"mouseup", "1", "keyup", "ctrl"});
        return "the table did not scroll under the held drag";
    }
    if (cell.target != "button")
        boundary = boundaryAt(run.table(), plan.target);
    // The outside event while the drag is held.
    bool targetGone = false;
    if (cell.event == "unplug") {
        run.unplug();
    } else if (cell.event == "plug") {
        run.plug();
    } else if (cell.event == "launch") {
        if (!run.launch(run.path("Later")))
            return "the later launch failed";
        waitFor([&] { return !run.windows("^Later$").isEmpty(); }, 10000);
        // Out of the way of the target, as the operator puts it.
        run.arrange();
    } else if (cell.event == "one-preset") {
        if (!run.launch(run.path("Other", true)))
            return "the later launch failed";
        waitFor([&] { return run.windows("^Drag\\*?$").isEmpty() && !run.windows("^Other$").isEmpty(); },
                10000);
        run.arrange();
        targetGone = cell.target == "button";
    } else if (cell.event == "hand-over") {
        // Held through the hand-over until the playlist on air has closed under the drag.
        if (!waitFor([&] { return run.windows("^Show\\*?$").isEmpty(); },
                     int(QDateTime::currentDateTime().msecsTo(run.handOverAt())) + 20000))
            return "the hand-over did not close the playlist";
        targetGone = cell.target != "button";
    } else if (cell.event == "sigterm") {
        run.program.process.terminate();
        const int code = run.program.waitForExit();
        QProcess::execute("xdotool", {"mouseup", "1", "keyup", "ctrl"});
        return code == 0 ? "quit" : QStringLiteral("the quit ended with %1").arg(code);
    }
    QThread::msleep(300);
    // Let go where it is held, without a move: a move after the event would make another drag of it.
    QProcess::execute("xdotool", {"mouseup", "1", "sleep", "0.2", "keyup", "ctrl"});
    QThread::msleep(300);
    if (!run.program.isRunning())
        return "the program died: " + run.program.endState();
    if (!run.takesKeys(8000)) {
        // A program that died a moment ago is told apart from one whose drag goes on.
        QThread::msleep(500);
        return run.program.isRunning() ? "the gesture did not end"
                                       : "the program died: " + run.program.endState();
    }
    QThread::msleep(300);
    run.saveAll();
    const Saved after = run.saved();
    if (!run.program.isRunning())
        return "the program died: " + run.program.endState();
    const Saved expected = plan.expect(before, boundary);
    // No row's fields took anything: every row there before shows the fades it had.
    for (auto it = before.showFades.cbegin(); it != before.showFades.cend(); ++it)
        if (after.showFades.contains(it.key()) && after.showFades.value(it.key()) != it.value())
            return "ended, but a row's fade changed: " + it.key();
    if (after.sameDocuments(expected) && !targetGone && !after.sameDocuments(before)) {
        int button = 0;
        while (button < after.drag.size() && after.drag[button] == before.drag.value(button))
            ++button;
        const int row = cell.gesture == "row" ? int(after.show.indexOf(dragged)) : boundary;
        *where = cell.target == "button"
                     ? QStringLiteral("on button %1").arg(QChar('A' + button))
                     : QStringLiteral("at row %1 of %2").arg(row + 1).arg(after.show.size());
        return "ended";
    }
    if (after.sameDocuments(before)) {
        *where = keypad ? "in the keypad editor" : "nowhere";
        // A drop at its own place changes nothing; one whose target went lands nowhere.
        return targetGone || expected.sameDocuments(before) ? "ended" : "ended, but the drop was lost";
    }
    *where = "elsewhere: " + after.show.mid(0, 6).join(',') + " | " + after.drag.join(',') + " | " +
             after.other.join(',');
    return "ended, but the drop landed elsewhere";
}

// The cells of the table in runs: the cells of a gesture whose events leave the program running in one
// run, each quit and each hand-over in a run of its own.
QList<QList<Cell>> childRuns(bool full) {
    QList<Cell> cells;
    int turn = 0;
    for (const QString& gesture : kGestures)
        for (const QString& event : kEvents) {
            if (full) {
                for (const QString& target : kTargets)
                    cells.append({gesture, event, target});
            } else {
                cells.append({gesture, event, kTargets[turn++ % kTargets.size()]});
            }
        }
    for (const QString& gesture : kKeypadGestures)
        for (const QString& event : kEvents)
            cells.append({gesture, event, "keypad"});
    // A measurement of some gestures only.
    const QStringList only = qEnvironmentVariable("DRAG_CROSSING_GESTURES").split(',', Qt::SkipEmptyParts);
    if (!only.isEmpty())
        cells.removeIf([&only](const Cell& cell) { return !only.contains(cell.gesture); });
    QList<QList<Cell>> runs;
    for (const QString& gesture : kGestures + kKeypadGestures) {
        QList<Cell> together;
        for (const Cell& cell : cells)
            if (cell.gesture == gesture && !cell.ownRun())
                together.append(cell);
        if (!together.isEmpty())
            runs.append(together);
    }
    for (const Cell& cell : cells)
        if (cell.ownRun())
            runs.append({cell});
    return runs;
}

} // namespace

TEST(DragCrossingFileSource, Child) {
    if (!runOutsideFileSourceChild())
        GTEST_SKIP() << "started by the drag crossings";
}

constexpr char kChildCells[] = "OMBREL_DRAG_CROSSING_CELLS";

// One run: the program with its documents on this process's display, its cells one after the other, then
// the program's quit. Prints what became of each cell and how the program ended.
TEST(DragCrossingRun, Child) {
    if (qEnvironmentVariableIsEmpty(kChildCells))
        GTEST_SKIP() << "run by DragCrossings";
    const QList<Cell> cells = ChildLanes::cellsFrom<Cell>(qEnvironmentVariable(kChildCells));
    ASSERT_FALSE(cells.isEmpty());
    VirtualDisplay display;
    display.name = qEnvironmentVariable("DISPLAY");
    StationRun run(display, cells.first().event == "hand-over");
    const auto report = [](const Cell& cell, const QString& outcome, const QString& where) {
        std::printf("cell %s: %s | %s\n", qPrintable(cell.name()), qPrintable(outcome), qPrintable(where));
        std::fflush(stdout);
    };
    if (!run.start()) {
        for (const Cell& cell : cells)
            report(cell, "the program did not come up: " + run.program.endState(), "-");
        std::printf("exit status -1\n");
        return;
    }
    for (const Cell& cell : cells) {
        QString where = "-";
        report(cell, runCell(run, cell, &where), where);
        if (!run.program.isRunning())
            break;
        // What a cell left edited (one that ended early) is not the next cell's.
        run.saveAll();
        // Back as it was for the next cell: the preset the rule closed, the keypads.
        if (cell.event == "one-preset" && run.launch(run.path("Drag", true)))
            waitFor([&] { return !run.windows("^Drag$").isEmpty(); }, 10000);
        if (cell.event == "plug" || cell.event == "unplug")
            run.restoreKeypads();
        if (cell.event == "launch")
            for (const QString& window : display.visibleWindowsNamed("^Later$"))
                display.typeKeys(window, "ctrl+w");
    }
    const int status = run.program.isRunning() ? run.program.terminate()
                       : run.program.process.exitStatus() == QProcess::NormalExit
                           ? run.program.process.exitCode()
                           : 128 + run.program.process.exitCode();
    std::printf("exit status %d\n", status);
    std::fflush(stdout);
}

TEST(DragCrossings, EveryDragOfEveryWindowLivesThroughOutsideEventsAndLandsWhereThePointerIs) {
    if (!qEnvironmentVariableIsEmpty(kChildCells) || qEnvironmentVariableIsSet(kOutsideFileVariable))
        GTEST_SKIP();
    const bool full = qEnvironmentVariableIntValue("DRAG_CROSSING_FULL") != 0;
    const int repeats = qMax(1, qEnvironmentVariableIntValue("DRAG_CROSSING_REPEATS"));
    QList<QList<Cell>> queue;
    for (int repeat = 0; repeat < repeats; ++repeat)
        queue += childRuns(full);
    QList<ChildLanes::Run> runs;
    for (const QList<Cell>& cells : queue)
        runs.append(ChildLanes::runOf(cells));
    ChildLanes lanes;
    ASSERT_TRUE(
        lanes.run(runs, kChildCells, QStringLiteral("DragCrossingRun.Child"), 3, QSize(1800, 1000), 300000));
    const auto& exitCodes = lanes.exitCodes;
    QMap<QString, QStringList> outcomes, landings;
    for (auto it = lanes.outcomes.cbegin(); it != lanes.outcomes.cend(); ++it)
        for (const QString& said : it.value()) {
            outcomes[it.key()].append(said.section(" | ", 0, 0));
            landings[it.key()].append(said.section(" | ", 1));
        }
    std::printf("%-26s %-22s %-20s %s\n", "gesture event target", "exit codes", "landed", "outcome");
    for (auto it = exitCodes.cbegin(); it != exitCodes.cend(); ++it) {
        QStringList codes;
        for (int code : it.value())
            codes.append(QString::number(code));
        QStringList places = landings[it.key()];
        places.removeDuplicates();
        std::printf("%-26s %-22s %-20s %s\n", qPrintable(it.key()), qPrintable(codes.join(' ')),
                    qPrintable(places.join(" / ")), qPrintable(outcomes[it.key()].first()));
        for (int code : it.value())
            EXPECT_EQ(code, 0) << it.key().toStdString();
        for (const QString& outcome : outcomes[it.key()])
            EXPECT_TRUE(outcome == "ended" || outcome == "quit")
                << it.key().toStdString() << ": " << outcome.toStdString();
    }
    EXPECT_FALSE(exitCodes.isEmpty());
}
