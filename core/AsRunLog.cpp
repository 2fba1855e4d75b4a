#include "AsRunLog.h"

#include "UserDefaults.h"

#include "platform/AtomicFile.h"
#include "platform/DataFolder.h"
#include "platform/Journal.h"
#include "platform/RegularFile.h"
#include "platform/SystemLog.h"

#include <QFile>

AsRunLog::AsRunLog(SettingsSource settings, Clock clock, QLocale locale)
    : mSettings(std::move(settings)), mClock(std::move(clock)), mLocale(std::move(locale)) {
    if (!mClock)
        mClock = [] { return QDateTime::currentDateTime(); };
}

QString AsRunLog::fileNameForDate(const QDate& date) {
    return QString::asprintf("VelmoriaOmbrel Log %04d-%02d-%02d.txt", date.year(), date.month(), date.day());
}

QString AsRunLog::weekdayNameFromWeekdayNumber(int weekday, const QLocale& locale) {
    if (weekday < 1 || weekday > 7)
        return {};
    // Qt counts from Monday = 1 to Sunday = 7.
    const int qtDay = weekday == 1 ? 7 : weekday - 1;
    return locale.dayName(qtDay, QLocale::LongFormat);
}

QByteArray AsRunLog::lineFor(const QDateTime& moment, const QString& message, bool isProblem,
                             const QLocale& locale) {
    const QDate date = moment.date();
    const QTime time = moment.time();
    // A line break must not forge a line; the columns of the message ("CLIP START\t<title>\t<album>") are
    // kept, their values cleaned by the writers.
    QString clean = message;
    clean.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    const int gregorianWeekday = date.dayOfWeek() % 7 + 1;
    QString line;
    line += isProblem ? QStringLiteral("!") : QString();
    line += QLatin1Char('\t');
    // The four-digit month and day are what outside tools already parse.
    line += QString::asprintf("%04d-%04d-%04d", date.year(), date.month(), date.day());
    line += QLatin1Char('\t');
    line += QString::asprintf("%02d:%02d:%02d", time.hour(), time.minute(), time.second());
    line += QLatin1Char('\t');
    line += weekdayNameFromWeekdayNumber(gregorianWeekday, locale);
    line += QStringLiteral("\t\t");
    line += clean;
    line += QStringLiteral("\t\r\n");
    return line.toUtf8();
}

QString AsRunLog::cleanedValue(const QString& value) {
    QString clean = value;
    clean.replace(QLatin1Char('\r'), QLatin1Char(' '))
        .replace(QLatin1Char('\n'), QLatin1Char(' '))
        .replace(QLatin1Char('\t'), QLatin1Char(' '));
    return clean;
}

bool AsRunLog::makeFolder(const QString& folder) {
    // The data folder's own, below the folder the program holds; a folder the preference names elsewhere is
    // the user's to make.
    return platform::DataFolder::entry(folder).isInDataFolder() && platform::makeProgramFolder(folder);
}

void AsRunLog::writeStringToLog(const QString& message, bool isProblem) const {
    const QDateTime moment = mClock();
    const Settings settings = mSettings ? mSettings() : Settings();
    if (!settings.generateLogFile)
        return;
    QString folder = settings.folderPath;
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    const QString path = folder + fileNameForDate(moment.date());
    if (QFile::encodeName(path).size() + 1 > 1024)
        return;
    QString error;
    const QByteArray line = lineFor(moment, message, isProblem, mLocale);
    // Only a regular file, opened without waiting: a FIFO there would hold the caller (the main thread, at
    // the start line) until a reader came, and then for as long as the reader stopped reading. The data
    // folder's "Logs" missing (the data folder the program follows now has none yet) is made, and the line
    // written there.
    if (platform::appendToRegularFile(path, line, 0664, true, &error) ||
        (makeFolder(folder) && platform::appendToRegularFile(path, line, 0664, true, &error))) {
        if (mRefusing.load(std::memory_order_relaxed)) {
            std::lock_guard lock(mRefusalMutex);
            mRefusedPath.clear();
            mRefusing = false;
        }
        return;
    }
    // One technical line while a file keeps refusing its lines, not one a line.
    std::lock_guard lock(mRefusalMutex);
    if (mRefusing && mRefusedPath == path)
        return;
    mRefusedPath = path;
    mRefusing = true;
    platform::SystemLog::write(QStringLiteral("As-run log lines are lost: %1").arg(error),
                               platform::Journal::Warning);
}

AsRunLog& AsRunLog::shared() {
    // The store is asked at every line: tests and the launch install a new one, and it stays readable
    // through the whole shutdown. Never destroyed, like the store: a thread may still log while the
    // process exits.
    static AsRunLog* log = new AsRunLog([] {
        const UserDefaults& defaults = UserDefaults::sharedUserDefaults();
        return Settings{defaults.boolForKey(QStringLiteral("generateLogFile")),
                        defaults.stringForKey(QStringLiteral("As Run Logs Folder Path"))};
    });
    return *log;
}
