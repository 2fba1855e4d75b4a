// Launch and quit of the application: the finishing step (will-finish, did-finish, then the documents named
// on the command line, then the launch hooks), and the quit pipeline (document review, the delegate's veto,
// will-terminate, exit) that runs while QApplication still exists. Main thread only.
#pragma once

#include "platform/ApplicationDelegate.h"

#include <QDeadlineTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <functional>

namespace platform {

class DocumentController;

class ApplicationLifecycle : public QObject {
    Q_OBJECT
public:
    explicit ApplicationLifecycle(QObject* parent = nullptr);
    ~ApplicationLifecycle() override;

    void setDelegate(ApplicationDelegate* delegate) { mDelegate = delegate; }
    ApplicationDelegate* delegate() const { return mDelegate; }

    // How the documents named at launch open, as the user's own opening does (with its alert when one
    // cannot be opened). Without one they open quietly and an error goes to stderr.
    void setDocumentOpener(std::function<void(const QUrl&)> opener) { mDocumentOpener = std::move(opener); }
    // Work to run once launching has finished, before the event loop takes over.
    void addLaunchHook(std::function<void()> hook);
    // Will-finish, did-finish, the documents named by the paths, then the hooks in the order added.
    void finishLaunching(const QStringList& documentPaths = {});
    bool hasFinishedLaunching() const { return mFinishedLaunching; }

    // The user's quit: the shared document controller's review, the delegate's veto, then termination.
    // Answers false when the quit was cancelled.
    bool terminate();
    // The system is going down (power-off, SIGTERM, SIGINT): no question is asked, the program ends the
    // same way with status 0. A question on screen is ended first (with its cancelling answer); the
    // termination then runs once, from the main loop, after the question's caller has returned. Alerts
    // raised on the way (a typed value that cannot be taken) are answered unseen, with a line in the
    // system log.
    void terminateForShutdown();
    bool isTerminating() const { return mTerminating; }
    bool hasTerminated() const { return mTerminated; }

    // For tests: how termination ends the process; the default exits the event loop.
    void setExitFunction(std::function<void(int)> exit) { mExit = std::move(exit); }

signals:
    void willTerminate();

private:
    void finishTermination();
    static bool isModalQuestionOpen();

    ApplicationDelegate* mDelegate = nullptr;
    QList<std::function<void()>> mLaunchHooks;
    std::function<void(const QUrl&)> mDocumentOpener;
    std::function<void(int)> mExit;
    bool mFinishedLaunching = false;
    bool mTerminating = false;
    bool mTerminated = false;
    bool mShutdownPending = false;
    QDeadlineTimer mQuestionDeadline;
};

} // namespace platform
