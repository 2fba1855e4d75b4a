#include "SingleInstance.h"

#include "platform/AtomicFile.h"
#include "platform/DataFolder.h"
#include "platform/Journal.h"
#include "platform/ShutdownWatcher.h"
#include "platform/SystemLog.h"

#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Beside the data folder's own files, hidden.
const QString LockName = QStringLiteral(".velmoria-ombrel.lock");
const QString SocketName = QStringLiteral(".velmoria-ombrel.socket");

QStringList localPaths(const QStringList& uris) {
    QStringList paths;
    for (const QString& uri : uris) {
        const QUrl url(uri);
        if (url.isLocalFile())
            paths << url.toLocalFile();
    }
    return paths;
}

QString userHome() {
    const passwd* entry = ::getpwuid(::getuid());
    return entry && entry->pw_dir ? QString::fromLocal8Bit(entry->pw_dir) : QString();
}

// A folder by its resolved path, links and "..", whatever way a launch spells it.
QString resolvedPath(const QString& path) {
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QString canonical = QFileInfo(absolute).canonicalFilePath();
    return canonical.isEmpty() ? absolute : canonical;
}

QString absolutePath(const QString& path) {
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

QString resolvedDataFolder(const QString& folder) {
    // Every launch makes it, so that the lock has its place from the first one on.
    QDir().mkpath(absolutePath(folder));
    return resolvedPath(folder);
}

// The folder itself, readable so that it can be locked (a read-only one too); else only named.
int openFolder(const QString& folder) {
    const QByteArray name = QFile::encodeName(folder);
    const int descriptor = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return descriptor >= 0 ? descriptor : ::open(name.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// Whether the descriptor only names its folder (one its owner may not read), so that it cannot be locked.
bool onlyNames(int descriptor) {
    const int flags = ::fcntl(descriptor, F_GETFL);
    return flags >= 0 && (flags & O_PATH) != 0;
}

void closeDescriptor(int& descriptor) {
    if (descriptor >= 0)
        ::close(descriptor);
    descriptor = -1;
}

// The folders, by their resolved paths, that hold a link the path passes through on its way (the path's
// own, a parent's, one in the middle of a chain, the home's): a link re-pointed shows as a change there.
QStringList foldersHoldingLinks(const QString& path) {
    // As many links as the system follows in one path.
    constexpr int MaximumLinks = 40;
    QStringList folders;
    QStringList left = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString reached = QStringLiteral("/");
    int links = 0;
    while (!left.isEmpty()) {
        const QString name = left.takeFirst();
        if (name == QLatin1String("."))
            continue;
        if (name == QLatin1String("..")) {
            reached = QFileInfo(reached).path();
            continue;
        }
        const QString next = QDir(reached).filePath(name);
        const QByteArray encoded = QFile::encodeName(next);
        struct stat status = {};
        if (::lstat(encoded.constData(), &status) != 0)
            break;
        if (!S_ISLNK(status.st_mode)) {
            reached = next;
            continue;
        }
        if (++links > MaximumLinks)
            break;
        if (!folders.contains(reached))
            folders << reached;
        QByteArray target(PATH_MAX, '\0');
        const ssize_t length = ::readlink(encoded.constData(), target.data(), size_t(target.size()));
        if (length <= 0)
            break;
        target.truncate(length);
        const QString targetPath = QFile::decodeName(target);
        if (targetPath.startsWith(QLatin1Char('/')))
            reached = QStringLiteral("/");
        left = targetPath.split(QLatin1Char('/'), Qt::SkipEmptyParts) + left;
    }
    return folders;
}

// Where the folder open at descriptor is now (moved away, it is no longer at the path it was opened by).
QString whereNow(int descriptor, const QString& openedAt) {
    const QString now = QFileInfo(QStringLiteral("/proc/self/fd/%1").arg(descriptor)).symLinkTarget();
    return now.isEmpty() ? openedAt : now;
}

// Whether path names the entry open at descriptor.
bool isOpenAt(const QString& path, int descriptor) {
    struct stat atPath = {};
    struct stat open = {};
    return ::stat(QFile::encodeName(path).constData(), &atPath) == 0 && ::fstat(descriptor, &open) == 0 &&
           atPath.st_dev == open.st_dev && atPath.st_ino == open.st_ino;
}

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// The user of the process at the other end of a local socket: the launch that connected, or the program
// that listens.
std::optional<uid_t> peerUser(QLocalSocket* socket) {
    ucred credentials = {};
    socklen_t length = sizeof credentials;
    if (::getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return std::nullopt;
    return credentials.uid;
}

// Only this user's own programs may hand over documents.
bool isSameUser(QLocalSocket* socket) {
    return peerUser(socket) == ::getuid();
}

QString objectPathOf(const QString& busName) {
    return QLatin1Char('/') + QString(busName).replace(QLatin1Char('.'), QLatin1Char('/'));
}

// What a program answers a launch of another user, so that the launch ends instead of asking again.
constexpr char AnotherUserAnswer[] = "ANOTHER USER";

// Why a launch on a folder that a program of another user holds ends.
QString anotherUsersFolderError() {
    return QStringLiteral("this data folder is in use by another user");
}

QByteArray requestLine(const QJsonArray& paths, bool more) {
    QJsonObject request{{QStringLiteral("open"), paths}};
    if (more)
        request.insert(QStringLiteral("more"), true);
    return QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n';
}

} // namespace

SingleInstance::SingleInstance(QString applicationID, QString dataFolder, QObject* parent)
    : QObject(parent), mApplicationID(std::move(applicationID)), mDataFolderPath(absolutePath(dataFolder)),
      mDataFolder(resolvedDataFolder(dataFolder)), mDataFolderDescriptor(openFolder(mDataFolder)) {}

SingleInstance::~SingleInstance() {
    moveInWhatWasKept();
    if (mTransport == Transport::SessionBus) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterObject(objectPathOf(mBusName));
        bus.unregisterService(mBusName);
    }
    if (mServer)
        mServer->close();
    closeDescriptor(mLockDescriptor);
    closeDescriptor(mParentDescriptor);
    closeDescriptor(mDataFolderDescriptor);
    closeDescriptor(mElsewhereDescriptor);
}

QString SingleInstance::busName() const {
    const QString ownFolder = resolvedPath(QDir(userHome()).filePath(QFileInfo(mDataFolder).fileName()));
    if (mDataFolder == ownFolder)
        return mApplicationID;
    const QByteArray hash =
        QCryptographicHash::hash(mDataFolder.toUtf8(), QCryptographicHash::Sha256).toHex();
    return mApplicationID + QStringLiteral(".Data") + QString::fromLatin1(hash.left(16));
}

QString SingleInstance::objectPath() const {
    return objectPathOf(busName());
}

QString SingleInstance::lockPath() const {
    return QDir(mDataFolder).filePath(LockName);
}

QString SingleInstance::socketPath() const {
    return QDir(mDataFolder).filePath(SocketName);
}

QString SingleInstance::socketAddress() const {
    return socketAddressIn(mDataFolder, mDataFolderDescriptor);
}

QString SingleInstance::socketAddressIn(const QString& folder, int descriptor) {
    // A socket's address holds at most 107 bytes: a deeper data folder is named through its descriptor.
    const QString path = QDir(folder).filePath(SocketName);
    if (QFile::encodeName(path).size() < qsizetype(sizeof(sockaddr_un::sun_path)) || descriptor < 0)
        return path;
    return QStringLiteral("/proc/self/fd/%1/%2").arg(descriptor).arg(SocketName);
}

QList<QByteArray> SingleInstance::requestLines(const QStringList& documentPaths) {
    // The braces, the keys and the separators of one line.
    constexpr qint64 LineOverhead = 64;
    QList<QByteArray> lines;
    QJsonArray part;
    qint64 partBytes = 0;
    qint64 totalBytes = 0;
    for (const QString& path : documentPaths) {
        const qint64 bytes = QJsonDocument(QJsonArray{path}).toJson(QJsonDocument::Compact).size();
        if (bytes + LineOverhead > MaximumRequestLineBytes)
            return {};
        if (!part.isEmpty() && partBytes + bytes + LineOverhead > MaximumRequestLineBytes) {
            lines << requestLine(part, true);
            totalBytes += lines.last().size();
            if (totalBytes > MaximumRequestBytes)
                return {};
            part = QJsonArray();
            partBytes = 0;
        }
        part.append(path);
        partBytes += bytes;
    }
    lines << requestLine(part, false);
    totalBytes += lines.last().size();
    if (totalBytes > MaximumRequestBytes)
        return {};
    return lines;
}

bool SingleInstance::takeLock() {
    if (mLocked)
        return true;
    if (mLockDescriptor < 0) {
        int error = 0;
        switch (lockFolder(mDataFolderDescriptor, mDataFolder, &mParentDescriptor, &error)) {
        case Lock::Taken:
            mLocked = true;
            return true;
        case Lock::Held:
            return false;
        case Lock::Impossible:
            break;
        }
    }
    // A network file system may lock only files opened for writing.
    if (!takeLockFile())
        return false;
    // A lock file can be deleted and made again by the next launch, and a folder that cannot be locked at
    // all shows nobody: a program that answers on the socket runs all the same.
    QLocalSocket socket;
    socket.connectToServer(socketAddress());
    if (!socket.waitForConnected(200))
        return true;
    if (mLockDescriptor >= 0)
        ::flock(mLockDescriptor, LOCK_UN);
    mLocked = false;
    return false;
}

SingleInstance::Lock SingleInstance::lockFolder(int descriptor, const QString& folder, int* parent,
                                                int* error) {
    const auto lockParent = [&](int operation) {
        const int opened = ::open(QFile::encodeName(QFileInfo(folder).path()).constData(),
                                  O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (opened >= 0 && ::flock(opened, operation | LOCK_NB) == 0) {
            *parent = opened;
            return 0;
        }
        const int failure = errno;
        if (opened >= 0)
            ::close(opened);
        return failure;
    };
    const auto isHeld = [](int failure) { return failure == EWOULDBLOCK || failure == EINTR; };
    if (descriptor < 0) {
        *error = ENOENT;
        return Lock::Impossible;
    }
    if (!onlyNames(descriptor)) {
        // The folder itself: no entry in it can be deleted or replaced to make a second lock, and it locks
        // read-only as well. The kernel drops the lock with the last descriptor of its holder, however that
        // holder ends.
        if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
            *error = errno;
            return isHeld(*error) ? Lock::Held : Lock::Impossible;
        }
        // Held exclusively, the parent says that a program that could not read the folder runs on it. A
        // parent that cannot be locked leaves the folder's own lock as the only one.
        if (const int failure = lockParent(LOCK_SH); isHeld(failure)) {
            ::flock(descriptor, LOCK_UN);
            *error = failure;
            return Lock::Held;
        }
        return Lock::Taken;
    }
    // The folder gives its owner no read access: nothing in it can be opened to lock, and whatever is made
    // there (a lock file) can be deleted while in use. Its parent stands in.
    *error = lockParent(LOCK_EX);
    if (*error == 0)
        return Lock::Taken;
    return isHeld(*error) ? Lock::Held : Lock::Impossible;
}

bool SingleInstance::takeLockFile() {
    const auto cannotLock = [this](int error) {
        // A data folder that cannot be locked keeps the program running, as the only one it knows of.
        if (!mToldCannotLock)
            platform::SystemLog::write(QStringLiteral("Velmoria Ombrel cannot lock its data folder (%1: %2): "
                                                      "another program on the same folder is not stopped.")
                                           .arg(lockPath(), systemError(error)),
                                       platform::Journal::Warning);
        mToldCannotLock = true;
        mLocked = true;
        return true;
    };
    if (mLockDescriptor < 0) {
        if (QString reason; !platform::setAsideIfNotRegularFile(lockPath(), &reason)) {
            if (!mToldCannotLock)
                platform::SystemLog::write(reason, platform::Journal::Warning);
            return cannotLock(EEXIST);
        }
        // Never through a link, and never a FIFO or a device put in its place meanwhile.
        const QByteArray name = QFile::encodeName(lockPath());
        constexpr int Flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
        int descriptor = ::open(name.constData(), O_RDWR | O_CREAT | Flags, 0600);
        if (descriptor < 0)
            descriptor = ::open(name.constData(), O_RDONLY | Flags);
        if (descriptor < 0)
            return cannotLock(errno);
        struct stat status = {};
        if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
            ::close(descriptor);
            return cannotLock(EINVAL);
        }
        mLockDescriptor = descriptor;
    }
    if (::flock(mLockDescriptor, LOCK_EX | LOCK_NB) == 0) {
        mLocked = true;
        return true;
    }
    if (errno == EWOULDBLOCK || errno == EINTR)
        return false;
    return cannotLock(errno);
}

SingleInstance::Claim SingleInstance::claim(const QStringList& documentPaths) {
    const QList<QByteArray> request = requestLines(documentPaths);
    bool told = false;
    // Since when the lock is held and nobody listens on the socket.
    std::optional<QDeadlineTimer> unreachable;
    for (;;) {
        // A signal that came before is the program's own to handle: it only ends a wait.
        if (takeLock())
            return becomeTheProgram(documentPaths);
        if (platform::ShutdownWatcher::hasCaughtSignal())
            return Claim::Interrupted;
        if (request.isEmpty()) {
            mErrorString =
                QStringLiteral("the %1 documents named take more than the %2 MB one launch hands over")
                    .arg(documentPaths.size())
                    .arg(MaximumRequestBytes >> 20);
            return Claim::Refused;
        }
        switch (handOver(request, socketAddress())) {
        case HandOver::Done:
            return Claim::HandedOver;
        case HandOver::LockTaken:
            return becomeTheProgram(documentPaths);
        case HandOver::Interrupted:
            return Claim::Interrupted;
        case HandOver::Refused:
            return Claim::Refused;
        case HandOver::Unreachable:
            // Between its lock and its socket a starting program takes moments; one that lost its socket
            // may still own its name on the bus.
            if (!unreachable)
                unreachable = QDeadlineTimer(UnreachableMilliseconds);
            if (!unreachable->hasExpired()) {
                QThread::msleep(100);
                continue;
            }
            if (handOverOnBus(documentPaths))
                return Claim::HandedOver;
            if (struct stat status = {};
                mErrorString.isEmpty() &&
                ::lstat(QFile::encodeName(socketAddress()).constData(), &status) != 0 && errno == EACCES)
                mErrorString =
                    QStringLiteral("it runs, but its data folder %1 gives this user no access for now")
                        .arg(mDataFolderPath);
            if (mErrorString.isEmpty())
                mErrorString =
                    QStringLiteral("it holds the lock of its data folder but nothing answers on %1")
                        .arg(socketPath());
            return Claim::Refused;
        case HandOver::NotNow:
            unreachable.reset();
            break;
        }
        if (!told) {
            told = true;
            platform::SystemLog::write(
                QStringLiteral("Velmoria Ombrel already runs on this data folder and does not answer yet: "
                               "waiting for it to answer or end."),
                platform::Journal::Notice);
        }
        QThread::msleep(100);
    }
}

SingleInstance::Claim SingleInstance::becomeTheProgram(const QStringList& documentPaths) {
    // Listening at once, so that later launches find someone there while the bus is asked.
    listen();
    if (claimBusName()) {
        // Every file of the data folder goes to the folder locked, whatever its path leads to later.
        platform::DataFolder::hold(mDataFolderPath, mDataFolder, mDataFolderDescriptor);
        return Claim::Claimed;
    }
    // This folder's name is owned: a program of this folder runs that the lock did not show (an older
    // build, or one whose folder was moved away meanwhile).
    mServer->close();
    delete mServer;
    mServer = nullptr;
    if (handOverOnBus(documentPaths))
        return Claim::HandedOver;
    if (mErrorString.isEmpty())
        mErrorString =
            QStringLiteral("the program that owns %1 on the session bus does not answer").arg(busName());
    return Claim::Refused;
}

SingleInstance::HandOver SingleInstance::handOver(const QList<QByteArray>& request, const QString& address,
                                                  bool asLaunch) {
    // A program of another user neither takes this user's documents nor is waited for: it never ends
    // into this launch taking over that user's folder.
    const auto anotherUsers = [this] {
        mErrorString = anotherUsersFolderError();
        return HandOver::Refused;
    };
    QLocalSocket socket;
    socket.connectToServer(address);
    if (!socket.waitForConnected(1000)) {
        // Refused by the socket's mode: its owner's program.
        struct stat status = {};
        if (socket.error() == QLocalSocket::SocketAccessError &&
            ::lstat(QFile::encodeName(address).constData(), &status) == 0 && S_ISSOCK(status.st_mode) &&
            status.st_uid != ::getuid())
            return anotherUsers();
        return HandOver::Unreachable;
    }
    if (const std::optional<uid_t> user = peerUser(&socket); user && *user != ::getuid())
        return anotherUsers();
    for (const QByteArray& line : request)
        socket.write(line);
    // The running program may be busy for a long time: waited for as long as it holds the lock.
    constexpr int QuittingMilliseconds = 5000;
    const QDeadlineTimer quitting(QuittingMilliseconds);
    while (!socket.canReadLine() && socket.state() == QLocalSocket::ConnectedState) {
        socket.waitForReadyRead(200);
        if (platform::ShutdownWatcher::hasCaughtSignal())
            return HandOver::Interrupted;
        if (!asLaunch && quitting.hasExpired())
            return HandOver::NotNow;
        if (asLaunch && !socket.canReadLine() && takeLock())
            return HandOver::LockTaken;
    }
    if (!socket.canReadLine())
        return HandOver::NotNow;
    const QByteArray answer = socket.readLine().trimmed();
    if (answer == AnotherUserAnswer)
        return anotherUsers();
    if (answer == "REFUSED") {
        mErrorString = QStringLiteral("the running program takes at most %1 MB of document paths")
                           .arg(MaximumRequestBytes >> 20);
        return HandOver::Refused;
    }
    if (answer != "OK")
        return HandOver::NotNow;
    // Only this confirmation lets the documents open: a launch that gave up before it sent it has
    // reported its failure, and nothing opens behind its back.
    socket.write("ACK\n");
    return socket.waitForBytesWritten(5000) || socket.bytesToWrite() == 0 ? HandOver::Done : HandOver::NotNow;
}

bool SingleInstance::handOverOnBus(const QStringList& documentPaths) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(busName()).value())
        return false;
    const QString interface = QStringLiteral("org.freedesktop.Application");
    QDBusMessage call;
    if (documentPaths.isEmpty()) {
        call = QDBusMessage::createMethodCall(busName(), objectPath(), interface, QStringLiteral("Activate"));
        call << QVariantMap();
    } else {
        QStringList uris;
        for (const QString& path : documentPaths)
            uris << QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
        call = QDBusMessage::createMethodCall(busName(), objectPath(), interface, QStringLiteral("Open"));
        call << uris << QVariantMap();
    }
    constexpr int AnswerMilliseconds = 5000;
    const QDBusMessage reply = bus.call(call, QDBus::Block, AnswerMilliseconds);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return true;
    mErrorString = QStringLiteral("the program that owns %1 on the session bus does not answer (%2)")
                       .arg(busName(), reply.errorMessage());
    return false;
}

