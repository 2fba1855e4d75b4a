#include "support/older/SupportTicketProfiler.h"

#include "support/DiagnosticsCollectors.h"
#include "support/SystemProfile.h"

#include "platform/MainThread.h"
#include "platform/StandardPaths.h"
#include "platform/SystemLog.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QPointer>
#include <QTimeZone>

#include <thread>

SupportTicketProfiler::SupportTicketProfiler(SupportTicketProfilerDelegate* delegate,
                                             ProfilerApplicationInfo application,
                                             DiagnosticsEnvironment environment, QString bundleIdentifier,
                                             QObject* parent)
    : QObject(parent), mDelegate(delegate), mApplication(std::move(application)),
      mEnvironment(environment.resolved()), mBundleIdentifier(std::move(bundleIdentifier)) {
    const QVariantMap info = mDelegate->applicationInfo();
    mApplicationName = info.value(QStringLiteral("bundleName")).toString();
    mVersion = info.value(QStringLiteral("bundleVersion")).toString();
}

// ---- the form

void SupportTicketProfiler::setEmail(const QString& text) {
    mEmail = QString(text).remove(QLatin1Char(' '));
}

QDateTime SupportTicketProfiler::occuredDate() const {
    return mOccuredDate ? *mOccuredDate : QDateTime::fromSecsSinceEpoch(0, QTimeZone::utc());
}

QString SupportTicketProfiler::makeStringComplientForJsonFormat(const QString& text) {
    return QString(text)
        .replace(QLatin1Char('"'), QLatin1Char('\''))
        .remove(QLatin1Char('\\'))
        .replace(QLatin1Char('\t'), QLatin1Char(' '))
        .replace(QLatin1Char('\n'), QLatin1Char(' '));
}

bool SupportTicketProfiler::dateIsBetween(const QDateTime& date, const QDateTime& start,
                                          const QDateTime& end) {
    return start <= date && date <= end;
}

std::optional<QString> SupportTicketProfiler::stringBetween(const QString& key, const QString& text,
                                                            QChar endCharacter) {
    const qsizetype start = text.indexOf(key);
    if (start < 0)
        return std::nullopt;
    const qsizetype from = start + key.size();
    qsizetype end = from;
    while (end < text.size() && end < 100000 && text[end] != endCharacter)
        ++end;
    return text.mid(from, std::max<qsizetype>(0, end - from));
}

// ---- long steps

void SupportTicketProfiler::getDeviceModelName() {
    QPointer<SupportTicketProfiler> self(this);
    const auto hardware = mEnvironment.hardwareProfile;
    std::thread([self, hardware] {
        const QVariantList profile = hardware ? hardware() : SystemProfile::hardwareDataType();
        // The profile as the model line of a hardware report.
        QString report;
        const QVariantList items = profile.value(0).toMap().value(QStringLiteral("_items")).toList();
        const QString model = items.value(0).toMap().value(QStringLiteral("machine_name")).toString();
        if (!model.isEmpty())
            report = QStringLiteral("Hardware:\n      Model Name: ") + model + QLatin1Char('\n');
        platform::performOnMainThread([self, report] {
            if (!self)
                return;
            if (const auto name = stringBetween(QStringLiteral("Model Name: "), report, QLatin1Char('\n')))
                self->mDeviceModelName = *name;
            self->mDelegate->deviceModelNameRetrieved();
        });
    }).detach();
}

void SupportTicketProfiler::gatherXmlSystemProfileThread() {
    QPointer<SupportTicketProfiler> self(this);
    const auto source = mEnvironment.systemProfile;
    std::thread([self, source] {
        const QVariantList profile = source ? source() : SystemProfile::profile();
        platform::performOnMainThread([self, profile] {
            if (!self)
                return;
            if (profile.isEmpty())
                platform::SystemLog::write(
                    QStringLiteral("Contact Quintar Support: Profiler: Collect System Profiler failed"));
            self->mXmlSystemProfile = profile;
            self->mDelegate->systemProfileRetrieved();
        });
    }).detach();
}

QStringList SupportTicketProfiler::unifiedLogArguments() const {
    const QDateTime start = occuredDate().addSecs(-86400).toLocalTime();
    return {QStringLiteral("--since"), QLocale::c().toString(start, QStringLiteral("yyyy-MM-dd HH:mm:ss")),
            QStringLiteral("-o"), QStringLiteral("short-iso"), QStringLiteral("--no-pager")};
}

QString SupportTicketProfiler::unifiedLogFileName() const {
    const QDateTime start = occuredDate().addSecs(-86400).toLocalTime();
    return QStringLiteral("SystemLogs_%1.log")
        .arg(QLocale::c().toString(start, QStringLiteral("yyyy-MM-dd")));
}

