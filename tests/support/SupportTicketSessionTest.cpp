#include "OlderSupportFixture.h"

#include "platform/ScriptedAlerts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include <gtest/gtest.h>

TEST(OlderSupportRules, EmailFolderNameVersionDescriptionAndProgress) {
    EXPECT_EQ(SupportTicketSession::cleanedEmail(" ann\t@studio.example\n"), "ann@studio.example");
    // Valid means one @ and a domain with text on both sides of a dot. Each false case breaks one
    // of these: no dot, two @, nothing before the dot, nothing after it.
    for (auto [email, valid] : std::vector<std::pair<QString, bool>>{{"ann@studio.example", true},
                                                                     {"ann@studio", false},
                                                                     {"ann@@studio.example", false},
                                                                     {"ann@.example", false},
                                                                     {"ann@studio.", false}})
        EXPECT_EQ(SupportTicketSession::isValidEmail(email), valid) << email.toStdString();
    // The fields are joined by underscores: a leading identifier, the incident to the minute, the
    // computer, the application, and the time of the collection to the second. Spaces, the quote
    // and the bar are dropped from the computer's name, so "Studio 1's|Mac" becomes Studio1sMac.
    EXPECT_EQ(SupportTicketSession::supportFolderName("42", QDateTime(QDate(2025, 3, 5), QTime(10, 30)),
                                                      "Studio 1's|Mac", "VOmb",
                                                      QDateTime(QDate(2025, 3, 6), QTime(8, 1, 2))),
              "42_250305-1030_Studio1sMac_VOmb_250306-080102");
    // The first two parts make the number, so 10.12.6 gives 1012 and the third part is ignored. A
    // version without a second part gives 0.
    EXPECT_EQ(SupportTicketSession::systemVersionNumber("10.12.6"), 1012);
    EXPECT_EQ(SupportTicketSession::systemVersionNumber("12"), 0);
    // Starting from true shows that the success path really writes false and does not just leave
    // the flag alone.
    bool failed = true;
    EXPECT_EQ(SupportTicketSession::ticketDescription("Text", "https://s/b/logs/a.zip", "", failed),
              "Text<br><br>---------<br>Attachments:<br> <a href='https://s/b/logs/a.zip'>a.zip</a>");
    EXPECT_FALSE(failed);
    EXPECT_EQ(
        SupportTicketSession::ticketDescription("Text", "", "forbidden", failed),
        "Text<br><br>---------<br>Attachments:<br>The upload of the file(s) threw an error : forbidden");
    EXPECT_TRUE(failed);
    // The arguments are megabytes done, megabytes in total, seconds left and speed in KB/s. With
    // no time and no speed, the amounts stand alone, and those below 1 MB get three decimals.
    EXPECT_EQ(SupportTicketSession::progressLine(0.5, 0.75, 0, 0), "0.500 MB of 0.750 MB");
    // 95 seconds are cut down to 1 minute, and 1500 KB/s is shown as 1.50 MB/s. Below, 90000
    // seconds pass the 86400 of a day, and 800 stays in KB/s.
    EXPECT_EQ(SupportTicketSession::progressLine(12, 40, 95, 1500),
              "12 MB of 40 MB-  1 min remaining (1.50 MB/s)");
    EXPECT_EQ(SupportTicketSession::progressLine(12, 40, 90000, 800),
              "12 MB of 40 MB-  About 1 day(s) remaining (800 KB/s)");
}

TEST_F(OlderSupportTest, UnreachableHelpdeskLeavesOnlyTheLocalCollection) {
    reachable = false;
    SupportTicketSession session(services());
    session.showWindow();
    ASSERT_TRUE(runUntil([&] { return session.informationIsError(); }, 10000));
    EXPECT_EQ(session.informationLine(), "We could not connect to the Quintar Support Desk.");
    EXPECT_EQ(session.row(), 2);
    session.contactTypeChose(0); // rows 0 and 1 are disabled
    EXPECT_EQ(session.row(), 2);
    session.nextButtonPushed();
    EXPECT_EQ(session.nextForm(), SupportTicketSession::NextForm::collect);
    // Without a date the form does not move on: the session counts a shake and names the mandatory
    // fields.
    session.nextButtonPushed(); // no incident date yet
    EXPECT_EQ(session.shakes(), 1);
    EXPECT_EQ(session.missingInformationLine(), "Fields marked with an asterisk (*) are mandatory.");

    session.profiler().setOccuredDate(QDateTime::currentDateTime());
    QDir().mkpath(home.filePath("Saved"));
    // The chooser must hand out this folder when the collection asks for a place, so it is set
    // before the next push.
    location = home.filePath("Saved");
    session.nextButtonPushed();
    ASSERT_TRUE(onConfirmation(session));
    EXPECT_EQ(session.confirmationTitle(), "You're almost done!");
    EXPECT_TRUE(QFileInfo::exists(session.zippedSupportFolderPath()));
    EXPECT_EQ(QFileInfo(session.zippedSupportFolderPath()).path(), home.filePath("Saved"));
    // It holds the preferences and the journal, in a folder others may read.
    EXPECT_EQ(QFileInfo(session.zippedSupportFolderPath()).permissions() & 0x0077, 0)
        << "readable by other users";
    EXPECT_FALSE(QFileInfo::exists(session.zippedSupportFolderPath().chopped(4))); // the folder itself goes
    EXPECT_TRUE(session.confirmationText().contains(session.zippedSupportFolderPath()));
    // A local collection must not open a ticket.
    EXPECT_TRUE(to(helpdesk, "/api/v2/requests.json").empty());
}