void SingleInstance::listen() {
    if (!mServer) {
        mServer = new QLocalServer(this);
        connect(mServer, &QLocalServer::newConnection, this, [this] {
            while (QLocalSocket* socket = mServer->nextPendingConnection()) {
                connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
                if (!isSameUser(socket)) {
                    // Told, so that it ends at once instead of waiting for this program to end.
                    socket->write(AnotherUserAnswer);
                    socket->write("\n");
                    socket->disconnectFromServer();
                    continue;
                }
                // A quitting program keeps the launch waiting, connected, until it has ended.
                connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readRequest(socket); });
                readRequest(socket);
            }
        });
    }
    mServer->close();
    const QString address = socketAddress();
    // What a program that ended left there (this program holds the lock now), or anything else put at
    // the socket's path, which is kept aside as the program's other files are.
    struct stat status = {};
    const QByteArray name = QFile::encodeName(address);
    if (::lstat(name.constData(), &status) == 0) {
        QString reason;
        if (S_ISSOCK(status.st_mode))
            QLocalServer::removeServer(address);
        else if (platform::moveAside(address, &reason).isEmpty())
            platform::SystemLog::write(
                QStringLiteral("%1 is not a socket and cannot be moved aside: %2").arg(socketPath(), reason),
                platform::Journal::Warning);
    }
    // Bound where it belongs, then owner-only; a peer of another user is turned away in any case.
    QString error;
    if (!mServer->listen(address))
        error = mServer->errorString();
    else if (::lstat(name.constData(), &status) == 0) {
        QFile::setPermissions(address, QFile::ReadOwner | QFile::WriteOwner);
        mSocketDevice = status.st_dev;
        mSocketInode = status.st_ino;
    }
    // Said once for each new reason, however often the folder changes.
    if (!error.isEmpty() && error != mListenError)
        platform::SystemLog::write(
            QStringLiteral("Later launches cannot reach this program on %1: %2").arg(socketPath(), error),
            platform::Journal::Warning);
    mListenError = error;
    if (!mWatcher) {
        // Woken by changes in the folder and beside it only (a rename shows in the parent): a socket or a
        // folder that went missing is made again.
        mWatcher = new QFileSystemWatcher(this);
        connect(mWatcher, &QFileSystemWatcher::directoryChanged, this, &SingleInstance::keepInPlace);
    }
    watchDataFolder();
}