void SupportTicketProfiler::collectLogsToPath(const QString& folder) {
    platform::SystemLog::write(QStringLiteral("Contact Quintar Support: Profiler: collectLogsToPath"));
    const QString output = QDir(folder).filePath(unifiedLogFileName());
    // The whole journal needs administrator rights unless the user may read it already; the desktop asks.
    const bool elevated = !DiagnosticsCollectors::canReadSystemJournal();
    QStringList arguments = unifiedLogArguments();
    QString program = mEnvironment.journalctlPath;
    if (elevated) {
        arguments.prepend(program);
        program = mEnvironment.pkexecPath;
    }
    QPointer<SupportTicketProfiler> self(this);
    std::thread([self, program, arguments, output, elevated] {
        const int status = DiagnosticsCollectors::runTool(program, arguments, QString(), output, {});
        QString error;
        if (status != 0) {
            QFile::remove(output);
            // pkexec: 126 when the dialog was dismissed, 127 when not authorised.
            error = elevated && (status == 126 || status == 127)
                        ? AdministratorPasswordRequired
                        : QStringLiteral("The journal could not be read (status %1).").arg(status);
        } else {
            QFile::setPermissions(output, QFile::ReadOwner | QFile::WriteOwner);
        }
        platform::performOnMainThread([self, error] {
            if (!self)
                return;
            if (error.isEmpty()) {
                platform::SystemLog::write(
                    QStringLiteral("Contact Quintar Support: Profiler: logsCollected"));
                self->mDelegate->logsCollected();
                return;
            }
            platform::SystemLog::write(
                QStringLiteral("Contact Quintar Support: Log Collect: Error: %1").arg(error));
            self->mDelegate->retrieveLogsFailed();
        });
    }).detach();
}

void SupportTicketProfiler::zipFolderAtPath(const QString& archivePath, bool isLargeFileUploadFolder) {
    const QFileInfo archive(archivePath);
    const QString folderName = archive.completeBaseName();
    const QString zip = mEnvironment.zipPath;
    platform::SystemLog::write(
        QStringLiteral("Contact Quintar Support: Profiler: run command: %1 -r -X %2 ./%3")
            .arg(zip, archive.fileName(), folderName));
    QPointer<SupportTicketProfiler> self(this);
    // Arguments, not a shell line: the names come from the user's folders. The archive holds the
    // preferences and the journal: the user's alone from its creation.
    std::thread([self, zip, archive, folderName, isLargeFileUploadFolder] {
        DiagnosticsCollectors::runTool(zip,
                                       {QStringLiteral("-r"), QStringLiteral("-X"), archive.fileName(),
                                        QStringLiteral("./") + folderName},
                                       archive.path(), QString(), {}, false, nullptr, true);
        platform::performOnMainThread([self, isLargeFileUploadFolder] {
            if (!self)
                return;
            if (isLargeFileUploadFolder)
                self->mDelegate->largeFolderZipped();
            else
                self->mDelegate->supportFolderZipped();
        });
    }).detach();
}

// ---- copies

bool SupportTicketProfiler::copyItem(const QString& source, const QString& destinationFolder) {
    const QFileInfo item(source);
    if (!item.exists() && !item.isSymLink())
        return false;
    QDir().mkpath(destinationFolder);
    const QString target = QDir(destinationFolder).filePath(item.fileName());
    if (item.isDir() && !item.isSymLink()) {
        QDir().mkpath(target);
        bool copied = true;
        const QFileInfoList entries =
            QDir(source).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QFileInfo& entry : entries)
            copied &= copyItem(entry.filePath(), target);
        return copied;
    }
    // A link is copied as a link, never followed out of the folder.
    if (item.isSymLink())
        return QFile::link(item.symLinkTarget(), target);
    return QFile::copy(source, target);
}

void SupportTicketProfiler::copyEach(const QStringList& sources, const QString& destinationFolder) const {
    if (sources.isEmpty())
        return;
    QDir().mkpath(destinationFolder);
    for (const QString& source : sources)
        copyItem(source, destinationFolder);
}

