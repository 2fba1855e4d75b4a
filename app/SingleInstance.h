// One program per user and data folder. The lock in the runtime folder decides, whatever bus a launch has:
// the program that holds it listens on a local socket beside it and, where there is a session bus, also
// owns the application's name and answers the desktop's org.freedesktop.Application calls there. A later
// launch hands its documents (or a bare activation) over the socket and ends; while the holder is busy or
// quitting it waits, and takes the lock once the holder has ended. Main thread.
#pragma once

#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <memory>

class QLocalServer;
class QLocalSocket;
class QLockFile;

class SingleInstance : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    enum class Claim {
        Claimed,    // this program is the one instance
        HandedOver, // another program runs and took the documents: end with status 0
        Interrupted // SIGTERM or SIGINT while waiting for the other program: nothing was handed over
    };
    enum class Transport { SessionBus, LocalSocket };

    // applicationID: the desktop file's name; dataFolder: the folder the instance is unique for.
    SingleInstance(QString applicationID, QString dataFolder, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Claims the instance or hands the documents (absolute paths) to the running one, waiting for as
    // long as the running one neither answers nor ends.
    Claim claim(const QStringList& documentPaths);
    // Quitting: later launches get no answer from here and wait until this program has ended.
    void stopAnswering();
    Transport transport() const { return mTransport; }

    // The bus name and object path (the application's ID for the user's own data folder, with a suffix
    // naming any other folder), and the socket used without a bus.
    QString busName() const;
    QString objectPath() const;
    QString socketPath() const;

public slots:
    // org.freedesktop.Application, as the desktop and later launches call it.
    Q_SCRIPTABLE void Activate(const QVariantMap& platformData);
    Q_SCRIPTABLE void Open(const QStringList& uris, const QVariantMap& platformData);
    Q_SCRIPTABLE void ActivateAction(const QString& actionName, const QVariantList& parameter,
                                     const QVariantMap& platformData);

signals:
    // Another launch asked to open these documents (absolute paths), or only to come to the front.
    void activationRequested(const QStringList& documentPaths);

private:
    enum class HandOver { Done, NotNow, LockTaken, Interrupted };
    HandOver handOver(const QByteArray& request);
    void listen();
    void claimBusName();
    void readRequest(QLocalSocket* socket);
    void requestActivation(const QStringList& documentPaths);

    const QString mApplicationID;
    const QString mDataFolder;
    Transport mTransport = Transport::LocalSocket;
    bool mAnswering = true;
    std::unique_ptr<QLockFile> mLock;
    QLocalServer* mServer = nullptr;
};
