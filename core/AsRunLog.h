// The as-run log: one text file a day of what played and what the application did. Any thread may write;
// each line is one append write of its own file descriptor, so lines never interleave and no lock is held
// while a line is written. In the data folder, each line goes to the folder the program holds when it is
// written, whose "Logs" folder it makes when missing.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QLocale>
#include <QString>

#include <atomic>
#include <functional>
#include <mutex>

class AsRunLog {
public:
    struct Settings {
        bool generateLogFile = false;
        QString folderPath; // "As Run Logs Folder Path"
    };
    using SettingsSource = std::function<Settings()>;
    using Clock = std::function<QDateTime()>;

    explicit AsRunLog(SettingsSource settings, Clock clock = {}, QLocale locale = QLocale());

    // The writer every part of the application uses; reads its two settings from the preferences store.
    static AsRunLog& shared();

    // Failures lose the line, with one technical line while they last: the log must never disturb playback.
    // Only a regular file is written, and nothing waits.
    void writeStringToLog(const QString& message, bool isProblem) const;

    // A value placed in a message (a title, an album, a file name): its CR, LF and TAB become spaces, so that
    // it cannot forge lines or columns; the message's own TAB separators stay.
    static QString cleanedValue(const QString& value);
    static QString fileNameForDate(const QDate& date);
    static QByteArray lineFor(const QDateTime& moment, const QString& message, bool isProblem,
                              const QLocale& locale);
    // Weekday of the Gregorian calendar, 1 = Sunday to 7 = Saturday.
    static QString weekdayNameFromWeekdayNumber(int weekday, const QLocale& locale);

private:
    static bool makeFolder(const QString& folder);

    SettingsSource mSettings;
    Clock mClock;
    QLocale mLocale;
    mutable std::mutex mRefusalMutex;
    mutable std::atomic<bool> mRefusing = false;
    mutable QString mRefusedPath;
};
