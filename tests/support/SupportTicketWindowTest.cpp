/*
 * Checks that the window shows what the session is doing: titles, buttons, enabled rows and the
 * upload sheet. Tests click the controller's buttons or steer its session directly, then wait with
 * runUntil until the widgets agree. ScriptedAlerts answers the warning that comes up with the
 * window, so it has to exist before showWindow. The later tests share a fixture that opens a reply
 * form with files attached and counts what reaches the store.
 */
#include "OlderSupportFixture.h"

#include "support/Profiler.h"
#include "support/older/SupportTicketWindowController.h"

#include "platform/ScriptedAlerts.h"

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTextBrowser>

#include <gtest/gtest.h>

TEST(OlderSupportWindow, PagesFollowTheSessionFromTheWarningToTheConfirmation) {
    TestHome home;
    // Answering 503 to each request makes the helpdesk count as unreachable, which leads to row 2
    // and the local collection.
    HttpStandIn helpdesk([](const HttpStandIn::Request&) { return HttpStandIn::Response{503, "", {}}; });
    SupportTicketSession::Services services;
    services.helpdesk.baseAddress = helpdesk.baseURL();
    services.environment = fixtureEnvironment(home);
    services.environment.journalctlPath = writeFixtureTool(home, "journalctl", "echo journal\n");
    services.environment.systemProfile = [] { return QVariantList{QVariantMap{{"_dataType", "SP"}}}; };
    QDir().mkpath(home.filePath("Saved"));
    // The lambda holds home by reference, so home is declared before the controller and outlives
    // it.
    services.chooseLocation = [&]() -> std::optional<QString> { return home.filePath("Saved"); };
    SupportTicketWindowController controller(
        {{"contactSupportVersion", "2.0"}, {"macOSVersionString", "12.5"}}, services);
    {
        // The warning comes up with the window; its cancel closes both.
        platform::ScriptedAlerts alerts({"Cancel"});
        controller.showWindow();
        // The window is visible right after the call, so the warning is answered later, from the
        // event loop. That is why the next line waits.
        EXPECT_TRUE(controller.window()->isVisible());
        ASSERT_TRUE(runUntil([&] { return alerts.asked().size() == 1; }, 5000));
        EXPECT_EQ(alerts.asked()[0].buttonTitles, QStringList({"Continue", "Cancel"}));
        EXPECT_FALSE(controller.window()->isVisible());
    }
    platform::ScriptedAlerts alerts({"Continue"});
    // The same controller opens again after a cancel; the inner block has ended by now, so the
    // first script is no longer in place.
    controller.showWindow();
    ASSERT_TRUE(runUntil([&] { return alerts.asked().size() == 1; }, 5000));
    EXPECT_TRUE(controller.window()->isVisible());
    EXPECT_EQ(controller.versionLabel()->text(), "Version 2.0");
    EXPECT_EQ(controller.titleLabel()->text(), "Welcome");
    // The row moves by itself once the connection check has failed.
    ASSERT_TRUE(runUntil([&] { return controller.contactRows()->currentRow() == 2; }, 10000));
    EXPECT_FALSE(controller.contactRows()->item(0)->flags() & Qt::ItemIsEnabled);
    EXPECT_FALSE(controller.emailField()->isVisible());

    controller.nextButton()->click();
    EXPECT_EQ(controller.titleLabel()->text(), "Description");
    EXPECT_EQ(controller.nextButton()->text(), "Collect Logs…");
    // The company field belongs to index 2 of the requester types and goes away again at index 1.
    controller.requesterType()->setCurrentIndex(2);
    EXPECT_TRUE(controller.endUserCompanyField()->isVisible());
    controller.requesterType()->setCurrentIndex(1);
    EXPECT_FALSE(controller.endUserCompanyField()->isVisible());

    // The date is mandatory: without it the click would leave the form where it is.
    controller.session().profiler().setOccuredDate(QDateTime::currentDateTime());
    controller.nextButton()->click();
    // The longer limit leaves time to collect the logs and pack them.
    ASSERT_TRUE(runUntil([&] { return controller.titleLabel()->text() == "Confirmation"; }, 30000));
    EXPECT_EQ(controller.nextButton()->text(), "Done");
    EXPECT_FALSE(controller.previousButton()->isEnabled());
    EXPECT_TRUE(controller.confirmationView()->toHtml().contains(helpdesk.baseURL()));
    // Named after this computer when no name was given.
    const QString computer = Profiler::computerName().remove(QRegularExpression("[^\\p{L}\\p{N}]"));
    ASSERT_FALSE(computer.isEmpty());
    // With no name entered the file name starts with the incident time, so the computer is field
    // 1. In a name with a leading identifier, such as 42_250305-1030_Studio1sMac, it is field 2.
    EXPECT_EQ(QFileInfo(controller.session().zippedSupportFolderPath()).fileName().section('_', 1, 1),
              computer);
    controller.nextButton()->click();
    EXPECT_FALSE(controller.window()->isVisible());
}