void SingleInstance::watchDataFolder() {
    // The parent of the path as given and the folder of every link along it show a link pointed elsewhere;
    // the folder's own parent shows the folder renamed or its access changed. Found again at every change,
    // since a link re-pointed leads through other links.
    QStringList folders = {mDataFolder, QFileInfo(mDataFolder).path(), QFileInfo(mDataFolderPath).path()};
    for (const QString& folder : foldersHoldingLinks(mDataFolderPath))
        if (!folders.contains(folder))
            folders << folder;
    for (const QString& watched : mWatcher->directories())
        if (!folders.contains(watched))
            mWatcher->removePath(watched);
    // A folder that cannot be read cannot be watched; its parent shows when it can be again.
    for (const QString& folder : folders)
        if (!mWatcher->directories().contains(folder) &&
            ::access(QFile::encodeName(folder).constData(), R_OK) == 0)
            mWatcher->addPath(folder);
}

void SingleInstance::keepInPlace() {
    if (!mAnswering)
        return;
    if (mLockDescriptor < 0) {
        if (!isOpenAt(mDataFolderPath, mDataFolderDescriptor)) {
            if (relockDataFolder())
                listen();
            return;
        }
        // The parent's lock holds meanwhile: the socket is made wherever the folder lets it be.
        if (onlyNames(mDataFolderDescriptor))
            lockReadableFolder();
    }
    struct stat status = {};
    if (::lstat(QFile::encodeName(socketAddress()).constData(), &status) == 0) {
        if (S_ISSOCK(status.st_mode) && status.st_dev == mSocketDevice && status.st_ino == mSocketInode &&
            mServer && mServer->isListening()) {
            watchDataFolder();
            return;
        }
    } else if (errno == EACCES) {
        // Nothing in the folder can be seen while it gives no access: the socket stays, to be reached
        // again once the access is back.
        watchDataFolder();
        return;
    }
    listen();
}

