/*
 * Runs the model behind the contact page against a local helpdesk, scripted alerts and recorded
 * desktop services. Contacting support goes from a warning through a check of the helpdesk to
 * either an error alert or the next page; opening the help center starts with the check, and
 * collecting logs does without it. The results are read from the alerts asked, the requests
 * received and the shared state. Answers come in later turns of the event loop, so a test waits
 * for a condition, or settles before it claims that nothing happened.
 */
#include "FakeAssistantServices.h"
#include "HelpdeskStandIn.h"
#include "RunUntil.h"

#include "support/assistant/ContactSupportModel.h"
#include "support/assistant/ContactSupportView.h"
#include "support/assistant/CustomButton.h"

#include "platform/ScriptedAlerts.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace {

class ContactSupportTest : public ::testing::Test {
protected:
    SupportAssistantSettings settings(const QString& address) {
        SupportAssistantSettings settings;
        settings.helpdeskAddress = address;
        return settings;
    }

    // What one reachability check reported. The count tells a check that has not answered (0) from
    // one that answered with a failure (1, success false).
    struct Check {
        int answers = 0;
        bool success = false;
        std::optional<QTRTaskError> error;
    };
    // The expectation of zero answers holds for an unusable address too, where no request is
    // needed to know the result, so callers meet the same order of events in every case.
    Check check(ContactSupportModel& model) {
        Check outcome;
        model.checkHelpCenterReachability([&outcome](bool success, std::optional<QTRTaskError> error) {
            ++outcome.answers;
            outcome.success = success;
            outcome.error = error;
        });
        EXPECT_EQ(outcome.answers, 0); // never before the caller's turn ends
        EXPECT_TRUE(runUntil([&] { return outcome.answers > 0; }, 10000));
        return outcome;
    }
    // Lets any late answer of the helpdesk arrive.
    void settle() {
        runUntil([] { return false; }, 100);
    }

    // Members of the fixture, so that they outlive the models, which the tests create as locals.
    // Tests change the helpdesk's status and the services after building a model and expect it to
    // follow.
    HelpdeskStandIn helpdesk;
    FakeAssistantServices services;
    SupportAssistantState state;
};

} // namespace

TEST_F(ContactSupportTest, OnlyStatus200CountsAsReachable) {
    ContactSupportModel model(state, settings(helpdesk.address()), services);
    // 204 and 304 are here because a looser rule, such as any 2xx or anything below 400, would let
    // them pass.
    for (int status : {200, 204, 304, 404, 500}) {
        SCOPED_TRACE(status);
        helpdesk.status = status;
        const Check outcome = check(model);
        EXPECT_EQ(outcome.success, status == 200);
        if (status == 200) {
            EXPECT_FALSE(outcome.error);
            continue;
        }
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->domain, "HTTPError");
        // The code is 500 for every unexpected status: a 404 or even a 204 is reported as 500 and
        // the real status is not passed on.
        EXPECT_EQ(outcome.error->code, 500);
        EXPECT_EQ(outcome.error->localizedDescription, "Unexpected server response.");
    }
    // Five checks on one model make five requests, so no result is reused from an earlier check.
    ASSERT_EQ(helpdesk.requestLines.size(), 5);
    EXPECT_EQ(helpdesk.requestLines.front(), "HEAD / HTTP/1.1");
}

TEST_F(ContactSupportTest, TransportErrorsAndABadAddressFailWithTheirOwnError) {
    // Listening and closing again yields a port the system has just handed out and on which
    // nothing listens any more, so the connection is refused.
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost);
    const QString refused = QStringLiteral("127.0.0.1:%1").arg(closed.serverPort());
    closed.close();
    ContactSupportModel unreachable(state, settings(refused), services);
    const Check transport = check(unreachable);
    EXPECT_FALSE(transport.success);
    ASSERT_TRUE(transport.error);
    // A refused connection has no HTTP status, so its error must be distinguishable from that of
    // an unexpected response.
    EXPECT_NE(transport.error->domain, "HTTPError");
    EXPECT_FALSE(transport.error->localizedDescription.isEmpty());

    ContactSupportModel invalid(state, settings("bad host/with space"), services);
    const Check bad = check(invalid);
    EXPECT_FALSE(bad.success);
    ASSERT_TRUE(bad.error);
    EXPECT_EQ(bad.error->domain, "Invalid URL");
    EXPECT_EQ(bad.error->code, 400);
}

