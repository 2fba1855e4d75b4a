// One program per user and data folder. A lock on the data folder itself decides, whatever the runtime
// folder, the bus or the spelling of the home of a launch, and whatever entries the folder holds: the
// kernel releases it when its holder ends, a crash and kill -9 included. Where the folder cannot be read
// (its owner took away read access) its parent folder's lock stands in, and every holder of a folder's own
// lock holds its parent shared, so that the two never both run. The program follows its data folder by the
// path it was given: a folder renamed, removed or replaced there, or a link there pointed elsewhere, moves
// the lock to what the path leads to now, or, where another program holds that already, this one says so
// and hands its documents over; a path that leads nowhere gets its folder made again only after a while, so
// that a link removed to be made again is followed. Every file of the data folder is written in the folder
// locked (platform::DataFolder), never by the path. The program that holds it listens on a local socket in
// the folder, made again when it goes missing and kept while the folder gives no access for a moment, and,
// where there is a session bus, also owns the application's name and answers the desktop's
// org.freedesktop.Application calls there. A later launch hands its documents (or a bare activation) over the
// socket, in parts when they are many, and ends; while the holder is busy or quitting it waits, and takes the
// lock once the holder has ended. A holder that cannot be reached on its socket is reached on the bus, or the
// launch says so and ends; a holder of another user gets nothing and the launch ends at once. Main thread.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <sys/types.h>

class QFileSystemWatcher;
class QLocalServer;
class QLocalSocket;
class QTimer;