bool SingleInstance::relockDataFolder() {
    // The folder was renamed, removed or replaced, or the link at the data folder's path now leads
    // elsewhere: the lock moves to the folder the path leads to, where the program's files go from now on
    // and later launches look.
    struct stat status = {};
    const bool leadsSomewhere = ::stat(QFile::encodeName(mDataFolderPath).constData(), &status) == 0;
    if (mDeclinedDevice || mDeclinedInode) {
        // The operator chose to go on beside the program whose folder the path leads to: asked again only
        // once the path leads elsewhere.
        if (leadsSomewhere && status.st_dev == mDeclinedDevice && status.st_ino == mDeclinedInode)
            return false;
        mDeclinedDevice = 0;
        mDeclinedInode = 0;
    }
    if (!leadsSomewhere && !waitedForDataFolder())
        return false;
    if (mMissingTimer)
        mMissingTimer->stop();
    // The data folder alone: where the folder that holds it is missing too (a home's link removed), it is
    // made once that is back.
    if (!leadsSomewhere && !QDir().mkdir(mDataFolderPath))
        return false;
    mMissingSince.invalidate();
    int descriptor = openFolder(mDataFolderPath);
    const QString folder = resolvedPath(mDataFolderPath);
    // The old parent's lock first: the new folder may share it.
    closeDescriptor(mParentDescriptor);
    int parent = -1;
    int error = 0;
    const Lock lock = lockFolder(descriptor, folder, &parent, &error);
    if (lock == Lock::Taken) {
        mRelockAttempts = 0;
        // The old socket goes with the old folder's descriptor.
        if (mServer)
            mServer->close();
        ::close(mDataFolderDescriptor);
        if (!leadsSomewhere)
            platform::SystemLog::write(
                QStringLiteral("The data folder %1 is made again: this program runs on "
                               "it, and later launches find it there.")
                    .arg(mDataFolderPath),
                platform::Journal::Notice);
        else if (folder != mDataFolder)
            platform::SystemLog::write(QStringLiteral("The data folder %1 now leads to %2: this program runs "
                                                      "on it, and later launches find it there.")
                                           .arg(mDataFolderPath, folder),
                                       platform::Journal::Notice);
        mDataFolder = folder;
        mDataFolderDescriptor = descriptor;
        mParentDescriptor = parent;
        // What was kept while the folder was gone moves in here.
        platform::DataFolder::hold(mDataFolderPath, mDataFolder, mDataFolderDescriptor);
        return true;
    }
    // Not moved: the folder this program holds keeps its parent's lock too.
    lockParentAgain();
    if (lock == Lock::Held && retryRelock(error)) {
        closeDescriptor(descriptor);
        return false;
    }
    if (lock == Lock::Held) {
        giveUpDataFolder(folder, descriptor);
        return false;
    }
    if (descriptor >= 0)
        ::close(descriptor);
    platform::SystemLog::write(QStringLiteral("Velmoria Ombrel cannot lock its data folder again after it "
                                              "was moved (%1: %2): another program may run on it.")
                                   .arg(mDataFolder, systemError(error)),
                               platform::Journal::Warning);
    return false;
}

