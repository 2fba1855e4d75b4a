#include "SingleInstance.h"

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

// A later launch waits this long for the running program, which may still be launching.
constexpr int AnswerWaitMilliseconds = 60000;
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
    Claim result = Claim::Claimed;
    if (claimOnBus(documentPaths, &result))
        return result;
    return claimWithSocket(documentPaths);
}

bool SingleInstance::claimOnBus(const QStringList& documentPaths, Claim* claim) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    mTransport = Transport::SessionBus;
    // The object answers before the name is owned, so that no call finds the name without it.
    bus.registerObject(objectPath(), this, QDBusConnection::ExportScriptableSlots);
    const auto reply = bus.interface()->registerService(busName(), QDBusConnectionInterface::DontQueueService,
                                                        QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        *claim = Claim::Claimed;
        return true;
    }
    bus.unregisterObject(objectPath());
    if (!reply.isValid()) {
        // The bus refused the name for another reason than its owner: the socket decides.
        mTransport = Transport::LocalSocket;
        return false;
    }
    QStringList uris;
    for (const QString& path : documentPaths)
        uris << QUrl::fromLocalFile(path).toString();
    QDBusMessage call =
        QDBusMessage::createMethodCall(busName(), objectPath(), QStringLiteral("org.freedesktop.Application"),
                                       uris.isEmpty() ? QStringLiteral("Activate") : QStringLiteral("Open"));
    if (uris.isEmpty())
        call << QVariantMap();
    else
        call << uris << QVariantMap();
    const QDBusMessage answer = bus.call(call, QDBus::Block, AnswerWaitMilliseconds);
    *claim = answer.type() == QDBusMessage::ReplyMessage ? Claim::HandedOver : Claim::NoAnswer;
    return true;
}

SingleInstance::Claim SingleInstance::claimWithSocket(const QStringList& documentPaths) {
    mTransport = Transport::LocalSocket;
    const QString path = socketPath();
    QDir().mkpath(QFileInfo(path).path());
    mLock = std::make_unique<QLockFile>(path + QStringLiteral(".lock"));
    // Never stale by age: only a lock whose program has ended is taken over.
    mLock->setStaleLockTime(0);
    if (mLock->tryLock(0)) {
        QLocalServer::removeServer(path);
        mServer = new QLocalServer(this);
        mServer->setSocketOptions(QLocalServer::UserAccessOption);
        if (!mServer->listen(path))
            platform::SystemLog::write(
                QStringLiteral("Later launches cannot reach this program: %1").arg(mServer->errorString()),
                4);
        connect(mServer, &QLocalServer::newConnection, this, [this] {
            while (QLocalSocket* socket = mServer->nextPendingConnection()) {
                connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
                if (!isSameUser(socket)) {
                    socket->abort();
                    continue;
                }
                connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readRequest(socket); });
                readRequest(socket);
            }
        });
        return Claim::Claimed;
    }
    mLock.reset();
    QJsonObject request{{QStringLiteral("open"), QJsonArray::fromStringList(documentPaths)}};
    const QByteArray line = QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n';
    // The running program may hold the lock and not yet listen: tried again until it answers.
    const QDeadlineTimer deadline(AnswerWaitMilliseconds);
    do {
        QLocalSocket socket;
        socket.connectToServer(path);
        if (socket.waitForConnected(1000)) {
            socket.write(line);
            socket.waitForBytesWritten(5000);
            while (!socket.canReadLine() && socket.state() == QLocalSocket::ConnectedState &&
                   !deadline.hasExpired())
                socket.waitForReadyRead(200);
            if (socket.canReadLine() && socket.readLine().trimmed() == "OK")
                return Claim::HandedOver;
        }
        QThread::msleep(100);
    } while (!deadline.hasExpired());
    return Claim::NoAnswer;
}

void SingleInstance::readRequest(QLocalSocket* socket) {
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > MaximumRequestBytes)
            socket->abort();
        return;
    }
    const QJsonDocument request = QJsonDocument::fromJson(socket->readLine());
    QStringList paths;
    for (const QJsonValue& value : request.object().value(QStringLiteral("open")).toArray())
        if (value.isString() && QFileInfo(value.toString()).isAbsolute())
            paths << value.toString();
    socket->write("OK\n");
    socket->flush();
    socket->disconnectFromServer();
    requestActivation(paths);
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