// A helpdesk that takes the connection check and never answers is unreachable once the check has made
// no progress for the window every support request gets.
TEST_F(OlderSupportTest, AHelpdeskThatStopsAnsweringTheConnectionCheckLeavesOnlyTheLocalCollection) {
    homeStalls = true;
    SupportTicketSession session(services());
    // Shortened so that the stall is noticed well inside the 10 seconds waited below. It is set
    // before showWindow, which starts the check.
    session.zendeskController().setStallTimeoutMilliseconds(300);
    session.showWindow();
    ASSERT_TRUE(runUntil([&] { return session.informationIsError(); }, 10000));
    EXPECT_EQ(session.informationLine(), "We could not connect to the Quintar Support Desk.");
    EXPECT_EQ(session.row(), 2);
    EXPECT_FALSE(session.rowsZeroAndOneEnabled());
    // One request means that the stalled check is not tried again.
    EXPECT_EQ(to(helpdesk, "/home").size(), 1);
}

TEST_F(OlderSupportTest, NewAccountThenNewTicketWithTheSmallArchiveAttached) {
    userKnown = false;
    SupportTicketSession session(services());
    session.showWindow();
    ASSERT_TRUE(runUntil([&] { return session.rowsZeroAndOneEnabled(); }, 10000));
    session.contactTypeChose(0);
    session.setEmailText(" ann@studio.example ");
    EXPECT_EQ(session.emailText(), "ann@studio.example");
    session.nextButtonPushed();
    // The first push looks up the address. An unknown one keeps the user here with a message, and
    // a second push accepts it.
    ASSERT_TRUE(runUntil([&] { return session.emailStatus().startsWith("Email does not exist"); }, 10000));
    EXPECT_TRUE(session.emailStatus().endsWith("email address ann@studio.example"));
    session.nextButtonPushed(); // continue creates the account with the ticket
    EXPECT_EQ(session.nextForm(), SupportTicketSession::NextForm::submit);
    fillForm(session);
    session.nextButtonPushed();
    ASSERT_TRUE(onConfirmation(session));
    EXPECT_EQ(session.confirmationTitle(), "Thank you!");
    EXPECT_TRUE(session.confirmationText().startsWith("We have now created a new Account"));
    EXPECT_TRUE(session.confirmationText().contains(helpdesk.baseURL() + "/tickets/9001"));
    ASSERT_EQ(to(helpdesk, "/api/v2/users.json").size(), 1u);
    // A small archive goes to the helpdesk itself, which answers with a token. The ticket then
    // names that token under "uploads", and the store receives nothing under the archive's name.
    ASSERT_EQ(to(helpdesk, "/api/v2/uploads.json").size(), 1u);
    const auto created = to(helpdesk, "/api/v2/requests.json");
    ASSERT_EQ(created.size(), 1u);
    const QJsonObject request = QJsonDocument::fromJson(created[0].body)["request"].toObject();
    EXPECT_EQ(request["comment"]["uploads"].toArray(), QJsonArray{"tok-1"});
    EXPECT_EQ(request["tags"].toArray(), QJsonArray{"logstoolarge"}); // on system versions from 10.12
    EXPECT_TRUE(
        to(store, "/quintar-support/logs/" + QFileInfo(session.zippedSupportFolderPath()).fileName().toUtf8())
            .empty());
}

