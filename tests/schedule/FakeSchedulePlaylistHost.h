// Playlists as durations on a test clock: playing ones advance with it, end (or loop) and announce their
// start and end to every schedule, and every call that the schedules make is recorded.
#pragma once

#include "schedule/ScheduleEngine.h"
#include "schedule/SchedulePlaylistHost.h"

#include <QFileInfo>
#include <QStringList>

#include <cmath>
#include <functional>
#include <map>
#include <set>

// Paths are the keys throughout. A playlist listed in durations gets a Doc when it is opened,
// plays once started, and loses the Doc on requestClose. No real time passes: only a change of
// nowMs moves playback, and only advanceTo notices that an end was reached. Queries that use
// docs.at throw for a path without a Doc.
class FakeSchedulePlaylistHost : public SchedulePlaylistHost {
public:
    // The current position is not stored but derived from startPosition and startedAtMs, so both
    // must be set together at every start or loop.
    struct Doc {
        double duration = 0.0;
        QString output = QStringLiteral("default");
        bool playing = false;
        bool loop = false;
        bool used = false;
        bool closeRequested = false;
        qint64 startedAtMs = 0;
        double startPosition = 0.0;
    };

    qint64 nowMs = 0;
    std::map<QString, double> durations; // playlists on disk
    // Refused by openPlaylist even when durations lists them.
    std::set<QString> unopenable;
    std::set<QString> allOffline;
    std::map<QString, Doc> docs;
    // Paths in the order of opening, which the map, sorted by path, cannot give; openPlaylist and
    // requestClose keep the two in step.
    QStringList order;
    QStringList calls;
    // Counts each Doc made by openPlaylist, so a playlist closed and opened again counts twice.
    int documentsMade = 0;
    std::function<void()> onStarted;
    std::function<void(const QString&)> onFinished;

    static QString name(const QString& path) { return QFileInfo(path).completeBaseName(); }
    // The clock value from which the recorded times count; set it to the start of a scenario to
    // get small, readable numbers.
    qint64 originMs = 0;
    // With originMs 10000 and nowMs 12500, "open Tone" is kept as "open Tone @2.5".
    void record(const QString& call) {
        calls << QStringLiteral("%1 @%2").arg(call).arg(double(nowMs - originMs) / 1000.0);
    }
    // In seconds: started at 10.0 when the clock read 5000, a playlist is at 13.5 when it reads
    // 8500. The result can pass the duration until advanceTo deals with it.
    double position(const Doc& doc) const {
        return doc.startPosition + double(nowMs - doc.startedAtMs) / 1000.0;
    }

    // Moves the clock; playlists that reach their end loop or stop and announce it.
    void advanceTo(qint64 ms) {
        nowMs = ms;
        // Announced only after the loop, because a callback may open or close playlists and so
        // change the map being walked.
        QStringList finished;
        for (auto& [path, doc] : docs) {
            if (!doc.playing || position(doc) < doc.duration)
                continue;
            if (doc.loop) {
                // The remainder copes with a step over several passes: a 10 s playlist at 23 s
                // goes on from 3 s. A loop is not announced as a finish.
                doc.startPosition = std::fmod(position(doc), doc.duration);
                doc.startedAtMs = nowMs;
            } else {
                doc.playing = false;
                finished << path;
            }
        }
        for (const QString& path : finished)
            if (onFinished)
                onFinished(path);
    }

    // The operator (or another program part) plays a playlist.
    void play(const QString& path, const QString& output) {
        openPlaylist(path);
        docs[path].output = output;
        startPlaybackAtAbsolutePosition(path, 0.0, false, false);
    }