namespace {

class OlderSupportWindowTest : public OlderSupportTest {
protected:
    // Opened past its warning, on the reply form of ticket 5 with the files attached and no logs.
    void openReplyWithFiles(SupportTicketWindowController& controller, const QStringList& files) {
        // The script lasts as long as this helper, which is enough because the warning is asked
        // once, on opening.
        platform::ScriptedAlerts alerts({"Continue"});
        controller.showWindow();
        // ASSERT macros need a function that returns void, and a failure leaves just this helper:
        // the test is marked as failed, but its body goes on.
        ASSERT_TRUE(runUntil([&] { return alerts.asked().size() == 1; }, 5000));
        SupportTicketSession& session = controller.session();
        ASSERT_TRUE(runUntil([&] { return session.rowsZeroAndOneEnabled(); }, 10000));
        session.contactTypeChose(1);
        session.setEmailText("ann@studio.example");
        session.nextButtonPushed();
        ASSERT_TRUE(runUntil([&] { return !session.zendeskController().relatedTickets().empty(); }, 10000));
        session.selectTicket(0);
        session.nextButtonPushed();
        ASSERT_TRUE(runUntil([&] { return session.page() == SupportTicketSession::Page::replyForm; }, 10000));
        session.setAttachLogs(false);
        session.setReplyText("Files");
        session.setReplyOccuredDate(QDateTime::currentDateTime());
        ASSERT_TRUE(session.addAttachedFiles(files));
    }
    // A file of that many bytes that takes no room on the disk.
    QString sparseFile(const QString& name, qint64 size) {
        const QString path = writeFixtureFile(home, name, "");
        QFile file(path);
        // Growing the file by resize sets its length without writing data. EXPECT is used because
        // ASSERT cannot return from a function that yields a value.
        EXPECT_TRUE(file.open(QIODevice::ReadWrite) && file.resize(size));
        return path;
    }
    // Each part of a file sent in segments counts as one PUT, and so does a refused part. The
    // leading slash keeps a longer name with the same ending from matching.
    int storePuts(const QString& name) const {
        return int(std::count_if(store.requests.begin(), store.requests.end(), [&](const auto& request) {
            return request.method == "PUT" && request.path().endsWith("/" + name.toUtf8());
        }));
    }
};

} // namespace

TEST_F(OlderSupportWindowTest, LoadingFetchesTheThreeFieldListsInTurnThenTheDeviceModel) {
    SupportTicketWindowController controller(services().applicationInformation, services());
    platform::ScriptedAlerts alerts({"Continue"});
    controller.showWindow();
    ZendeskController& client = controller.session().zendeskController();
    // The tag is looked up for the model name in a fetched field list, so once it is known the
    // requests checked below have been made.
    ASSERT_TRUE(runUntil([&] { return client.zendeskFieldTagForDeviceModelName() == "mac_pro"; }, 10000));
    QByteArrayList asked;
    // Other requests are mixed in with these; the filter keeps the order of arrival, which is what
    // the comparison tests.
    for (const auto& request : helpdesk.requests)
        if (request.path().startsWith("/api/v2/ticket_fields/"))
            asked << request.path();
    EXPECT_EQ(asked,
              QByteArrayList({"/api/v2/ticket_fields/tf_246855.json", "/api/v2/ticket_fields/tf_254783.json",
                              "/api/v2/ticket_fields/tf_263331.json"}));
    EXPECT_EQ(client.zendeskFieldTagForApplicationName("Velmoria Ombrel"), "velmoria_ombrel");
}

