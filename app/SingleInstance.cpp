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
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>

#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A request is a short list of paths.
constexpr qint64 MaximumRequestBytes = 1 << 20;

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

// Only this user's own programs may hand over documents.
bool isSameUser(QLocalSocket* socket) {
    ucred credentials = {};
    socklen_t length = sizeof credentials;
    return ::getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &length) ==
               0 &&
           credentials.uid == ::getuid();
}

} // namespace

SingleInstance::SingleInstance(QString applicationID, QString dataFolder, QObject* parent)
    : QObject(parent), mApplicationID(std::move(applicationID)),
      mDataFolder(QDir::cleanPath(QFileInfo(dataFolder).absoluteFilePath())) {}

SingleInstance::~SingleInstance() {
    if (mTransport == Transport::SessionBus) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterObject(objectPath());
        bus.unregisterService(busName());
    }
    if (mServer)
        mServer->close();
}

QString SingleInstance::busName() const {
    const QString ownFolder = QDir::cleanPath(QDir(userHome()).filePath(QFileInfo(mDataFolder).fileName()));
    if (mDataFolder == ownFolder)
        return mApplicationID;
    const QByteArray hash =
        QCryptographicHash::hash(mDataFolder.toUtf8(), QCryptographicHash::Sha256).toHex();
    return mApplicationID + QStringLiteral(".Data") + QString::fromLatin1(hash.left(16));
}

QString SingleInstance::objectPath() const {
    return QLatin1Char('/') + QString(busName()).replace(QLatin1Char('.'), QLatin1Char('/'));
}

QString SingleInstance::socketPath() const {
    const QByteArray hash =
        QCryptographicHash::hash(mDataFolder.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QDir(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation))
        .filePath(QStringLiteral("velmoria-ombrel-%1.socket").arg(QString::fromLatin1(hash.left(16))));
}

SingleInstance::Claim SingleInstance::claim(const QStringList& documentPaths) {
    const QString path = socketPath();
    QDir().mkpath(QFileInfo(path).path());
    mLock = std::make_unique<QLockFile>(path + QStringLiteral(".lock"));
    // Never stale by age: only a lock whose program has ended is taken over.
    mLock->setStaleLockTime(0);
    const QJsonObject request{{QStringLiteral("open"), QJsonArray::fromStringList(documentPaths)}};
    const QByteArray line = QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n';
    bool told = false;
    for (;;) {
        // A signal that came before is the program's own to handle: it only ends a wait.
        if (mLock->tryLock(0)) {
            listen();
            claimBusName();
            return Claim::Claimed;
        }
        if (platform::ShutdownWatcher::hasCaughtSignal())
            return Claim::Interrupted;
        switch (handOver(line)) {
        case HandOver::Done:
            return Claim::HandedOver;
        case HandOver::LockTaken:
            listen();
            claimBusName();
            return Claim::Claimed;
        case HandOver::Interrupted:
            return Claim::Interrupted;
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

SingleInstance::HandOver SingleInstance::handOver(const QByteArray& request) {
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(1000))
        return HandOver::NotNow;
    socket.write(request);
    // The running program may be busy for a long time: waited for as long as it holds the lock.
    while (!socket.canReadLine() && socket.state() == QLocalSocket::ConnectedState) {
        socket.waitForReadyRead(200);
        if (platform::ShutdownWatcher::hasCaughtSignal())
            return HandOver::Interrupted;
        if (!socket.canReadLine() && mLock->tryLock(0))
            return HandOver::LockTaken;
    }
    if (!socket.canReadLine() || socket.readLine().trimmed() != "OK")
        return HandOver::NotNow;
    // Only this confirmation lets the documents open: a launch that gave up before it sent it has
    // reported its failure, and nothing opens behind its back.
    socket.write("ACK\n");
    return socket.waitForBytesWritten(5000) || socket.bytesToWrite() == 0 ? HandOver::Done : HandOver::NotNow;
}

void SingleInstance::listen() {
    const QString path = socketPath();
    QLocalServer::removeServer(path);
    mServer = new QLocalServer(this);
    mServer->setSocketOptions(QLocalServer::UserAccessOption);
    if (!mServer->listen(path))
        platform::SystemLog::write(
            QStringLiteral("Later launches cannot reach this program: %1").arg(mServer->errorString()),
            platform::Journal::Warning);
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
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > MaximumRequestBytes)
            socket->abort();
        return;
    }
    const QByteArray line = socket->readLine();
    const QVariant asked = socket->property("documentPaths");
    if (asked.isValid()) {
        // The launch has its answer and ends with success: now the documents open.
        if (line.trimmed() == "ACK")
            requestActivation(asked.toStringList());
        socket->disconnectFromServer();
        return;
    }
    const QJsonDocument request = QJsonDocument::fromJson(line);
    QStringList paths;
    for (const QJsonValue& value : request.object().value(QStringLiteral("open")).toArray())
        if (value.isString() && QFileInfo(value.toString()).isAbsolute())
            paths << value.toString();
    socket->setProperty("documentPaths", paths);
    socket->write("OK\n");
    socket->flush();
    if (socket->canReadLine())
        readRequest(socket);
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
