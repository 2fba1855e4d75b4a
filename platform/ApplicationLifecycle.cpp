#include "ApplicationLifecycle.h"

#include "DocumentController.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QUrl>

#include <cstdio>

namespace platform {

ApplicationLifecycle::ApplicationLifecycle(QObject* parent) : QObject(parent) {
    mExit = [](int status) { QCoreApplication::exit(status); };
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

void ApplicationLifecycle::terminateForShutdown() {
    if (mTerminated)
        return;
    // A quit already waiting on a question goes on without it.
    mTerminating = true;
    finishTermination();
}

void ApplicationLifecycle::finishTermination() {
    if (mTerminated)
        return;
    mTerminated = true;
    if (mDelegate)
        mDelegate->applicationWillTerminate();
    emit willTerminate();
    if (mExit)
        mExit(0);
}

} // namespace platform
