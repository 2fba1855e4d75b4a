// The systemd journal, spoken natively: one datagram per entry to the journal's socket, as sd_journal_send
// writes it, with the program's identifier and the line's priority. Any thread; never blocks: a full or
// missing journal drops the entry.
#pragma once

#include <QByteArray>
#include <QString>

#include <mutex>

namespace platform {

class Journal {
public:
    // The syslog priorities the journal keeps with each entry.
    enum Priority { Critical = 2, Error = 3, Warning = 4, Notice = 5, Info = 6, Debug = 7 };

    // The journal's socket: VELMORIA_JOURNAL_SOCKET when set (a stand-in), else the system's.
    static QString defaultSocketPath();
    // The process's journal, made on first use and kept until the process ends.
    static Journal& shared();
    // Tests: points the process's journal at a stand-in; empty restores the default.
    static void setSharedSocketPathForTesting(const QString& path);

    Journal(QString socketPath, QByteArray identifier);
    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    // Answers whether the journal took the entry.
    bool send(int priority, const QByteArray& message);
    // Whether standard error already goes to the journal (a systemd service), so that echoing a line
    // there would keep it twice.
    static bool standardErrorIsTheJournal();

    // One entry in the native protocol: fields as NAME=value lines, the message in the length-prefixed
    // form so that a line break in it stays inside the entry.
    static QByteArray entry(int priority, const QByteArray& identifier, const QByteArray& message);

private:
    QByteArray mSocketPath; // guarded by mMutex
    const QByteArray mIdentifier;
    std::mutex mMutex;
    int mSocket = -1;
};

} // namespace platform