// A helpdesk that takes the connection and never answers: the check ends after its timeout and says so,
// in the user's terms.
TEST_F(ContactSupportTest, AHelpdeskThatNeverAnswersIsReportedAsNotAnsweringInTime) {
    QTcpServer silent;
    // The system completes connections to a listening port by itself. The client can connect and
    // send its request, and then waits until its own limit of 300 ms, which the message gives as
    // 0.3 seconds.
    silent.listen(QHostAddress::LocalHost);
    ContactSupportModel model(state, settings(QStringLiteral("127.0.0.1:%1").arg(silent.serverPort())),
                              services);
    model.setRequestTimeoutMilliseconds(300);
    const Check outcome = check(model);
    EXPECT_FALSE(outcome.success);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->localizedDescription, "The helpdesk did not answer within 0.3 seconds.");
}

TEST_F(ContactSupportTest, ContactSupportWarnsFirstThenChecksTheHelpdesk) {
    ContactSupportModel model(state, settings(helpdesk.address()), services);
    {
        // Cancelling the warning has to end the action before anything is sent; the settling below
        // gives a mistaken request time to arrive.
        platform::ScriptedAlerts alerts({"Cancel"});
        model.contactQuintarSupport();
        settle();
        ASSERT_EQ(alerts.asked().size(), 1);
        EXPECT_EQ(alerts.asked()[0].messageText, "Warning!");
        EXPECT_EQ(alerts.asked()[0].buttonTitles, (QStringList{"OK", "Cancel"}));
        EXPECT_TRUE(helpdesk.requestLines.isEmpty());
        EXPECT_EQ(state.supportViewState(), SupportViewState::contactSupport);
    }
    {
        helpdesk.status = 503;
        // The first OK accepts the warning, the second closes the error that status 503 brings up.
        platform::ScriptedAlerts alerts({"OK", "OK"});
        model.contactQuintarSupport();
        ASSERT_TRUE(runUntil([&] { return alerts.asked().size() == 2; }, 10000));
        EXPECT_EQ(alerts.asked()[1].messageText, "Error!");
        EXPECT_EQ(alerts.asked()[1].informativeText, "Unexpected server response.");
        EXPECT_EQ(state.supportViewState(), SupportViewState::contactSupport);
    }
    // Set to the other option first, so that the later expectation proves that the model sets
    // contactSupport and does not just find it there.
    state.setSupportOption(SupportOption::collectLogs);
    helpdesk.status = 200;
    platform::ScriptedAlerts alerts({"OK"});
    model.contactQuintarSupport();
    ASSERT_TRUE(runUntil([&] { return state.supportViewState() == SupportViewState::incidentInfo; }, 10000));
    EXPECT_EQ(state.supportOption(), SupportOption::contactSupport);
    EXPECT_EQ(alerts.asked().size(), 1);
}

TEST_F(ContactSupportTest, CollectLogsNeedsNoNetworkAndNothingHappensWithoutAMainWindow) {
    // Names under .invalid are reserved and do not resolve, so reaching the next page shows that
    // collecting logs does not depend on the helpdesk.
    ContactSupportModel model(state, settings("unreachable.invalid"), services);
    services.mainWindow = false;
    {
        platform::ScriptedAlerts alerts;
        model.collectLogsLocally();
        model.contactQuintarSupport();
        settle();
        EXPECT_TRUE(alerts.asked().isEmpty());
        EXPECT_EQ(state.supportViewState(), SupportViewState::contactSupport);
    }
    services.mainWindow = true;
    platform::ScriptedAlerts alerts({"OK"});
    // No wait follows, because the page changes within the call itself once the warning is
    // answered.
    model.collectLogsLocally();
    EXPECT_EQ(state.supportOption(), SupportOption::collectLogs);
    EXPECT_EQ(state.supportViewState(), SupportViewState::incidentInfo);
}

