#include "support/Profiler.h"

#include "support/DiagnosticsCollectors.h"
#include "support/HelpdeskProfileFields.h"

#include "platform/MainThread.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <thread>
#include <unistd.h>

struct Profiler::Run {
    Completion completion;
    std::function<void()> onZipStart;
    bool hasWork = false;

    std::mutex mutex;
    std::condition_variable changed;
    int unfinishedSteps = 0;
    bool ended = false;
    bool called = false;
    std::optional<Fields> fields;

    // At most once per run, on the main thread.
    void deliver(std::optional<QString> archivePath, std::optional<Fields> runFields, bool cancelled) {
        {
            std::lock_guard lock(mutex);
            if (called)
                return;
            called = true;
        }
        platform::performOnMainThread([completion = completion, archivePath, runFields, cancelled] {
            if (completion)
                completion(archivePath, runFields, cancelled);
        });
    }
    void markEnded() {
        std::lock_guard lock(mutex);
        ended = true;
        changed.notify_all();
    }
};

namespace {

// Uniform in [0, bound) from the system's secure source, rejecting the biased top of the byte range.
int secureUniform(int bound) {
    const int limit = 256 - 256 % bound;
    for (;;) {
        unsigned char byte = 0;
        if (::getrandom(&byte, 1, 0) != 1)
            continue;
        if (byte < limit)
            return byte % bound;
    }
}

} // namespace

Profiler::Profiler(std::optional<QDateTime> occuredDate, QStringList additionalFiles,
                   std::optional<QString> destinationFolder, ProfilerApplicationInfo application,
                   DiagnosticsEnvironment environment, HelpdeskFieldSettings fieldSettings)
    : mOccuredDate(occuredDate), mAdditionalFiles(std::move(additionalFiles)),
      mApplication(std::move(application)), mEnvironment(environment.resolved()),
      mFieldSettings(std::move(fieldSettings)),
      mChoseDestination(destinationFolder.has_value() && !destinationFolder->isEmpty()) {
    const QString parent = mChoseDestination ? *destinationFolder : mEnvironment.privateArchiveParent;
    mDestinationFolderPath = QDir(parent).filePath(archiveFolderName(QDateTime::currentDateTime(),
                                                                     mEnvironment.givenOrOwnComputerName(),
                                                                     mApplication.applicationBundleName));
}

Profiler::~Profiler() {
    releaseInUseLock();
}

namespace {
// Beside the archives' folder, so that only the archives lie in it.
QString inUseLockFolder(const QString& archiveParent) {
    return QDir::cleanPath(archiveParent) + QStringLiteral(".locks");
}
} // namespace

QString Profiler::inUseLockPath() const {
    return QDir(inUseLockFolder(mEnvironment.privateArchiveParent))
        .filePath(QFileInfo(mDestinationFolderPath).fileName() + QStringLiteral(".lock"));
}

// Held from the folder's making until the clean-up, and by the system for as long as the program runs:
// the launch clean-up of another program leaves the archive alone.
void Profiler::takeInUseLock() {
    std::lock_guard lock(mRunMutex);
    if (mInUseLock >= 0)
        return;
    const int descriptor = ::open(QFile::encodeName(inUseLockPath()).constData(),
                                  O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0)
        return;
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        ::close(descriptor);
        return;
    }
    mInUseLock = descriptor;
}

void Profiler::releaseInUseLock() {
    std::lock_guard lock(mRunMutex);
    if (mInUseLock < 0)
        return;
    ::close(mInUseLock);
    mInUseLock = -1;
}

QString Profiler::randomPart() {
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    const int length = 10 + secureUniform(6);
    QString part;
    for (int i = 0; i < length; ++i)
        part.append(QLatin1Char(alphabet[secureUniform(62)]));
    return part;
}

QString Profiler::safeFileNamePart(const QString& text) {
    // A pretty host name may hold any character; in the archive's name it must stay one plain file name.
    QString part;
    for (const QChar c : text) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\'))
            part.append(QLatin1Char('-'));
        else if (c.category() != QChar::Other_Control && c.category() != QChar::Other_Format)
            part.append(c);
    }
    qsizetype dots = 0;
    while (dots < part.size() && (part.at(dots) == QLatin1Char('.') || part.at(dots) == QLatin1Char(' ')))
        ++dots;
    return part.mid(dots);
}