bool SingleInstance::waitedForDataFolder() {
    // Nothing at the path: a link removed to be made again (rm, then ln -s), a folder moved away or removed.
    // The program stays on the folder it holds meanwhile (what it writes while that is gone is kept), and
    // follows a link put back; a folder made at the path now would take the link put back inside it. Only
    // once the path has led nowhere for a while is the folder made there again.
    if (!mMissingSince.isValid()) {
        mMissingSince.start();
        struct stat status = {};
        const bool gone = ::fstat(mDataFolderDescriptor, &status) == 0 && status.st_nlink == 0;
        platform::SystemLog::write(
            QStringLiteral(
                "The data folder %1 leads nowhere: this program stays on the folder it holds (%2), "
                "and makes the folder at the path again if nothing is put there within %3 s.")
                .arg(mDataFolderPath,
                     gone ? QStringLiteral("which is gone: what it writes there is kept meanwhile")
                          : whereNow(mDataFolderDescriptor, mDataFolder))
                .arg(MissingDataFolderMilliseconds / 1000),
            platform::Journal::Notice);
    }
    const qint64 left = MissingDataFolderMilliseconds - mMissingSince.elapsed();
    if (left <= 0)
        return true;
    if (!mMissingTimer) {
        mMissingTimer = new QTimer(this);
        mMissingTimer->setSingleShot(true);
        connect(mMissingTimer, &QTimer::timeout, this, &SingleInstance::keepInPlace);
    }
    mMissingTimer->start(int(left));
    return false;
}