TEST_F(OlderSupportWindowTest, AFailedFileOffersResumeAMissingOneNextOrDoneAndTheSheetCloses) {
    // A part refused once, then a file that goes missing before its turn, one that goes up, and a last
    // missing one.
    failPartsLeft = 1;
    // One byte more than a segment makes two parts: a full one and one of a single byte.
    const QStringList files = {sparseFile("big.bin", AmazonUploaderController::SegmentSize + 1),
                               writeFixtureFile(home, "gone.wav", "RIFF"),
                               writeFixtureFile(home, "kept.wav", "RIFF"),
                               writeFixtureFile(home, "last.wav", "RIFF")};
    // The files must exist when they are attached and be gone when their turn comes. The arrival
    // of the reply at the helpdesk lies between the two.
    onHelpdeskRequest = [&](const HttpStandIn::Request& request) {
        if (request.path() == "/api/v2/requests/5.json") {
            QFile::remove(files[1]);
            QFile::remove(files[3]);
        }
    };
    SupportTicketWindowController controller(services().applicationInformation, services());
    openReplyWithFiles(controller, files);
    SupportTicketSession& session = controller.session();
    session.nextButtonPushed();

    // The error page comes up three times in this test, so its index alone would not tell which
    // file failed. The text of the button does: Resume for a file that can go on, Next for a
    // missing one with more to follow, Done for a missing one at the end.
    const auto errorShown = [&](const QString& button) {
        return runUntil(
            [&] {
                return controller.largeUploadSheet()->isVisible() &&
                       controller.largeUploadContents()->currentIndex() ==
                           int(SupportTicketSession::UploadContent::error) &&
                       controller.resumeButton()->text() == button;
            },
            20000);
    };
    ASSERT_TRUE(errorShown("Resume"));
    // The form behind the sheet stays locked while the upload waits for an answer.
    EXPECT_FALSE(controller.nextButton()->isEnabled());
    controller.resumeButton()->click();
    // The page changes within the click itself, so the next wait cannot be met by the old error.
    EXPECT_EQ(controller.largeUploadContents()->currentIndex(),
              int(SupportTicketSession::UploadContent::progress));
    // big.bin is finished by now, and the upload has stopped at gone.wav.
    ASSERT_TRUE(errorShown("Next"));
    EXPECT_EQ(storePuts("big.bin"), 3); // the refused part, then both parts
    controller.resumeButton()->click();
    // kept.wav went up without a stop, and last.wav is missing with nothing after it.
    ASSERT_TRUE(errorShown("Done"));
    EXPECT_EQ(storePuts("kept.wav"), 1);
    controller.resumeButton()->click();
    // Missing files do not block the end: the last click leads to the confirmation and closes the
    // sheet.
    ASSERT_TRUE(runUntil([&] { return session.page() == SupportTicketSession::Page::confirmation; }, 10000));
    EXPECT_FALSE(controller.largeUploadSheet()->isVisible());
    EXPECT_EQ(storePuts("gone.wav") + storePuts("last.wav"), 0);
}

TEST_F(OlderSupportWindowTest, TooMuchDataShowsTheWarningWhoseCancelGivesTheButtonsBack) {
    // One byte over the limit is enough to bring up the warning.
    const QStringList files = {sparseFile("huge.mov", SupportTicketSession::MaximumAttachedSize + 1)};
    SupportTicketWindowController controller(services().applicationInformation, services());
    openReplyWithFiles(controller, files);
    controller.session().nextButtonPushed();
    ASSERT_TRUE(runUntil([&] { return controller.largeUploadSheet()->isVisible(); }, 10000));
    EXPECT_EQ(controller.largeUploadContents()->currentIndex(),
              int(SupportTicketSession::UploadContent::warning));
    EXPECT_FALSE(controller.nextButton()->isEnabled());
    EXPECT_FALSE(controller.previousButton()->isEnabled());
    controller.warningCancelButton()->click();
    EXPECT_FALSE(controller.largeUploadSheet()->isVisible());
    EXPECT_TRUE(controller.nextButton()->isEnabled());
    EXPECT_TRUE(controller.previousButton()->isEnabled());
    // The size is checked before anything is sent, so a cancel leaves neither an upload nor a
    // reply behind.
    EXPECT_TRUE(store.requests.empty());
    EXPECT_TRUE(to(helpdesk, "/api/v2/requests/5.json").empty());
}

TEST_F(OlderSupportWindowTest, TheNewTicketFormTakesTheNameOfTheHelpdeskUser) {
    SupportTicketWindowController controller(services().applicationInformation, services());
    platform::ScriptedAlerts alerts({"Continue"});
    controller.showWindow();
    openNewTicketForm(controller.session());
    // The name comes from the account found for the address; no one typed it into the form.
    EXPECT_EQ(controller.nameField()->text(), "Ann");
}

TEST_F(OlderSupportWindowTest, ACancelledUploadLeavesNoProgressOnTheWindow) {
    // A refused part stops the upload at a known point, from which it can be resumed and then
    // cancelled.
    failPartsLeft = 1;
    SupportTicketWindowController controller(services().applicationInformation, services());
    openReplyWithFiles(controller, {sparseFile("big.bin", AmazonUploaderController::SegmentSize + 1)});
    SupportTicketSession& session = controller.session();
    session.nextButtonPushed();
    ASSERT_TRUE(runUntil(
        [&] {
            return controller.largeUploadContents()->currentIndex() ==
                   int(SupportTicketSession::UploadContent::error);
        },
        20000));
    // Shows that there is text to clear; without this, the check for an empty line at the end
    // would prove little.
    EXPECT_FALSE(controller.activityLine()->text().isEmpty());
    // No events run between the two clicks, so the cancel hits an upload that has just started
    // again.
    controller.resumeButton()->click();
    controller.cancelUploadButton()->click();
    ASSERT_TRUE(runUntil([&] { return !controller.largeUploadSheet()->isVisible(); }, 10000));
    // The condition is never met, so this simply runs for 200 ms and its result is ignored.
    // Progress still on its way from the cancelled upload gets the time to arrive, and the checks
    // below would catch it if it reopened the sheet or wrote to the line.
    runUntil([] { return false; }, 200);
    EXPECT_FALSE(controller.largeUploadSheet()->isVisible());
    EXPECT_EQ(controller.activityLine()->text(), "");
    EXPECT_TRUE(controller.nextButton()->isEnabled());
}