QString Profiler::archiveFolderName(const QDateTime& now, const QString& computerName,
                                    const QString& applicationName) {
    QString name = QLocale::c().toString(now, QStringLiteral("yyMMdd-HHmm")) + '_' +
                   safeFileNamePart(computerName) + '_' + applicationName + '_' + randomPart();
    return name.remove(' ');
}

QString Profiler::computerName() {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (bus.isConnected()) {
        QDBusInterface hostname(QStringLiteral("org.freedesktop.hostname1"),
                                QStringLiteral("/org/freedesktop/hostname1"),
                                QStringLiteral("org.freedesktop.hostname1"), bus);
        hostname.setTimeout(1000);
        if (hostname.isValid()) {
            const QString pretty = hostname.property("PrettyHostname").toString();
            if (!pretty.isEmpty())
                return pretty;
        }
    }
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0)
        return QString();
    return QString::fromLocal8Bit(host).remove(QStringLiteral(".local"));
}

QString Profiler::zipStagingFolderPath() const {
    const QFileInfo folder(mDestinationFolderPath);
    return folder.dir().filePath(QLatin1Char('.') + folder.fileName() + QStringLiteral(".zipping"));
}

QString Profiler::failureReason() const {
    std::lock_guard lock(mRunMutex);
    return mFailureReason;
}

QStringList Profiler::leftOutFiles() const {
    std::lock_guard lock(mRunMutex);
    return mLeftOutFiles;
}

void Profiler::setFailureReason(const QString& reason) {
    std::lock_guard lock(mRunMutex);
    if (mFailureReason.isEmpty())
        mFailureReason = reason;
}

Profiler::Fields Profiler::helpdeskProfileFields() const {
    return HelpdeskProfileFields::fields(mFieldSettings, mApplication.applicationBundleName,
                                         mApplication.applicationBundleVersionString,
                                         mEnvironment.hardwareProfile(), mApplication.systemVersionString);
}

// ---- the run

void Profiler::profile(std::function<void()> onZipStart, Completion completion) {
    auto run = std::make_shared<Run>();
    run->completion = std::move(completion);
    run->onZipStart = std::move(onZipStart);
    run->hasWork = mOccuredDate.has_value() || !mAdditionalFiles.isEmpty();
    run->unfinishedSteps = 1;
    mProfilingCancelled = false;
    {
        std::lock_guard lock(mRunMutex);
        mRun = run;
        mFailureReason.clear();
        mLeftOutFiles.clear();
    }
    const std::weak_ptr<Profiler> weak = weak_from_this();
    if (!run->hasWork) {
        std::thread([run, weak] {
            runStep(weak, [run](Profiler& profiler) {
                const Fields fields = profiler.helpdeskProfileFields();
                std::lock_guard lock(run->mutex);
                run->fields = fields;
            });
            stepEnded(run, weak);
        }).detach();
        return;
    }
    // The folder first, whatever the flag says; the other steps only once it exists.
    std::thread([run, weak] {
        if (auto profiler = weak.lock())
            profiler->startSteps(run, profiler->prepareArchiveFolder());
        stepEnded(run, weak);
    }).detach();
}

void Profiler::startSteps(const std::shared_ptr<Run>& run, bool folderMade) {
    std::vector<std::function<void(Profiler&)>> steps;
    steps.push_back([run](Profiler& profiler) {
        const Fields fields = profiler.helpdeskProfileFields();
        std::lock_guard lock(run->mutex);
        run->fields = fields;
    });
    if (folderMade)
        addCollectionSteps(steps);
    {
        std::lock_guard lock(run->mutex);
        run->unfinishedSteps += int(steps.size());
    }
    const std::weak_ptr<Profiler> weak = weak_from_this();
    for (auto& step : steps)
        std::thread([run, weak, step = std::move(step)] {
            runStep(weak, step);
            stepEnded(run, weak);
        }).detach();
}