TEST_F(ContactSupportTest, HelpCenterOpensOnlyWhenTheHelpdeskAnswers) {
    ContactSupportModel model(state, settings(helpdesk.address()), services);
    helpdesk.status = 404;
    {
        platform::ScriptedAlerts alerts;
        // Unlike contacting support, this action asks nothing beforehand, so the first alert is
        // already the error.
        model.openHelpCenter();
        ASSERT_TRUE(runUntil([&] { return alerts.asked().size() == 1; }, 10000));
        EXPECT_EQ(alerts.asked()[0].messageText, "Error!");
        EXPECT_EQ(alerts.asked()[0].buttonTitles, QStringList{"OK"});
        EXPECT_TRUE(services.opened.isEmpty());
    }
    helpdesk.status = 200;
    platform::ScriptedAlerts alerts;
    model.openHelpCenter();
    ASSERT_TRUE(runUntil([&] { return !services.opened.isEmpty(); }, 10000));
    EXPECT_EQ(services.opened.front().toString(), "https://" + helpdesk.address() + "/hc/en-us");
    EXPECT_TRUE(alerts.asked().isEmpty());
    // Opening the help center leaves the assistant on its page, while the other two actions move
    // on to incidentInfo.
    EXPECT_EQ(state.supportViewState(), SupportViewState::contactSupport);
}

// One helpdesk check at a time, shown while it runs: a second press neither warns again nor asks again,
// and once the user has left the page for another choice, the check's answer shows nothing.
TEST_F(ContactSupportTest, OneHelpdeskCheckAtATimeAndALeftPageDropsItsAnswer) {
    QTcpServer silent;
    silent.listen(QHostAddress::LocalHost);
    int connections = 0;
    // The sockets are taken only to be counted. They stay open as children of the server, so the
    // check goes on waiting until its time limit.
    QObject::connect(&silent, &QTcpServer::newConnection, [&] {
        while (silent.nextPendingConnection())
            ++connections;
    });
    ContactSupportModel model(state, settings(QStringLiteral("127.0.0.1:%1").arg(silent.serverPort())),
                              services);
    // One second leaves room for the repeated presses and the settling while the first check is
    // still running.
    model.setRequestTimeoutMilliseconds(1000);
    ContactSupportView view(model);
    // Two warnings are expected; the third answer is for an alert that should not come and would
    // show in the count.
    platform::ScriptedAlerts alerts({"OK", "OK", "OK"});
    model.contactQuintarSupport();
    ASSERT_TRUE(runUntil([&] { return connections == 1; }, 10000));
    EXPECT_TRUE(model.checkRunning());
    EXPECT_TRUE(view.checkingLabel()->isVisibleTo(&view));
    EXPECT_FALSE(view.contactSupportButton()->isEnabled());
    // Called on the model directly, since a disabled button ignores clicks: the model itself has
    // to turn down both actions that start a check.
    for (const auto& press :
         {&ContactSupportModel::contactQuintarSupport, &ContactSupportModel::openHelpCenter})
        (model.*press)();
    settle();
    EXPECT_EQ(alerts.asked().size(), 1);
    EXPECT_EQ(connections, 1);

    // Collecting logs stays possible during a check and leaves the page. Its own warning is the
    // second alert, which is why asked()[1] is examined below.
    model.collectLogsLocally();
    EXPECT_EQ(state.supportViewState(), SupportViewState::incidentInfo);
    EXPECT_TRUE(runUntil([&] { return !model.checkRunning(); }, 10000));
    runUntil([] { return false; }, 1500); // past the check's own time-out
    ASSERT_EQ(alerts.asked().size(), 2);
    EXPECT_EQ(alerts.asked()[1].messageText, "Warning!"); // no "Error!" over the next page
    EXPECT_EQ(state.supportViewState(), SupportViewState::incidentInfo);
    EXPECT_EQ(state.supportOption(), SupportOption::collectLogs);
    EXPECT_FALSE(view.checkingLabel()->isVisibleTo(&view));
}
