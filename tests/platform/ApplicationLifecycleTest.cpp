/*
 * Drives ApplicationLifecycle through launch, quit and shutdown with a delegate and a document
 * controller that append to one shared trace, so one list comparison checks the order of calls
 * across both. The exit function is replaced by one that records the status, so the test process
 * outlives a quit. A separate test raises real signals and waits for ShutdownWatcher to report
 * them through the event loop.
 */
#include "platform/ApplicationLifecycle.h"
#include "platform/AlertPresenter.h"
#include "platform/DocumentController.h"
#include "platform/PendingEdits.h"
#include "platform/ScriptedAlerts.h"
#include "platform/ShutdownWatcher.h"
#include "platform/SystemLog.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <csignal>

using namespace platform;

namespace {

struct RecordingDelegate : ApplicationDelegate {
    QStringList trace;
    TerminateReply reply = TerminateReply::Now;
    void applicationWillFinishLaunching() override { trace << "will-finish"; }
    void applicationDidFinishLaunching() override { trace << "did-finish"; }
    TerminateReply applicationShouldTerminate() override {
        trace << "should-terminate";
        return reply;
    }
    void applicationWillTerminate() override { trace << "will-terminate"; }
};

// The trace pointer is null until SetUp points it at the delegate's list, so a review before then
// would dereference null. No expected list holds "review-not-cancellable", so such a review fails
// the comparison.
struct ReviewingController : DocumentController {
    QStringList* trace = nullptr;
    bool answer = true;
    bool reviewUnsavedDocuments(const QString&, bool cancellable) override {
        *trace << (cancellable ? "review" : "review-not-cancellable");
        return answer;
    }
};

struct ApplicationLifecycleTest : ::testing::Test {
    RecordingDelegate delegate;
    ReviewingController documents;
    ApplicationLifecycle lifecycle;
    QList<int> exits;
    void SetUp() override {
        // Nothing in the fixture registers the controller, so this checks that the member is
        // already the shared one before the tests count on reviews reaching it.
        ASSERT_EQ(DocumentController::sharedDocumentController(), &documents);
        documents.trace = &delegate.trace;
        lifecycle.setDelegate(&delegate);
        lifecycle.setExitFunction([this](int status) { exits << status; });
    }
};

} // namespace

TEST_F(ApplicationLifecycleTest, LaunchRunsWillFinishDidFinishThenTheHooks) {
    lifecycle.addLaunchHook([this] { delegate.trace << "hook 1"; });
    lifecycle.addLaunchHook([this] { delegate.trace << "hook 2"; });
    lifecycle.finishLaunching();
    // Launching is already over and nothing later would run this hook, so the trace expects it to
    // run at registration.
    lifecycle.addLaunchHook([this] { delegate.trace << "late hook"; });
    EXPECT_EQ(delegate.trace, QStringList({"will-finish", "did-finish", "hook 1", "hook 2", "late hook"}));
}

TEST_F(ApplicationLifecycleTest, QuitRunsReviewVetoAndTerminationAndACancelledQuitCanBeRepeated) {
    documents.answer = false;
    EXPECT_FALSE(lifecycle.terminate());
    documents.answer = true;
    delegate.reply = ApplicationDelegate::TerminateReply::Cancel;
    EXPECT_FALSE(lifecycle.terminate());
    EXPECT_FALSE(lifecycle.isTerminating());
    delegate.reply = ApplicationDelegate::TerminateReply::Now;
    EXPECT_TRUE(lifecycle.terminate());
    // The first quit stops at the refused review, the second passes the review but is cancelled by
    // the delegate, and the third goes through: one, two and three entries.
    EXPECT_EQ(delegate.trace, QStringList({"review", "review", "should-terminate", "review",
                                           "should-terminate", "will-terminate"}));
    EXPECT_EQ(exits, QList<int>({0}));
    lifecycle.terminateForShutdown();
    EXPECT_EQ(exits, QList<int>({0})) << "the program terminates once";
}

// Also what taking a typed value would ask (a value no field can hold) is answered unseen, with one line.
TEST_F(ApplicationLifecycleTest, ShutdownAsksNothingAndExitsWithZero) {
    ScriptedAlerts alerts;
    QStringList logged;
    SystemLog::setHookForTesting([&](const QString& line) { logged << line; });
    QObject editor;
    // Starts at a value other than the expected 0, so the check below also proves that the taker
    // ran.
    int answer = -1;
    PendingEdits::addTaker(&editor, [&] {
        answer =
            AlertPresenter::runModal({Alert::Style::Informational, "Warning!", "No such output.", {"OK"}});
    });
    lifecycle.terminateForShutdown();
    // The hook captures a local by reference, so it has to be gone before the test returns.
    SystemLog::setHookForTesting({});
    EXPECT_EQ(delegate.trace, QStringList({"will-terminate"}));
    EXPECT_TRUE(alerts.asked().isEmpty());
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(logged.filter("Alert not shown while quitting").filter("No such output.").size(), 1)
        << logged.join('\n').toStdString();
    EXPECT_EQ(exits, QList<int>({0}));
}

TEST(ShutdownWatcherTest, TerminationSignalsArriveOnTheMainThread) {
    ShutdownWatcher watcher;
    QSignalSpy spy(&watcher, &ShutdownWatcher::shutdownRequested);
    for (const auto& [number, name] : {std::pair{SIGTERM, "SIGTERM"}, std::pair{SIGINT, "SIGINT"}}) {
        spy.clear();
        ::raise(number);
        // Only a signal emitted during the wait counts, so one sent from inside raise() would fail
        // here. The watcher must exist before the raise, as the default action of both signals
        // ends the process.
        ASSERT_TRUE(spy.wait(2000)) << name;
        EXPECT_EQ(spy.first().first().toString(), name);
    }
}