class SingleInstance : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    enum class Claim {
        Claimed,     // this program is the one instance
        HandedOver,  // another program runs and took the documents: end with status 0
        Interrupted, // SIGTERM or SIGINT while waiting for the other program: nothing was handed over
        Refused      // the documents cannot be handed over (errorString() says why): nothing was
    };
    enum class Transport { SessionBus, LocalSocket };

    // applicationID: the desktop file's name; dataFolder: the path of the folder the instance is unique for,
    // made when missing; the folder is known by the resolved path of what the path leads to.
    SingleInstance(QString applicationID, QString dataFolder, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Claims the instance or hands the documents (absolute paths) to the running one, waiting for as
    // long as the running one is connected to but neither answers nor ends.
    Claim claim(const QStringList& documentPaths);
    // Quitting: later launches still connect but get no answer, and wait until this program has ended.
    void stopAnswering();
    // After dataFolderHeldElsewhere: these documents (absolute paths) to the program that holds the folder
    // now, within seconds. Whether it took them.
    bool handOverDocuments(const QStringList& documentPaths);
    // After dataFolderHeldElsewhere, the quit cancelled: this program, which kept its folder, answers later
    // launches there again.
    void answerAgain();
    Transport transport() const { return mTransport; }
    QString errorString() const { return mErrorString; }

    // The bus name and object path (the application's ID for the user's own data folder, with a suffix
    // naming any other folder), and the lock file (where the folder cannot be locked) and the socket in
    // the data folder.
    QString busName() const;
    QString objectPath() const;
    QString lockPath() const;
    QString socketPath() const;

    // What one request line may hold, and all the lines of one launch.
    static constexpr qint64 MaximumRequestLineBytes = 1 << 20;
    static constexpr qint64 MaximumRequestBytes = qint64(64) << 20;
    // How long a later launch tries a socket nobody listens on while the lock is held.
    static constexpr int UnreachableMilliseconds = 3000;
    // How long the data folder's path may lead nowhere (a link removed to be made again) before the folder is
    // made there again.
    static constexpr int MissingDataFolderMilliseconds = 15000;
    // The request lines that hand these documents over, none longer than the bound; empty when they are
    // more than one launch may hand over.
    static QList<QByteArray> requestLines(const QStringList& documentPaths);

public slots:
    // org.freedesktop.Application, as the desktop and later launches call it.
    Q_SCRIPTABLE void Activate(const QVariantMap& platformData);
    Q_SCRIPTABLE void Open(const QStringList& uris, const QVariantMap& platformData);
    Q_SCRIPTABLE void ActivateAction(const QString& actionName, const QVariantList& parameter,
                                     const QVariantMap& platformData);

signals:
    // Another launch asked to open these documents (absolute paths), or only to come to the front.
    void activationRequested(const QStringList& documentPaths);
    // The data folder's path leads to a folder that another program holds: this one no longer answers later
    // launches (it keeps its own folder locked until it ends), and the message says what happened for the
    // user.
    void dataFolderHeldElsewhere(const QString& message);

private:
    enum class HandOver { Done, NotNow, Unreachable, LockTaken, Interrupted, Refused };
    enum class Lock { Taken, Held, Impossible };
    // Whether this program holds the lock now; one that cannot be had at all is reported and counts as held.
    bool takeLock();
    bool takeLockFile();
    // One attempt at the lock of the folder open at descriptor (error: why it is impossible); the parent's
    // descriptor, locked, goes to parent.
    static Lock lockFolder(int descriptor, const QString& folder, int* parent, int* error);
    QString socketAddress() const;
    static QString socketAddressIn(const QString& folder, int descriptor);
    // A launch waits for as long as the holder holds the lock, and takes it when it goes; a program that
    // gives its documents away at its quit gives up after moments.
    HandOver handOver(const QList<QByteArray>& request, const QString& address, bool asLaunch = true);
    // The documents given to the program that owns this folder's name on the session bus.
    bool handOverOnBus(const QStringList& documentPaths);
    // The lock taken: listens and owns the bus name, or hands over to the program that owns it already.
    Claim becomeTheProgram(const QStringList& documentPaths);
    void listen();
    // False when another program owns this folder's name on the bus already.
    bool claimBusName();
    // After a change in the data folder: the folder at its path locked and the socket in it listening.
    void keepInPlace();
    void watchDataFolder();
    bool relockDataFolder();
    // Whether the path has led nowhere long enough for the folder to be made there; else asked again then.
    bool waitedForDataFolder();
    void moveInWhatWasKept();
    // The parent's lock given up for a relock that did not happen, taken again.
    void lockParentAgain();
    // The folder readable again: its own lock in place of its parent's.
    void lockReadableFolder();
    bool retryRelock(int error);
    void giveUpDataFolder(const QString& folder, int descriptor);
    void readRequest(QLocalSocket* socket);
    void refuseRequest(QLocalSocket* socket);
    void requestActivation(const QStringList& documentPaths);

    const QString mApplicationID;
    // The data folder's path as given, absolute, and the resolved path of the folder it leads to.
    const QString mDataFolderPath;
    QString mDataFolder;
    // The data folder itself: the lock, and the base of a socket path too long to be named directly.
    int mDataFolderDescriptor = -1;
    // The folder that holds it: locked shared beside the folder's own lock, exclusively in its place.
    int mParentDescriptor = -1;
    // The folder another program holds that the path leads to now, where the documents go at the quit.
    QString mElsewhereFolder;
    int mElsewhereDescriptor = -1;
    // Since when the path leads nowhere.
    QElapsedTimer mMissingSince;
    QTimer* mMissingTimer = nullptr;
    // The folder of another program that the path led to when the operator cancelled the quit.
    dev_t mDeclinedDevice = 0;
    ino_t mDeclinedInode = 0;
    // A lock file, only where the folder cannot be locked (a network file system).
    int mLockDescriptor = -1;
    bool mLocked = false;
    // The socket this program made, to tell it from a missing or replaced one.
    dev_t mSocketDevice = 0;
    ino_t mSocketInode = 0;
    QString mListenError;
    int mRelockAttempts = 0;
    bool mToldCannotLock = false;
    Transport mTransport = Transport::LocalSocket;
    // The name this program owns on the bus.
    QString mBusName;
    bool mAnswering = true;
    QString mErrorString;
    QLocalServer* mServer = nullptr;
    QFileSystemWatcher* mWatcher = nullptr;
};
