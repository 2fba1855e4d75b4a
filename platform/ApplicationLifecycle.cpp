#include "ApplicationLifecycle.h"

#include "AlertPresenter.h"
#include "DocumentController.h"
#include "PendingEdits.h"

#include <QApplication>
#include <QDialog>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>

#include <cstdio>

namespace platform {

ApplicationLifecycle::ApplicationLifecycle(QObject* parent) : QObject(parent) {
    mExit = [](int status) { QCoreApplication::exit(status); };
}

ApplicationLifecycle::~ApplicationLifecycle() {
    if (mShutdownPending)
        AlertPresenter::resumeAlerts();
}

void ApplicationLifecycle::addLaunchHook(std::function<void()> hook) {
    if (mFinishedLaunching) {
        hook();
        return;
    }
    mLaunchHooks << std::move(hook);
}

void ApplicationLifecycle::finishLaunching(const QStringList& documentPaths) {
    if (mFinishedLaunching)
        return;
    if (mDelegate)
        mDelegate->applicationWillFinishLaunching();
    if (mDelegate && !mTerminated)
        mDelegate->applicationDidFinishLaunching();
    // The documents named at launch open once what their windows use (the clip database, the outputs)
    // exists; a window keeps what it found when it opened.
    if (DocumentController* documents = DocumentController::sharedDocumentController();
        documents && !mTerminated) {
        for (const QString& path : documentPaths) {
            const QUrl url = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
            if (mDocumentOpener) {
                mDocumentOpener(url);
                continue;
            }
            documents->openDocumentWithContentsOfURL(url, true,
                                                     [path](Document*, bool, const QString& error) {
                                                         if (!error.isEmpty())
                                                             std::fprintf(stderr, "%s\n", qPrintable(error));
                                                     });
        }
    }
    mFinishedLaunching = true;
    const auto hooks = std::move(mLaunchHooks);
    mLaunchHooks.clear();
    for (const auto& hook : hooks)
        if (!mTerminated)
            hook();
}

bool ApplicationLifecycle::terminate() {
    if (mTerminating)
        return true;
    mTerminating = true;
    // The review takes what a focused field shows before it asks.
    if (DocumentController* documents = DocumentController::sharedDocumentController()) {
        if (!documents->reviewUnsavedDocuments(QString(), true)) {
            mTerminating = false;
            return false;
        }
    }
    if (mDelegate && mDelegate->applicationShouldTerminate() == ApplicationDelegate::TerminateReply::Cancel) {
        mTerminating = false;
        return false;
    }
    finishTermination();
    return true;
}

bool ApplicationLifecycle::isModalQuestionOpen() {
    return AlertPresenter::isRunningModal() ||
           (qobject_cast<QApplication*>(QCoreApplication::instance()) && QApplication::activeModalWidget());
}

void ApplicationLifecycle::terminateForShutdown() {
    if (mTerminated)
        return;
    // Nobody is there to answer: from now on every alert gets its cancelling answer unseen, also those that
    // taking a typed value or the termination itself would raise, so the quit goes on.
    AlertPresenter::endOpenAlerts();
    // Terminating inside a question's modal loop would free what its caller goes on using: the question
    // ends now, and the termination waits until the loop has returned. A window that does not close
    // within a few seconds is not waited for.
    if (!mShutdownPending) {
        mShutdownPending = true;
        mQuestionDeadline.setRemainingTime(5000);
    }
    if (isModalQuestionOpen() && !mQuestionDeadline.hasExpired()) {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            dialog->reject();
        QTimer::singleShot(10, this, [this] { terminateForShutdown(); });
        return;
    }
    // A quit already waiting on a question goes on without it.
    mTerminating = true;
    finishTermination();
}

void ApplicationLifecycle::finishTermination() {
    if (mTerminated)
        return;
    mTerminated = true;
    // What is typed in a preferences field is written with the rest.
    PendingEdits::commit();
    if (mDelegate)
        mDelegate->applicationWillTerminate();
    emit willTerminate();
    // After a shutdown what the program still does on its way out asks nobody either.
    if (!mShutdownPending)
        AlertPresenter::resumeAlerts();
    if (mExit)
        mExit(0);
}

} // namespace platform