void Profiler::addCollectionSteps(std::vector<std::function<void(Profiler&)>>& steps) {
    const std::function<bool()> cancelled = [weak = weak_from_this()] {
        const auto profiler = weak.lock();
        return !profiler || profiler->mProfilingCancelled;
    };
    const auto collectors = std::make_shared<DiagnosticsCollectors>(mEnvironment, mApplication, cancelled);
    const QString folder = mDestinationFolderPath;
    if (mOccuredDate) {
        const QDateTime date = *mOccuredDate;
        steps.push_back([collectors, folder](Profiler&) { collectors->collectSystemProfile(folder); });
        steps.push_back(
            [collectors, folder, date](Profiler&) { collectors->collectUnifiedLog(folder, date); });
        steps.push_back(
            [collectors, folder, date](Profiler&) { collectors->collectSupportFiles(folder, date); });
        steps.push_back([collectors, folder](Profiler&) { collectors->writeApplicationInfo(folder); });
    }
    if (!mAdditionalFiles.isEmpty()) {
        const QStringList files = mAdditionalFiles;
        steps.push_back([collectors, folder, files](Profiler& profiler) {
            const QStringList leftOut = collectors->collectAdditionalFiles(folder, files);
            std::lock_guard lock(profiler.mRunMutex);
            profiler.mLeftOutFiles = leftOut;
        });
    }
}

void Profiler::runStep(const std::weak_ptr<Profiler>& weak, const std::function<void(Profiler&)>& step) {
    // A Profiler let go, or a cancelled run, skips its steps.
    const auto profiler = weak.lock();
    if (!profiler || profiler->mProfilingCancelled)
        return;
    step(*profiler);
}

void Profiler::stepEnded(const std::shared_ptr<Run>& run, const std::weak_ptr<Profiler>& profiler) {
    bool last = false;
    {
        std::lock_guard lock(run->mutex);
        last = --run->unfinishedSteps == 0;
        run->changed.notify_all();
    }
    if (last)
        finishRun(run, profiler);
}

void Profiler::finishRun(const std::shared_ptr<Run>& run, const std::weak_ptr<Profiler>& weak) {
    const auto profiler = weak.lock();
    if (!profiler) {
        run->deliver(std::nullopt, std::nullopt, true);
        run->markEnded();
        return;
    }
    bool cancelled = profiler->mProfilingCancelled;
    std::optional<QString> archive;
    if (run->hasWork && !cancelled && !profiler->failureReason().isEmpty()) {
        // No folder to zip: the path tells the caller that no archive came, the reason why.
        archive = profiler->zipFilePath();
    } else if (run->hasWork && !cancelled) {
        platform::performOnMainThread(run->onZipStart);
        archive = profiler->zipArchiveFolder();
        // A cancel that came while zip ran wins: nothing is handed on, nothing is left behind.
        if (profiler->mProfilingCancelled) {
            cancelled = true;
            archive.reset();
            profiler->cleanup();
        }
    }
    std::optional<Fields> fields;
    {
        std::lock_guard lock(run->mutex);
        fields = run->fields;
    }
    run->deliver(archive, fields, cancelled);
    run->markEnded();
}

bool Profiler::prepareArchiveFolder() {
    const QFileInfo existing(mDestinationFolderPath);
    if (existing.exists() || existing.isSymLink()) {
        const bool removed = existing.isDir() && !existing.isSymLink()
                                 ? QDir(mDestinationFolderPath).removeRecursively()
                                 : QFile::remove(mDestinationFolderPath);
        // The steps then write into what is there.
        if (!removed)
            return existing.isDir();
    }
    // The archive holds preferences, logs and the hardware profile: for the user's eyes only.
    if (!mChoseDestination) {
        DiagnosticsCollectors::makePrivateFolder(mEnvironment.privateArchiveParent);
        DiagnosticsCollectors::makePrivateFolder(inUseLockFolder(mEnvironment.privateArchiveParent));
        takeInUseLock();
    }
    errno = 0;
    if (DiagnosticsCollectors::makePrivateFolder(mDestinationFolderPath))
        return true;
    const int error = errno;
    setFailureReason(QStringLiteral("The logs could not be written in “%1”: %2.")
                         .arg(QDir::toNativeSeparators(existing.absolutePath()),
                              QString::fromLocal8Bit(std::strerror(error ? error : EACCES))));
    return false;
}

