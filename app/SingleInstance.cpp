#include "SingleInstance.h"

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
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QUrl>

#include <cerrno>
#include <cstring>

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

QString resolvedDataFolder(const QString& folder) {
    // Every launch makes it, so that the lock has its place from the first one on.
    QDir().mkpath(QDir::cleanPath(QFileInfo(folder).absoluteFilePath()));
    return resolvedPath(folder);
}

// Only this user's own programs may hand over documents.
bool isSameUser(QLocalSocket* socket) {
    ucred credentials = {};
    socklen_t length = sizeof credentials;
    return ::getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &length) ==
               0 &&
           credentials.uid == ::getuid();
}

QByteArray requestLine(const QJsonArray& paths, bool more) {
    QJsonObject request{{QStringLiteral("open"), paths}};
    if (more)
        request.insert(QStringLiteral("more"), true);
    return QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n';
}

} // namespace

SingleInstance::SingleInstance(QString applicationID, QString dataFolder, QObject* parent)
    : QObject(parent), mApplicationID(std::move(applicationID)), mDataFolder(resolvedDataFolder(dataFolder)),
      mDataFolderDescriptor(
          ::open(QFile::encodeName(mDataFolder).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC)) {}

SingleInstance::~SingleInstance() {
    if (mTransport == Transport::SessionBus) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterObject(objectPath());
        bus.unregisterService(busName());
    }
    if (mServer)
        mServer->close();
    if (mLockDescriptor >= 0)
        ::close(mLockDescriptor);
    if (mDataFolderDescriptor >= 0)
        ::close(mDataFolderDescriptor);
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
    return QLatin1Char('/') + QString(busName()).replace(QLatin1Char('.'), QLatin1Char('/'));
}

QString SingleInstance::lockPath() const {
    return QDir(mDataFolder).filePath(LockName);
}

QString SingleInstance::socketPath() const {
    return QDir(mDataFolder).filePath(SocketName);
}

QString SingleInstance::socketAddress() const {
    // A socket's address holds at most 107 bytes: a deeper data folder is named through its descriptor.
    const QString path = socketPath();
    if (QFile::encodeName(path).size() < qsizetype(sizeof(sockaddr_un::sun_path)) ||
        mDataFolderDescriptor < 0)
        return path;
    return QStringLiteral("/proc/self/fd/%1/%2").arg(mDataFolderDescriptor).arg(SocketName);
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
    const auto cannotLock = [this](int error) {
        // A data folder that cannot be locked (read-only, a file system without locks) keeps the program
        // running, as the only one it knows of.
        platform::SystemLog::write(QStringLiteral("Velmoria Ombrel cannot lock its data folder (%1: %2): "
                                                  "another program on the same folder is not stopped.")
                                       .arg(lockPath(), QString::fromLocal8Bit(std::strerror(error))),
                                   platform::Journal::Warning);
        mLocked = true;
        return true;
    };
    if (mLockDescriptor < 0) {
        // Never through a link, and never a FIFO or a device put in its place.
        const int descriptor = ::open(QFile::encodeName(lockPath()).constData(),
                                      O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
        if (descriptor < 0)
            return cannotLock(errno);
        struct stat status = {};
        if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
            ::close(descriptor);
            return cannotLock(EINVAL);
        }
        mLockDescriptor = descriptor;
    }
    // The kernel drops the lock with the last descriptor of its holder, however that holder ends.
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
    for (;;) {
        // A signal that came before is the program's own to handle: it only ends a wait.
        if (takeLock()) {
            listen();
            claimBusName();
            return Claim::Claimed;
        }
        if (platform::ShutdownWatcher::hasCaughtSignal())
            return Claim::Interrupted;
        if (request.isEmpty()) {
            mErrorString =
                QStringLiteral("the %1 documents named take more than the %2 MB one launch hands over")
                    .arg(documentPaths.size())
                    .arg(MaximumRequestBytes >> 20);
            return Claim::Refused;
        }
        switch (handOver(request)) {
        case HandOver::Done:
            return Claim::HandedOver;
        case HandOver::LockTaken:
            listen();
            claimBusName();
            return Claim::Claimed;
        case HandOver::Interrupted:
            return Claim::Interrupted;
        case HandOver::Refused:
            return Claim::Refused;
        case HandOver::NotNow:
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

SingleInstance::HandOver SingleInstance::handOver(const QList<QByteArray>& request) {
    QLocalSocket socket;
    socket.connectToServer(socketAddress());
    if (!socket.waitForConnected(1000))
        return HandOver::NotNow;
    for (const QByteArray& line : request)
        socket.write(line);
    // The running program may be busy for a long time: waited for as long as it holds the lock.
    while (!socket.canReadLine() && socket.state() == QLocalSocket::ConnectedState) {
        socket.waitForReadyRead(200);
        if (platform::ShutdownWatcher::hasCaughtSignal())
            return HandOver::Interrupted;
        if (!socket.canReadLine() && takeLock())
            return HandOver::LockTaken;
    }
    if (!socket.canReadLine())
        return HandOver::NotNow;
    const QByteArray answer = socket.readLine().trimmed();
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

void SingleInstance::listen() {
    const QString address = socketAddress();
    // What a program that ended left there: this program holds the lock now.
    QLocalServer::removeServer(address);
    mServer = new QLocalServer(this);
    // Bound where it belongs, then owner-only; a peer of another user is turned away in any case.
    if (!mServer->listen(address))
        platform::SystemLog::write(
            QStringLiteral("Later launches cannot reach this program: %1").arg(mServer->errorString()),
            platform::Journal::Warning);
    else
        QFile::setPermissions(address, QFile::ReadOwner | QFile::WriteOwner);
    connect(mServer, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = mServer->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            if (!isSameUser(socket) || !mAnswering) {
                socket->abort();
                continue;
            }
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readRequest(socket); });
            readRequest(socket);
        }
    });
}

void SingleInstance::claimBusName() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return;
    // The object answers before the name is owned, so that no call finds the name without it.
    bus.registerObject(objectPath(), this, QDBusConnection::ExportScriptableSlots);
    const auto reply = bus.interface()->registerService(busName(), QDBusConnectionInterface::DontQueueService,
                                                        QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        mTransport = Transport::SessionBus;
        return;
    }
    // Another data folder's program, or an older build that took no lock, has the name on this bus.
    bus.unregisterObject(objectPath());
    platform::SystemLog::write(QStringLiteral("The name %1 is taken on the session bus: the desktop reaches "
                                              "this program through later launches only.")
                                   .arg(busName()),
                               platform::Journal::Warning);
}

void SingleInstance::stopAnswering() {
    mAnswering = false;
    if (mServer) {
        mServer->close();
        for (QLocalSocket* socket : mServer->findChildren<QLocalSocket*>())
            socket->abort();
    }
    if (mTransport == Transport::SessionBus) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterObject(objectPath());
        bus.unregisterService(busName());
        mTransport = Transport::LocalSocket;
    }
}

void SingleInstance::readRequest(QLocalSocket* socket) {
    if (!mAnswering) {
        socket->abort();
        return;
    }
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
    // Said, so that the launch ends with a message instead of asking again.
    socket->write("REFUSED\n");
    socket->flush();
    socket->disconnectFromServer();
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
