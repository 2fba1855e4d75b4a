#include "FakeAssistantServices.h"

#include "support/assistant/NextStepsModel.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

SupportAssistantSettings settings() {
    SupportAssistantSettings settings;
    settings.helpdeskAddress = "help.example";
    settings.makerAddress = "https://maker.example";
    return settings;
}

const QUrl uploadedLink("https://downloads.example/file/quintar-logs/251218-0905_S_V_abc.zip");
const NextStepsModel::Profile profile{{"tf_246855", "velmoria_ombrel"}, {"tf_246856", "1.0 & more"}};

} // namespace

TEST(NextSteps, TextsAndButtonByPathAndTicketAction) {
    FakeAssistantServices services;
    struct Case {
        SupportOption option;
        std::optional<ContactSupportOption> action;
        std::optional<QUrl> link;
        bool hasText;
        bool copy;
        QString textStart;
        QString buttonTitle;
        QString buttonSymbol;
    };
    const QUrl archive = QUrl::fromLocalFile("/home/u/Logs/archive.zip");
    const std::vector<Case> cases = {
        {SupportOption::contactSupport, ContactSupportOption::updateTicket, uploadedLink, true, true,
         "The logs were uploaded.", "Update Ticket", "doc.text.magnifyingglass"},
        {SupportOption::contactSupport, ContactSupportOption::updateTicket, std::nullopt, true, false,
         "Click on the button below to open", "Update Ticket", "doc.text.magnifyingglass"},
        {SupportOption::contactSupport, ContactSupportOption::newTicket, uploadedLink, true, true,
         "Next we will need you", "Open Create Ticket Form", "doc.badge.plus"},
        {SupportOption::contactSupport, ContactSupportOption::newTicket, std::nullopt, true, false,
         "We have opened the Quintar Support Desk", "Open Create Ticket Form", "doc.badge.plus"},
        {SupportOption::contactSupport, std::nullopt, uploadedLink, false, false, "", "", ""},
        {SupportOption::collectLogs, std::nullopt, archive, true, false, "", "Reveal in Finder", "folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.textStart.toStdString() + " " + c.buttonTitle.toStdString());
        const NextStepsModel model(c.option, c.action, std::nullopt, c.link, settings(), services);
        const auto block = model.textBlock();
        ASSERT_EQ(block.has_value(), c.hasText);
        const auto button = model.button();
        EXPECT_EQ(button.has_value(), !c.buttonTitle.isEmpty());
        if (button) {
            EXPECT_EQ(button->title, c.buttonTitle);
            EXPECT_EQ(button->symbol, c.buttonSymbol);
        }
        if (!block)
            continue;
        EXPECT_EQ(block->copyButton, c.copy);
        if (!c.textStart.isEmpty())
            EXPECT_TRUE(block->text.startsWith(c.textStart)) << block->text.toStdString();
        // Whatever the path, an archive that lacks a file the user added says which and why.
        EXPECT_TRUE(block->leftOutText.isEmpty());
        NextStepsModel lacking(c.option, c.action, std::nullopt, c.link, settings(), services);
        lacking.setLeftOutFiles({"“/home/u/take.wav”: No space left on device"});
        EXPECT_TRUE(lacking.textBlock()->leftOutText.contains("“/home/u/take.wav”: No space left on device"));
    }
    const NextStepsModel local(SupportOption::collectLogs, std::nullopt, std::nullopt, archive, settings(),
                               services);
    EXPECT_EQ(local.title(), "Logs Collected");
    EXPECT_EQ(local.textBlock()->savedPath, "/home/u/Logs/archive.zip");
    EXPECT_TRUE(local.textBlock()->secondText.endsWith(
        "You can also use our [Upload Service](https://maker.example/support/upload-files)."));
    const NextStepsModel nothingSaved(SupportOption::collectLogs, std::nullopt, std::nullopt, std::nullopt,
                                      settings(), services);
    EXPECT_TRUE(nothingSaved.textBlock()->savedPath.isEmpty());
}

TEST(NextSteps, NewTicketFormCarriesTheProfileThenTheLinkAndOpensByItselfOnce) {
    FakeAssistantServices services;
    NextStepsModel model(SupportOption::contactSupport, ContactSupportOption::newTicket, profile,
                         uploadedLink, settings(), services);
    model.openTicketFormOnAppear();
    model.openTicketFormOnAppear();
    ASSERT_EQ(services.opened.size(), 1);
    const QUrl form = services.opened.front();
    EXPECT_EQ(
        form.toString(QUrl::FullyEncoded),
        "https://help.example/hc/en-us/requests/new?tf_246855=velmoria_ombrel&tf_246856=1.0%20%26%20more"
        "&tf_18700102735772=https://downloads.example/file/quintar-logs/251218-0905_S_V_abc.zip");
    // A value holding a delimiter arrives whole.
    EXPECT_EQ(QUrlQuery(form).queryItemValue("tf_246856", QUrl::FullyDecoded), "1.0 & more");
    model.perform(model.button()->action);
    ASSERT_EQ(services.opened.size(), 2);
    EXPECT_EQ(services.opened[1], form);
}

TEST(NextSteps, FormAndListWithoutExtrasAndTheUpdatePathOpensNothingByItself) {
    FakeAssistantServices services;
    NextStepsModel bare(SupportOption::contactSupport, ContactSupportOption::newTicket, std::nullopt,
                        std::nullopt, settings(), services);
    EXPECT_EQ(bare.createTicketFormURL().toString(), "https://help.example/hc/en-us/requests/new");
    NextStepsModel fieldsOnly(SupportOption::contactSupport, ContactSupportOption::newTicket, profile,
                              std::nullopt, settings(), services);
    EXPECT_FALSE(fieldsOnly.createTicketFormURL().toString().contains("tf_18700102735772"));
    EXPECT_FALSE(fieldsOnly.textBlock()->copyButton);

    NextStepsModel update(SupportOption::contactSupport, ContactSupportOption::updateTicket, profile,
                          uploadedLink, settings(), services);
    update.openTicketFormOnAppear();
    EXPECT_TRUE(services.opened.isEmpty());
    EXPECT_TRUE(update.autoTriggered());
    update.perform(update.button()->action);
    ASSERT_EQ(services.opened.size(), 1);
    EXPECT_EQ(services.opened.front().toString(), "https://help.example/hc/en-us/requests");

    NextStepsModel local(SupportOption::collectLogs, std::nullopt, std::nullopt,
                         QUrl::fromLocalFile("/tmp/a b/archive.zip"), settings(), services);
    local.openTicketFormOnAppear();
    EXPECT_EQ(services.opened.size(), 1);
    local.perform(local.button()->action);
    EXPECT_EQ(services.revealed, QStringList{"/tmp/a b/archive.zip"});
}
