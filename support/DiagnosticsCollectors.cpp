#include "support/DiagnosticsCollectors.h"

#include "platform/PropertyList.h"
#include "platform/SystemLog.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QTemporaryDir>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace {

QString lastPathComponent(const QString& path) {
    return QFileInfo(QDir::cleanPath(path)).fileName();
}

bool isApplicationBundle(const QFileInfo& info) {
    return info.suffix().toLower() == QStringLiteral("app");
}

QDateTime startOfDay(const QDateTime& date) {
    return date.date().startOfDay();
}

} // namespace

DiagnosticsCollectors::DiagnosticsCollectors(DiagnosticsEnvironment environment,
                                             ProfilerApplicationInfo application,
                                             std::function<bool()> cancelled)
    : mEnvironment(environment.resolved()), mApplication(std::move(application)),
      mCancelled(cancelled ? std::move(cancelled) : [] { return false; }) {}

// ---- tools

int DiagnosticsCollectors::runTool(const QString& program, const QStringList& arguments,
                                   const QString& workingDirectory, const QString& outputFile,
                                   const std::function<bool()>& cancelled, bool appendOutput,
                                   QString* errorOutput, bool ownerOnly) {
    QProcess process;
    if (ownerOnly)
        process.setChildProcessModifier([] { ::umask(077); });
    process.setProgram(program);
    process.setArguments(arguments);
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
    process.setStandardInputFile(QProcess::nullDevice());
    if (!outputFile.isEmpty() || !errorOutput)
        process.setStandardOutputFile(outputFile.isEmpty() ? QProcess::nullDevice() : outputFile,
                                      appendOutput ? QIODevice::Append : QIODevice::Truncate);
    // A tool may tell of its errors on either output (zip does on its standard output).
    const bool captures = errorOutput && outputFile.isEmpty();
    if (captures)
        process.setProcessChannelMode(QProcess::MergedChannels);
    else if (!errorOutput)
        process.setStandardErrorFile(QProcess::nullDevice());
    QByteArray errors;
    process.start();
    if (!process.waitForStarted(10000))
        return -1;
    while (!process.waitForFinished(100)) {
        errors += captures ? process.readAllStandardOutput() : process.readAllStandardError();
        if (process.state() == QProcess::NotRunning)
            break;
        if (cancelled && cancelled()) {
            process.kill();
            process.waitForFinished(5000);
            return -1;
        }
    }
    if (errorOutput)
        *errorOutput = QString::fromLocal8Bit(
            errors + (captures ? process.readAllStandardOutput() : process.readAllStandardError()));
    if (process.exitStatus() != QProcess::NormalExit)
        return -1;
    return process.exitCode();
}

std::pair<QDateTime, QDateTime> DiagnosticsCollectors::journalWindow(const QDateTime& occuredDate) {
    const QDateTime local = occuredDate.toLocalTime();
    return {startOfDay(local.addDays(-1)), startOfDay(local.addDays(1))};
}

QStringList DiagnosticsCollectors::journalctlArguments(const QDateTime& since, const QDateTime& until) {
    const QString pattern = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    return {"--since",   QLocale::c().toString(since.toLocalTime(), pattern),
            "--until",   QLocale::c().toString(until.toLocalTime(), pattern),
            "-o",        "short-iso",
            "--no-pager"};
}

std::pair<QString, QStringList> DiagnosticsCollectors::unifiedLogCommand(const QDateTime& occuredDate,
                                                                         bool elevated) const {
    const auto [since, until] = journalWindow(occuredDate);
    QStringList arguments = journalctlArguments(since, until);
    if (!elevated)
        return {mEnvironment.journalctlPath, arguments};
    arguments.prepend(mEnvironment.journalctlPath);
    return {mEnvironment.pkexecPath, arguments};
}

QString DiagnosticsCollectors::systemLogFileName(const QDateTime& occuredDate) {
    const QDateTime since = journalWindow(occuredDate).first;
    return QStringLiteral("SystemLogs_") + QLocale::c().toString(since, QStringLiteral("yyyy-MM-dd")) +
           ".txt";
}