void SingleInstance::moveInWhatWasKept() {
    // Ending while the folder it held is gone and none was made yet: the folder is made at its path now, so
    // that nothing the program wrote is lost, where no other program holds it.
    if (!platform::DataFolder::isKeeping() || mElsewhereDescriptor >= 0)
        return;
    QDir().mkdir(mDataFolderPath);
    int descriptor = openFolder(mDataFolderPath);
    int parent = -1;
    int error = 0;
    if (lockFolder(descriptor, resolvedPath(mDataFolderPath), &parent, &error) == Lock::Taken)
        platform::DataFolder::hold(mDataFolderPath, resolvedPath(mDataFolderPath), descriptor);
    else
        platform::SystemLog::write(QStringLiteral("What this program wrote while its data folder was missing "
                                                  "is kept in %1.")
                                       .arg(platform::DataFolder::keepingFolder()),
                                   platform::Journal::Warning);
    closeDescriptor(parent);
    closeDescriptor(descriptor);
}

void SingleInstance::lockParentAgain() {
    if (mParentDescriptor >= 0 || mDataFolderDescriptor < 0)
        return;
    const int descriptor = ::open(QFile::encodeName(QFileInfo(mDataFolder).path()).constData(),
                                  O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Exclusively where the folder cannot be read and its parent stands in for it.
    const int operation = onlyNames(mDataFolderDescriptor) ? LOCK_EX : LOCK_SH;
    if (descriptor >= 0 && ::flock(descriptor, operation | LOCK_NB) == 0)
        mParentDescriptor = descriptor;
    else if (descriptor >= 0)
        ::close(descriptor);
}

void SingleInstance::lockReadableFolder() {
    const int descriptor =
        ::open(QFile::encodeName(mDataFolderPath).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return;
    if (!isOpenAt(mDataFolderPath, mDataFolderDescriptor) || ::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(descriptor);
        // A launch that tries the folder holds it for a moment, and lets go when it finds the parent held.
        if (error == EWOULDBLOCK)
            retryRelock(error);
        return;
    }
    mRelockAttempts = 0;
    ::close(mDataFolderDescriptor);
    mDataFolderDescriptor = descriptor;
    // Shared from now on, as every holder of a folder's own lock holds it.
    if (mParentDescriptor >= 0)
        ::flock(mParentDescriptor, LOCK_SH | LOCK_NB);
}

bool SingleInstance::retryRelock(int error) {
    // A later launch that found the folder first holds it for the moments it takes to hand over.
    constexpr int Attempts = 20;
    constexpr int AttemptMilliseconds = 500;
    if ((error != EWOULDBLOCK && error != EINTR) || ++mRelockAttempts >= Attempts) {
        mRelockAttempts = 0;
        return false;
    }
    QTimer::singleShot(AttemptMilliseconds, this, &SingleInstance::keepInPlace);
    return true;
}

void SingleInstance::giveUpDataFolder(const QString& folder, int descriptor) {
    // Another program holds the folder the path leads to now: two must not run on one folder, so this one
    // stops answering, and its documents go there once it quits. The folder it holds stays locked, its
    // socket open, until it ends: a quit that is cancelled leaves the holder of that folder, never a
    // program without one beside a later launch that took it.
    const QString message =
        QStringLiteral("The data folder %1 now leads to %2, where another Velmoria Ombrel "
                       "runs. This one quits and hands its documents over to it.")
            .arg(mDataFolderPath, folder);
    platform::SystemLog::write(message, platform::Journal::Warning);
    stopAnswering();
    closeDescriptor(mElsewhereDescriptor);
    mElsewhereFolder = folder;
    mElsewhereDescriptor = descriptor;
    emit dataFolderHeldElsewhere(message);
}

void SingleInstance::answerAgain() {
    if (mAnswering || mElsewhereFolder.isEmpty())
        return;
    platform::SystemLog::write(
        QStringLiteral("The quit was cancelled: this Velmoria Ombrel goes on running on "
                       "%1, which it holds, while %2 leads to another one's folder.")
            .arg(mDataFolder, mDataFolderPath),
        platform::Journal::Warning);
    // The folder declined, known by what it is: its path changing names another.
    struct stat status = {};
    if (mElsewhereDescriptor >= 0 && ::fstat(mElsewhereDescriptor, &status) == 0) {
        mDeclinedDevice = status.st_dev;
        mDeclinedInode = status.st_ino;
    }
    mElsewhereFolder.clear();
    closeDescriptor(mElsewhereDescriptor);
    mAnswering = true;
    claimBusName();
}

bool SingleInstance::handOverDocuments(const QStringList& documentPaths) {
    const QList<QByteArray> request = requestLines(documentPaths);
    if (request.isEmpty())
        return false;
    const QDeadlineTimer deadline(UnreachableMilliseconds);
    for (;;) {
        switch (handOver(request, socketAddressIn(mElsewhereFolder, mElsewhereDescriptor), false)) {
        case HandOver::Done:
            return true;
        case HandOver::Refused:
        case HandOver::Interrupted:
        case HandOver::LockTaken:
            return false;
        case HandOver::NotNow:
        case HandOver::Unreachable:
            break;
        }
        if (deadline.hasExpired())
            return false;
        QThread::msleep(100);
    }
}

bool SingleInstance::claimBusName() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return true;
    // The object answers before the name is owned, so that no call finds the name without it.
    bus.registerObject(objectPath(), this, QDBusConnection::ExportScriptableSlots);
    const auto reply = bus.interface()->registerService(busName(), QDBusConnectionInterface::DontQueueService,
                                                        QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        mTransport = Transport::SessionBus;
        mBusName = busName();
        return true;
    }
    bus.unregisterObject(objectPath());
    if (reply.isValid())
        return false;
    platform::SystemLog::write(QStringLiteral("The name %1 cannot be owned on the session bus (%2): the "
                                              "desktop reaches this program through later launches only.")
                                   .arg(busName(), reply.error().message()),
                               platform::Journal::Warning);
    return true;
}

void SingleInstance::stopAnswering() {
    // The socket stays: a launch that finds nobody listening would give up instead of waiting.
    mAnswering = false;
    if (mTransport == Transport::SessionBus) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterObject(objectPathOf(mBusName));
        bus.unregisterService(mBusName);
        mTransport = Transport::LocalSocket;
    }
}

