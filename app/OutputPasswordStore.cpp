/*
 * Reads, writes and removes stream passwords by output ID, in the credential service or in a
 * property list file. The constructor probes the service once, and later calls try it first as
 * long as mUseKeychain is set. A job that fails clears the flag, and the same call then goes on
 * with the file. Service jobs look synchronous to the caller but run a nested event loop, so other
 * events can be handled during a call.
 */
#include "OutputPasswordStore.h"

#include "platform/AtomicFile.h"
#include "platform/PropertyList.h"
#include "platform/StandardPaths.h"
#include "support/QTRLogController.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QSaveFile>
#include <QTimer>

#include <qt6keychain/keychain.h>

namespace {
const QString kService = QStringLiteral("com.quintarmedia.VelmoriaOmbrel");

// Runs a QtKeychain job to its end; false when there is no working credential service.
bool runJob(QKeychain::Job& job) {
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    // The loop is the timer's context, so a shot still pending when the job finishes early is
    // dropped together with the loop.
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    job.start();
    loop.exec();
    // A missing entry counts as success, because the service did answer. The probe relies on this,
    // and so does the removal of a password that was not stored.
    return job.error() == QKeychain::NoError || job.error() == QKeychain::EntryNotFound;
}
} // namespace

OutputPasswordStore::OutputPasswordStore() {
    // Without a session bus there is no Secret Service to ask (CI, a bare console).
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return;
    QKeychain::ReadPasswordJob probe(kService);
    // The job lives on the stack, so it must not delete itself when it finishes.
    probe.setAutoDelete(false);
    probe.setKey(QStringLiteral("probe"));
    mUseKeychain = runJob(probe);
}

QString OutputPasswordStore::fallbackFilePath() {
    return QDir(platform::StandardPaths::configHome()).filePath(FallbackFileName);
}

void OutputPasswordStore::warnOnce() const {
    // Static, so the warning comes once per run, however many stores exist.
    static bool warned = false;
    if (warned)
        return;
    warned = true;
    QTRLogController::sharedLogController().logMessage(
        QStringLiteral("No credential service is running: stream passwords are kept in \"%1\", readable only "
                       "by this user.")
            .arg(fallbackFilePath()),
        1, false);
}

QVariantMap OutputPasswordStore::readFallback() const {
    if (!QFile::exists(fallbackFilePath()))
        return {};
    return platform::PropertyList::readFile(fallbackFilePath()).toMap();
}

bool OutputPasswordStore::writeFallback(const QVariantMap& passwords) const {
    warnOnce();
    const QByteArray data = platform::PropertyList::write(passwords);
    const std::unique_ptr<QSaveFile> file = platform::openFileForAtomicWrite(fallbackFilePath());
    // Owner-only before anything is written into it; the rename keeps the rights.
    return file && file->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) &&
           file->write(data) == data.size() && file->commit();
}

QString OutputPasswordStore::passwordForOutput(const QString& uniqueID) {
    if (mUseKeychain) {
        QKeychain::ReadPasswordJob job(kService);
        job.setAutoDelete(false);
        job.setKey(uniqueID);
        // A key without an entry also returns here; the file is read only after the service
        // failed.
        if (runJob(job))
            return job.textData();
        // Nothing sets the flag again, so this store stays with the file for the rest of its life.
        mUseKeychain = false;
    }
    return readFallback().value(uniqueID).toString();
}

bool OutputPasswordStore::setPasswordForOutput(const QString& uniqueID, const QString& password) {
    if (mUseKeychain) {
        bool ok;
        if (password.isEmpty()) {
            QKeychain::DeletePasswordJob job(kService);
            job.setAutoDelete(false);
            job.setKey(uniqueID);
            ok = runJob(job);
        } else {
            QKeychain::WritePasswordJob job(kService);
            job.setAutoDelete(false);
            job.setKey(uniqueID);
            job.setTextData(password);
            ok = runJob(job);
        }
        if (ok)
            return true;
        mUseKeychain = false;
    }
    // The file is written as a whole, so the other outputs' passwords are read first and written
    // back with the change.
    QVariantMap passwords = readFallback();
    // Removing what is not there succeeds without creating or rewriting the file.
    if (password.isEmpty() && !passwords.contains(uniqueID))
        return true;
    if (password.isEmpty())
        passwords.remove(uniqueID);
    else
        passwords.insert(uniqueID, password);
    return writeFallback(passwords);
}