bool DiagnosticsCollectors::canReadSystemJournal() {
    if (::geteuid() == 0)
        return true;
    std::vector<gid_t> groups(size_t(std::max(::getgroups(0, nullptr), 0)) + 1);
    const int count = ::getgroups(int(groups.size()), groups.data());
    for (const char* name : {"systemd-journal", "adm", "wheel"}) {
        const group* entry = ::getgrnam(name);
        if (!entry)
            continue;
        if (entry->gr_gid == ::getegid())
            return true;
        for (int i = 0; i < count; ++i)
            if (groups[size_t(i)] == entry->gr_gid)
                return true;
    }
    return false;
}

bool DiagnosticsCollectors::makePrivateFolder(const QString& path) {
    if (!QDir().mkpath(path))
        return false;
    return QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// ---- steps

void DiagnosticsCollectors::collectSystemProfile(const QString& folder) const {
    platform::PropertyList::writeFile(QDir(folder).filePath(QStringLiteral("SystemProfile.spx")),
                                      mEnvironment.systemProfile());
}

void DiagnosticsCollectors::collectUnifiedLog(const QString& folder, const QDateTime& occuredDate) const {
    if (!occuredDate.isValid())
        return;
    const QString output = QDir(folder).filePath(systemLogFileName(occuredDate));
    QString note;
    // Without a journal group the user sees only their own messages; the system's need an administrator,
    // whose password pkexec asks for.
    if (!mEnvironment.systemJournalReadable()) {
        if (QFileInfo(mEnvironment.pkexecPath).isExecutable()) {
            const auto [program, arguments] = unifiedLogCommand(occuredDate, true);
            if (runTool(program, arguments, QString(), output, mCancelled) == 0) {
                QFile::setPermissions(output, QFile::ReadOwner | QFile::WriteOwner);
                return;
            }
            QFile::remove(output);
            if (mCancelled())
                return;
            note = QStringLiteral("the administrator's password was not given");
        } else {
            note = QStringLiteral("pkexec is not installed");
        }
    }
    // The log says so when it holds only what the user may read.
    if (!note.isEmpty()) {
        QFile file(output);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(
                QStringLiteral("-- Only the entries this user may read: reading the whole journal needs "
                               "an administrator, and %1. --\n")
                    .arg(note)
                    .toUtf8());
    }
    const auto [program, arguments] = unifiedLogCommand(occuredDate, false);
    const int status = runTool(program, arguments, QString(), output, mCancelled, !note.isEmpty());
    if (status != 0) {
        QFile::remove(output);
        return;
    }
    QFile::setPermissions(output, QFile::ReadOwner | QFile::WriteOwner);
}

void DiagnosticsCollectors::collectSupportFiles(const QString& folder, const QDateTime& occuredDate) const {
    QDir().mkpath(folder);
    // The core-dump list waits in a private scratch folder until it is copied.
    makePrivateFolder(mEnvironment.privateArchiveParent);
    QTemporaryDir scratch(QDir(mEnvironment.privateArchiveParent).filePath(QStringLiteral("scratch-XXXXXX")));
    const std::vector<std::pair<QString, QStringList>> entries = {
        {"BMD Devices", blackmagicDevicePreferenceFiles()},
        {"AJA Devices", ajaDevicePreferenceFiles()},
        {"Application Support", applicationSupportFiles()},
        {"Application Specifics", applicationSpecificFiles(occuredDate)},
        {"Streaming Presets", streamingPresetFiles()},
        {"Stream Deck", streamDeckFiles()},
        {"Actions", actionFiles()},
        {"Crash Logs", crashReportFiles(scratch.isValid() ? scratch.path() : QString())},
        {"System Logs", systemLogFiles(occuredDate)},
        {"User Preferences", userPreferenceFiles()},
    };
    for (const auto& [name, items] : entries)
        placeItems(folder, name, items);
}

void DiagnosticsCollectors::writeApplicationInfo(const QString& folder) const {
    const QVariantMap information{{"ApplicationName", mApplication.applicationBundleName},
                                  {"Version", mApplication.applicationBundleVersionString}};
    platform::PropertyList::writeFile(QDir(folder).filePath(QStringLiteral("Application Info.plist")),
                                      information);
}

QStringList DiagnosticsCollectors::collectAdditionalFiles(const QString& folder,
                                                          const QStringList& additionalFiles) const {
    return placeItems(folder, QStringLiteral("Additional files"), additionalFiles);
}

// ---- collectors

QString DiagnosticsCollectors::sharedFolderItem(const QString& relativePath) const {
    if (mApplication.applicationSpecificFilesSearchPath.isEmpty())
        return QString();
    const QString path = QDir(mApplication.applicationSpecificFilesSearchPath).filePath(relativePath);
    return QFileInfo::exists(path) ? path : QString();
}

QStringList DiagnosticsCollectors::applicationSupportFiles() const {
    if (mApplication.applicationFolderNameForSpecificSupportFiles.isEmpty())
        return {};
    const QString path = sharedFolderItem(mApplication.applicationFolderNameForSpecificSupportFiles);
    return path.isEmpty() ? QStringList() : QStringList{path};
}

QStringList DiagnosticsCollectors::applicationSpecificFiles(const QDateTime& occuredDate) const {
    if (!mApplication.supportFilePathsWithDate || !occuredDate.isValid())
        return {};
    return mApplication.supportFilePathsWithDate(occuredDate);
}

QStringList DiagnosticsCollectors::streamingPresetFiles() const {
    const QString path = sharedFolderItem(QStringLiteral("Streaming Presets"));
    return path.isEmpty() ? QStringList() : QStringList{path};
}

QString DiagnosticsCollectors::streamDeckFolder(const DiagnosticsEnvironment& environment,
                                                const QString& sharedSearchPath) {
    // The keypad framework keeps its pages and images in the user's own data folder here.
    const QString user = QDir(environment.userSupportFolder).filePath(QStringLiteral("StreamDeck"));
    if (!environment.userSupportFolder.isEmpty() && QFileInfo(user).isDir())
        return user;
    const QString shared = QDir(sharedSearchPath).filePath(QStringLiteral("StreamDeck"));
    return !sharedSearchPath.isEmpty() && QFileInfo::exists(shared) ? shared : QString();
}

QStringList DiagnosticsCollectors::streamDeckFiles() const {
    const QString path = streamDeckFolder(mEnvironment, mApplication.applicationSpecificFilesSearchPath);
    return path.isEmpty() ? QStringList() : QStringList{path};
}

QStringList DiagnosticsCollectors::actionFiles() const {
    const QString path = sharedFolderItem(QStringLiteral("Velmoria Video/Actions"));
    return path.isEmpty() ? QStringList() : QStringList{path};
}

QStringList DiagnosticsCollectors::crashReportFiles(const QString& scratchFolder) const {
    QStringList items;
    for (const QString& folder : mEnvironment.crashReportFolders) {
        // Subfolders and their files are both named, as the listing gives them; links are not followed.
        QDirIterator listing(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                             QDirIterator::Subdirectories);
        while (listing.hasNext())
            items.append(listing.next());
    }
    if (!scratchFolder.isEmpty() && QFileInfo(mEnvironment.coredumpctlPath).isExecutable()) {
        const QString list = QDir(scratchFolder).filePath(QStringLiteral("coredumpctl list.txt"));
        if (runTool(mEnvironment.coredumpctlPath, {"list", "--no-pager"}, QString(), list, mCancelled) == 0 &&
            QFileInfo(list).size() > 0)
            items.append(list);
    }
    return items;
}

QStringList DiagnosticsCollectors::systemLogFiles(const QDateTime& occuredDate) const {
    if (!occuredDate.isValid())
        return {};
    const QDateTime local = occuredDate.toLocalTime();
    const QDateTime from = startOfDay(local.addDays(-1));
    const QDateTime to = startOfDay(local);
    QStringList names{QStringLiteral("syslog")};
    for (int i = 0; i <= 8; ++i)
        names.append(QStringLiteral("syslog.%1").arg(i));
    for (int i = 0; i <= 8; ++i)
        names.append(QStringLiteral("syslog.%1.gz").arg(i));
    QStringList items;
    for (const QString& name : names) {
        const QFileInfo info(QDir(mEnvironment.systemLogFolder).filePath(name));
        const QDateTime modified = info.exists() ? info.lastModified() : QDateTime();
        if (modified.isValid() && modified >= from && modified < to)
            items.append(info.filePath());
    }
    // The program's own recent lines that no journal took, whatever their day.
    for (const QString& path : platform::SystemLog::lineFiles(mEnvironment.dataFolder)) {
        const QFileInfo info(path);
        if (!info.isSymLink() && info.isFile())
            items.append(path);
    }
    return items;
}

QStringList DiagnosticsCollectors::userPreferenceFiles() const {
    QStringList items;
    const QDir folder(mEnvironment.userPreferencesFolder);
    for (const QFileInfo& entry : folder.entryInfoList(
             {QStringLiteral("com.quintarmedia*")},
             QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name))
        items.append(entry.filePath());
    return items;
}

// ---- copying

QString DiagnosticsCollectors::copyFile(const QString& source, const QString& destination) {
    QFile from(source);
    if (!from.open(QIODevice::ReadOnly))
        return from.errorString();
    QFile to(destination);
    if (!to.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return to.errorString();
    QByteArray block(1 << 16, Qt::Uninitialized);
    QString reason;
    for (;;) {
        const qint64 count = from.read(block.data(), block.size());
        if (count < 0)
            reason = from.errorString();
        // A short write is written on: the next one tells why, in the disk's own words.
        for (qint64 done = 0; count > 0 && done < count && reason.isEmpty();) {
            const qint64 written = to.write(block.constData() + done, count - done);
            if (written <= 0)
                reason = to.errorString();
            done += std::max<qint64>(written, 0);
        }
        if (count <= 0 || !reason.isEmpty())
            break;
    }
    to.close();
    // A partial copy must not pass for the file, nor take the room the archive needs.
    if (!reason.isEmpty())
        QFile::remove(destination);
    else
        to.setPermissions(from.permissions());
    return reason;
}

bool DiagnosticsCollectors::copySupportItem(const QString& source, const QString& target, QString* problem) {
    const QFileInfo item(source);
    if (!item.exists() || item.fileName() == QStringLiteral(".DS_Store"))
        return true;
    QString name = item.fileName();
    if (name.startsWith('.'))
        name.remove(0, 1);
    if (name.isEmpty())
        return true;
    const QString destination = QFileInfo(target).dir().filePath(name);
    const auto failed = [&](const QString& reason) {
        if (problem)
            *problem = QStringLiteral("“%1”: %2").arg(QDir::toNativeSeparators(source), reason);
        return false;
    };

    if (item.isDir()) {
        // A link into a folder could loop back to a parent: never followed.
        if (item.isSymLink() || isApplicationBundle(item))
            return true;
        const QDir folder(source);
        if (!folder.isReadable())
            return failed(QStringLiteral("the folder cannot be read"));
        QFileInfoList entries = folder.entryInfoList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        entries.removeIf([](const QFileInfo& entry) {
            return isApplicationBundle(entry) || entry.fileName() == QStringLiteral(".DS_Store");
        });
        if (entries.isEmpty())
            return true;
        if (!QDir().mkpath(destination))
            return failed(QStringLiteral("its folder cannot be made in the archive"));
        for (const QFileInfo& entry : entries)
            if (!copySupportItem(entry.filePath(), QDir(destination).filePath(entry.fileName()), problem))
                return false;
        return true;
    }
    if (!item.isFile())
        return true; // sockets, pipes and devices have nothing to copy
    QFile::remove(destination);
    const QString reason = copyFile(source, destination);
    return reason.isEmpty() || failed(reason);
}

QStringList DiagnosticsCollectors::placeItems(const QString& folder, const QString& entryName,
                                              const QStringList& items) {
    QStringList kept;
    for (const QString& item : items)
        if (!isApplicationBundle(QFileInfo(QDir::cleanPath(item))))
            kept.append(item);
    if (kept.isEmpty())
        return {};
    const QString entryFolder = kept.size() == 1 ? folder : QDir(folder).filePath(entryName);
    QDir().mkpath(entryFolder);
    QStringList problems;
    for (const QString& item : kept) {
        QString problem;
        if (!copySupportItem(item, QDir(entryFolder).filePath(lastPathComponent(item)), &problem))
            problems.append(problem);
    }
    return problems;
}