QString Profiler::zipArchiveFolder() {
    const QString zip = zipFilePath();
    QFile::remove(zip);
    // zip writes its temporary file beside the archive it makes. Both stay in a private folder of the
    // run until the archive is whole, so that a stopped or failed zip leaves nothing behind, and the
    // archive appears at its place complete and owner-only, or not at all.
    const QString staging = zipStagingFolderPath();
    QDir(staging).removeRecursively();
    errno = 0;
    if (!DiagnosticsCollectors::makePrivateFolder(staging)) {
        const int error = errno;
        setFailureReason(QStringLiteral("The logs could not be written in “%1”: %2.")
                             .arg(QDir::toNativeSeparators(QFileInfo(zip).absolutePath()),
                                  QString::fromLocal8Bit(std::strerror(error ? error : EACCES))));
        return zip;
    }
    const QString staged = QDir(staging).filePath(QFileInfo(zip).fileName());
    QString errorOutput;
    const int status = DiagnosticsCollectors::runTool(
        mEnvironment.zipPath, DiagnosticsCollectors::zipArguments(staged), mDestinationFolderPath, QString(),
        [this] { return bool(mProfilingCancelled); }, false, &errorOutput);
    QString reason;
    if (status == 0 || status == ZipSomeFilesUnreadable) {
        if (!QFile::setPermissions(staged, QFile::ReadOwner | QFile::WriteOwner) ||
            ::rename(QFile::encodeName(staged).constData(), QFile::encodeName(zip).constData()) != 0)
            reason = QStringLiteral("The archive could not be moved to “%1”: %2.")
                         .arg(QDir::toNativeSeparators(zip), QString::fromLocal8Bit(std::strerror(errno)));
    } else if (status < 0) {
        reason = QStringLiteral("zip could not be run.");
    } else {
        // zip's own lines, not the list of what it added.
        QStringList lines;
        for (const QString& line : errorOutput.split(QLatin1Char('\n')))
            if (line.startsWith(QLatin1String("zip")))
                lines << line.simplified();
        const QString said = lines.join(QLatin1Char(' '));
        reason = QStringLiteral("zip stopped with status %1%2")
                     .arg(status)
                     .arg(said.isEmpty() ? "." : ": " + said);
    }
    QDir(staging).removeRecursively();
    if (reason.isEmpty()) {
        QDir(mDestinationFolderPath).removeRecursively();
        return zip;
    }
    // A partial archive must never be uploaded as if it were whole. The path is still answered: the
    // missing file is how the caller learns of the failure, and the folder stays for its clean-up.
    if (!mProfilingCancelled)
        setFailureReason(reason);
    return zip;
}

void Profiler::cancel() {
    mProfilingCancelled = true;
    std::shared_ptr<Run> run;
    {
        std::lock_guard lock(mRunMutex);
        run = mRun;
    }
    // Waits for the running steps off the caller's thread, then cleans up.
    std::thread([self = shared_from_this(), run] {
        if (run) {
            std::unique_lock lock(run->mutex);
            run->changed.wait(lock, [&] { return run->ended; });
        }
        self->cleanup();
    }).detach();
}

void Profiler::removeLeftovers(const DiagnosticsEnvironment& environment) {
    // This data folder's own: nothing the user chose lies in it, and another program's archives are in
    // folders of their own.
    const QString parentPath = environment.resolved().privateArchiveParent;
    // An archive whose lock a running program holds is being made or uploaded.
    QStringList inUse;
    const QFileInfoList locks = QDir(inUseLockFolder(parentPath))
                                    .entryInfoList({QStringLiteral("*.lock")}, QDir::Files | QDir::Hidden);
    for (const QFileInfo& lock : locks) {
        if (lock.isSymLink())
            continue;
        const int descriptor =
            ::open(QFile::encodeName(lock.filePath()).constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (descriptor < 0)
            continue;
        if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0)
            inUse << lock.completeBaseName();
        else
            QFile::remove(lock.filePath());
        ::close(descriptor);
    }
    const auto belongsToARun = [&inUse](QString name) {
        if (name.startsWith(QLatin1Char('.')))
            name.remove(0, 1); // the zip's staging folder
        return std::any_of(inUse.cbegin(), inUse.cend(),
                           [&name](const QString& archive) { return name.startsWith(archive); });
    };
    const QFileInfoList entries =
        QDir(parentPath).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        if (belongsToARun(entry.fileName()))
            continue;
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.filePath()).removeRecursively();
        else
            QFile::remove(entry.filePath());
    }
}

void Profiler::cleanup() {
    if (QFileInfo(mDestinationFolderPath).isDir())
        QDir(mDestinationFolderPath).removeRecursively();
    if (QFileInfo(zipStagingFolderPath()).isDir())
        QDir(zipStagingFolderPath()).removeRecursively();
    const QString zip = zipFilePath();
    if (QFileInfo::exists(zip))
        QFile::remove(zip);
    if (!mChoseDestination) {
        QFile::remove(inUseLockPath());
        releaseInUseLock();
    }
}