void SupportTicketProfiler::copyFlat(const QStringList& roots, const QString& destinationFolder) const {
    QDir().mkpath(destinationFolder);
    for (const QString& root : roots) {
        QDirIterator found(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (found.hasNext()) {
            const QFileInfo item(found.next());
            if (!QFileInfo::exists(QDir(destinationFolder).filePath(item.fileName())))
                QFile::copy(item.filePath(), QDir(destinationFolder).filePath(item.fileName()));
        }
    }
}

void SupportTicketProfiler::copyFilesInvolvedAtPath(const QString& folder) const {
    copyEach(mFilesInvolved, QDir(folder).filePath(QStringLiteral("Files Involved")));
}

void SupportTicketProfiler::copySupportFilesAtPath(const QString& folder) const {
    copyEach(mSupportFilesPath, QDir(folder).filePath(QStringLiteral("Support Files")));
}

void SupportTicketProfiler::copyApplicationSpecificFilesFolderToPath(const QString& folder) const {
    copyItem(mApplication.applicationSpecificFilesSearchPath + mApplicationName, folder);
}

void SupportTicketProfiler::copyStreamingPresetsFolderToPath(const QString& folder) const {
    copyItem(mApplication.applicationSpecificFilesSearchPath + QStringLiteral("Streaming Presets"), folder);
}

void SupportTicketProfiler::copyStreamDeckFolderToPath(const QString& folder) const {
    copyItem(DiagnosticsCollectors::streamDeckFolder(mEnvironment,
                                                     mApplication.applicationSpecificFilesSearchPath),
             folder);
}

void SupportTicketProfiler::copyActionsFolderToPath(const QString& folder) const {
    copyItem(mApplication.applicationSpecificFilesSearchPath + QStringLiteral("Velmoria Video/Actions"),
             folder);
}

void SupportTicketProfiler::copyQuintarApplicationsSpecificFilesFolderToPath(const QString& folder) const {
    const QString shared = QDir::cleanPath(mApplication.applicationSpecificFilesSearchPath);
    const QString target = QDir(folder).filePath(QStringLiteral("Applications Support Files"));
    QDir().mkpath(target);
    const QFileInfoList entries =
        QDir(shared).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries)
        copyItem(entry.filePath(), target);
    for (int node = 1; node <= 8; ++node)
        QDir(QDir(target).filePath(QStringLiteral("Velmoria Node/Node %1/Velmoria Node %1.app").arg(node)))
            .removeRecursively();
}

void SupportTicketProfiler::copyUserQuintarPreferencesFolderToPath(const QString& folder) const {
    const QString target = QDir(folder).filePath(QStringLiteral("User Preferences"));
    QDir().mkpath(target);
    const QFileInfoList entries = QDir(mEnvironment.userPreferencesFolder)
                                      .entryInfoList({QStringLiteral("com.quintarmedia*")},
                                                     QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries)
        copyItem(entry.filePath(), target);
}

void SupportTicketProfiler::copyPreferencesFilesAtPath(const QString& folder) const {
    const QString source = QDir(mEnvironment.userPreferencesFolder).filePath(mBundleIdentifier + ".plist");
    if (!copyItem(source, folder))
        platform::SystemLog::write(
            QStringLiteral("Contact Quintar Support: Copy Preferences: Error: %1 could not be copied")
                .arg(source));
}

void SupportTicketProfiler::copyUserLogsFolderToPath(const QString& folder) const {
    const QString logs = QDir(platform::StandardPaths::stateHome()).filePath(QStringLiteral("Quintar"));
    if (!QFileInfo(logs).isDir())
        return;
    const QString target = QDir(folder).filePath(QStringLiteral("User Logs"));
    QDir().mkpath(target);
    for (const QFileInfo& entry :
         QDir(logs).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        copyItem(entry.filePath(), target);
}

void SupportTicketProfiler::copyCrashLogToPath(const QString& folder) const {
    copyFlat(mEnvironment.crashReportFolders, QDir(folder).filePath(QStringLiteral("Diagnostic Reports")));
}

void SupportTicketProfiler::copyCrashReporterFolderToPath(const QString& folder) const {
    // Crash reports of this desktop are all in the crash folders above; the folder stays for its readers.
    copyFlat({}, QDir(folder).filePath(QStringLiteral("CrashReporter")));
}

QStringList SupportTicketProfiler::systemLogFiles() const {
    QStringList names{QStringLiteral("syslog")};
    for (int i = 0; i <= 8; ++i)
        names << QStringLiteral("syslog.%1").arg(i) << QStringLiteral("syslog.%1.bz2").arg(i)
              << QStringLiteral("syslog.%1.gz").arg(i);
    std::reverse(names.begin(), names.end());
    const QDateTime incident = occuredDate().toLocalTime();
    const QDateTime start(incident.date().addDays(-1), QTime(0, 0));
    const QDateTime end = incident.addDays(1);
    QStringList files;
    for (const QString& name : names) {
        const QFileInfo file(QDir(mEnvironment.systemLogFolder).filePath(name));
        if (file.isFile() && dateIsBetween(file.lastModified(), start, end))
            files << file.filePath();
    }
    return files;
}

void SupportTicketProfiler::copySystemLogsToPath(const QString& folder) const {
    for (const QString& file : systemLogFiles())
        copyItem(file, folder);
}