void SingleInstance::readRequest(QLocalSocket* socket) {
    if (socket->property("refused").toBool()) {
        socket->skip(socket->bytesAvailable());
        return;
    }
    if (!mAnswering)
        return;
    while (socket->canReadLine()) {
        const QByteArray line = socket->readLine();
        const QVariant asked = socket->property("documentPaths");
        if (asked.isValid()) {
            // The launch has its answer and ends with success: now the documents open.
            if (line.trimmed() == "ACK")
                requestActivation(asked.toStringList());
            socket->disconnectFromServer();
            return;
        }
        const qint64 received = socket->property("requestBytes").toLongLong() + line.size();
        if (line.size() > MaximumRequestLineBytes || received > MaximumRequestBytes) {
            refuseRequest(socket);
            return;
        }
        socket->setProperty("requestBytes", received);
        const QJsonObject request = QJsonDocument::fromJson(line).object();
        // Many documents come in parts, each but the last saying there is more.
        QStringList paths = socket->property("pendingPaths").toStringList();
        for (const QJsonValue& value : request.value(QStringLiteral("open")).toArray())
            if (value.isString() && QFileInfo(value.toString()).isAbsolute())
                paths << value.toString();
        if (request.value(QStringLiteral("more")).toBool()) {
            socket->setProperty("pendingPaths", paths);
            continue;
        }
        socket->setProperty("pendingPaths", QVariant());
        socket->setProperty("documentPaths", paths);
        socket->write("OK\n");
        socket->flush();
    }
    if (socket->bytesAvailable() > MaximumRequestLineBytes)
        refuseRequest(socket);
}

void SingleInstance::refuseRequest(QLocalSocket* socket) {
    // Said, so that the launch ends with a message instead of asking again. What it still sends is read
    // and dropped until it hangs up: a socket closed with data unread resets the peer's, answer and all.
    constexpr int HangUpMilliseconds = 10000;
    socket->write("REFUSED\n");
    socket->flush();
    socket->setProperty("refused", true);
    socket->skip(socket->bytesAvailable());
    QTimer::singleShot(HangUpMilliseconds, socket, &QLocalSocket::abort);
}

void SingleInstance::requestActivation(const QStringList& documentPaths) {
    // After the answer has gone: what the documents ask (an alert) never keeps the other launch waiting.
    QMetaObject::invokeMethod(
        this, [this, documentPaths] { emit activationRequested(documentPaths); }, Qt::QueuedConnection);
}

void SingleInstance::Activate(const QVariantMap&) {
    requestActivation({});
}

void SingleInstance::Open(const QStringList& uris, const QVariantMap&) {
    requestActivation(localPaths(uris));
}

void SingleInstance::ActivateAction(const QString&, const QVariantList&, const QVariantMap&) {
    // The program names no actions in its desktop file: an action call only brings it to the front.
    requestActivation({});
}