TEST_F(OlderSupportTest, ReplyUploadsTheAttachedFilesAndListsThemInANote) {
    SupportTicketSession session(services());
    session.showWindow();
    ASSERT_TRUE(runUntil([&] { return session.rowsZeroAndOneEnabled(); }, 10000));
    session.contactTypeChose(1);
    session.setEmailText("ann@studio.example");
    session.nextButtonPushed();
    ASSERT_TRUE(runUntil([&] { return !session.zendeskController().relatedTickets().empty(); }, 10000));
    EXPECT_EQ(session.page(), SupportTicketSession::Page::ticketList);
    // A ticket has to be selected before the push, which then opens the reply form for it.
    session.selectTicket(0);
    session.nextButtonPushed();
    ASSERT_TRUE(runUntil([&] { return session.page() == SupportTicketSession::Page::replyForm; }, 10000));
    EXPECT_EQ(session.replyTitle(), "#5 - Crackle");
    EXPECT_TRUE(session.canUploadFilesToAmazon());
    // Without the logs, the attached recording is the file that goes up, so the first PUT in the
    // store belongs to it.
    session.setAttachLogs(false);
    session.setReplyText("It crackles \"again\"");
    session.setReplyOccuredDate(QDateTime::currentDateTime());
    session.addAttachedFiles({writeFixtureFile(home, "take 1.wav", "RIFF")});
    session.nextButtonPushed();
    ASSERT_TRUE(onConfirmation(session));
    EXPECT_TRUE(session.confirmationText().startsWith("Your ticket (#5 - Crackle) has been updated."));

    const auto uploaded = std::find_if(store.requests.begin(), store.requests.end(),
                                       [](const auto& r) { return r.method == "PUT"; });
    // This must stop the test when no PUT was found, since the next lines read through the
    // iterator.
    ASSERT_NE(uploaded, store.requests.end());
    EXPECT_TRUE(uploaded->target.startsWith("/quintar-support/files/"));
    // The space in the name is percent-encoded in the request.
    EXPECT_TRUE(uploaded->target.endsWith("/take%201.wav"));
    // The note is sent apart from the reply and can arrive after the confirmation page shows,
    // hence the wait. It is the second request to this address, so back() picks it.
    ASSERT_TRUE(runUntil([&] { return to(helpdesk, "/api/v2/tickets/5.json").size() == 2; }, 10000));
    const auto note = to(helpdesk, "/api/v2/tickets/5.json").back();
    EXPECT_EQ(note.method, "PUT");
    const QJsonObject comment = QJsonDocument::fromJson(note.body)["ticket"]["comment"].toObject();
    // The default of true makes a missing field fail too: the note must say outright that it is
    // private.
    EXPECT_FALSE(comment["public"].toBool(true));
    EXPECT_TRUE(
        comment["html_body"].toString().startsWith("The user has uploaded following files:<a href='"));
    const auto reply = to(helpdesk, "/api/v2/requests/5.json");
    ASSERT_EQ(reply.size(), 1u);
    // The double quotes typed above arrive as single ones.
    EXPECT_EQ(QJsonDocument::fromJson(reply[0].body)["request"]["comment"]["html_body"],
              "It crackles 'again'");
}

TEST_F(OlderSupportTest, LargeArchiveThatTheStoreRefusesStillCreatesTheTicket) {
    // Random bytes hardly compress, so the archive stays about as large as this file and takes the
    // path for large ones. The fixed seed gives the same bytes on each run, and 7500000 divides
    // evenly by 4, so no byte is left unfilled.
    QByteArray noise(7500000, Qt::Uninitialized);
    QRandomGenerator generator(7);
    generator.fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
    // Placed in the shared StreamDeck folder, which the collection copies, so the noise ends up in
    // the archive.
    writeFixtureFile(home, "shared/StreamDeck/noise.bin", noise);
    failStore = true;
    SupportTicketSession session(services());
    session.showWindow();
    openNewTicketForm(session);
    fillForm(session);
    session.nextButtonPushed();
    ASSERT_TRUE(onConfirmation(session));
    EXPECT_EQ(session.confirmationTitle(), "You're almost done!");
    EXPECT_TRUE(QFileInfo::exists(session.zippedSupportFolderPath())); // kept for the user to send
    // A large archive is not offered to the helpdesk as an upload, even after the store has
    // refused it.
    EXPECT_TRUE(to(helpdesk, "/api/v2/uploads.json").empty());
    const auto created = to(helpdesk, "/api/v2/requests.json");
    ASSERT_EQ(created.size(), 1u);
    // The refusal is passed on in the ticket text, in the form ticketDescription gives to a failed
    // upload.
    EXPECT_TRUE(
        QJsonDocument::fromJson(created[0].body)["request"]["comment"]["html_body"].toString().endsWith(
            "<br><br>---------<br>Attachments:<br>The upload of the file(s) threw an error : forbidden"));
}
