#include "FixtureFiles.h"
#include "HttpStandIn.h"
#include "RunUntil.h"

#include "support/older/SupportTicketWindowController.h"

#include "platform/ScriptedAlerts.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextBrowser>

#include <gtest/gtest.h>

TEST(OlderSupportWindow, PagesFollowTheSessionFromTheWarningToTheConfirmation) {
    TestHome home;
    HttpStandIn helpdesk([](const HttpStandIn::Request&) { return HttpStandIn::Response{503, "", {}}; });
    SupportTicketSession::Services services;
    services.helpdesk.baseAddress = helpdesk.baseURL();
    services.environment = fixtureEnvironment(home);
    services.environment.journalctlPath = writeFixtureTool(home, "journalctl", "echo journal\n");
    services.environment.systemProfile = [] { return QVariantList{QVariantMap{{"_dataType", "SP"}}}; };
    QDir().mkpath(home.filePath("Saved"));
    services.chooseLocation = [&]() -> std::optional<QString> { return home.filePath("Saved"); };
    SupportTicketWindowController controller(
        {{"contactSupportVersion", "2.0"}, {"macOSVersionString", "12.5"}}, services);
    {
        platform::ScriptedAlerts alerts({"Cancel"});
        controller.showWindow();
        EXPECT_FALSE(controller.showWarning());
        EXPECT_FALSE(controller.window()->isVisible());
    }
    platform::ScriptedAlerts alerts({"Continue"});
    controller.showWindow();
    ASSERT_TRUE(controller.showWarning());
    EXPECT_EQ(controller.versionLabel()->text(), "Version 2.0");
    EXPECT_EQ(controller.titleLabel()->text(), "Welcome");
    ASSERT_TRUE(runUntil([&] { return controller.contactRows()->currentRow() == 2; }, 10000));
    EXPECT_FALSE(controller.contactRows()->item(0)->flags() & Qt::ItemIsEnabled);
    EXPECT_FALSE(controller.emailField()->isVisible());

    controller.nextButton()->click();
    EXPECT_EQ(controller.titleLabel()->text(), "Description");
    EXPECT_EQ(controller.nextButton()->text(), "Collect Logs…");
    controller.requesterType()->setCurrentIndex(2);
    EXPECT_TRUE(controller.endUserCompanyField()->isVisible());
    controller.requesterType()->setCurrentIndex(1);
    EXPECT_FALSE(controller.endUserCompanyField()->isVisible());

    controller.session().profiler().setOccuredDate(QDateTime::currentDateTime());
    controller.nextButton()->click();
    ASSERT_TRUE(runUntil([&] { return controller.titleLabel()->text() == "Confirmation"; }, 30000));
    EXPECT_EQ(controller.nextButton()->text(), "Done");
    EXPECT_FALSE(controller.previousButton()->isEnabled());
    EXPECT_TRUE(controller.confirmationView()->toHtml().contains(helpdesk.baseURL()));
    controller.nextButton()->click();
    EXPECT_FALSE(controller.window()->isVisible());
}