    // Opening a playlist that is already open succeeds without a record or a new Doc; a refusal is
    // recorded with "open!".
    bool openPlaylist(const QString& path) override {
        if (unopenable.count(path) || !durations.count(path)) {
            record("open! " + name(path));
            return false;
        }
        if (!docs.count(path)) {
            docs[path].duration = durations.at(path);
            order << path;
            ++documentsMade;
            record("open " + name(path));
        }
        return true;
    }
    bool isOpen(const QString& path) const override { return docs.count(path) > 0; }
    QStringList openPlaylistPaths() const override { return order; }
    bool selectConfiguredOutputWithUniqueID(const QString& path, const QString& output) override {
        docs[path].output = output;
        return true;
    }
    QString configuredOutputUniqueID(const QString& path) const override { return docs.at(path).output; }
    void pressLoopButton(const QString& path, bool loop) override { docs[path].loop = loop; }
    void pressChainButton(const QString&, bool) override {}
    void setLoop(const QString& path, bool loop) override { docs[path].loop = loop; }
    void setChain(const QString&, bool) override {}
    int firstOnlineClipIndex(const QString& path) const override { return allOffline.count(path) ? -1 : 0; }
    void setMustStop(const QString&, bool) override {}
    // The clip index and offset are ignored: the playlist always plays from its beginning.
    void startClip(const QString& path, int, double) override {
        Doc& doc = docs[path];
        doc.playing = true;
        doc.startPosition = 0.0;
        doc.startedAtMs = nowMs;
        record("startClip " + name(path));
        if (onStarted)
            onStarted();
    }
    // A position at or past the end is refused and leaves the state as it was: 30.0 in a 30 s
    // playlist is recorded as "startAt!" and onStarted is not called.
    bool startPlaybackAtAbsolutePosition(const QString& path, double position, bool, bool) override {
        Doc& doc = docs[path];
        if (position >= doc.duration) {
            record(QStringLiteral("startAt! %1").arg(name(path)));
            return false;
        }
        doc.playing = true;
        doc.startPosition = position;
        doc.startedAtMs = nowMs;
        record(QStringLiteral("startAt %1 %2").arg(name(path)).arg(position, 0, 'f', 1));
        if (onStarted)
            onStarted();
        return true;
    }
    bool isPlaying(const QString& path) const override { return docs.count(path) && docs.at(path).playing; }
    // A stopped playlist reports its full duration; a playing one never goes below zero, even when
    // the clock has passed its end.
    double remainingTime(const QString& path) const override {
        const Doc& doc = docs.at(path);
        return doc.playing ? std::max(0.0, doc.duration - position(doc)) : doc.duration;
    }
    bool isUsedByTheScheduler(const QString& path) const override {
        return docs.count(path) && docs.at(path).used;
    }
    void setIsUsedByTheScheduler(const QString& path, bool used) override { docs[path].used = used; }
    void setLockPlayback(const QString&, bool) override {}
    void setAbsoluteStartTime(const QString&, double) override {}
    // No method here sets this flag; a test sets it in docs to imitate a close that is still
    // pending.
    bool closeHasBeenRequested(const QString& path) const override { return docs.at(path).closeRequested; }
    // Closes at once: the window's own delay plays no part in what the schedule decides.
    void requestClose(const QString& path) override {
        record("requestClose " + name(path));
        docs.erase(path);
        order.removeAll(path);
    }
    QRect windowFrame(const QString&) const override { return QRect(300, 200, 600, 800); }
    void bringToFront(const QString&) override {}
    void setWindowFrame(const QString& path, const QRect& frame) override { frames[path] = frame; }
    QRect availableScreenArea() const override { return QRect(0, 25, 1920, 1055); }
    bool openForOperator(const QString& path) override { return openPlaylist(path); }

    // Kept apart from docs, so the last frame given to a playlist can still be checked after it
    // closes.
    std::map<QString, QRect> frames;
};

// What a schedule shows and says, recorded: as-run lines ("!" marks a problem) and alerts.
class RecordingScheduleDelegate : public ScheduleEngine::Delegate {
public:
    QStringList lines;
    QStringList alerts;
    QList<bool> savedEnabled;
    QString file;

    void writeStringToLog(const QString& line, bool isProblem) override {
        lines << (isProblem ? "!" : "") + line;
    }
    // Only the title is kept here, whereas a warning is kept as "title: message".
    void showInformationalAlert(const QString& title, const QString&) override { alerts << title; }
    void showWarningAlert(const QString& title, const QString& message) override {
        alerts << title + ": " + message;
    }
    void setEnabledAndSave(bool enabled) override { savedEnabled << enabled; }
    QString scheduleFile() const override { return file; }
};
