#include "app/AboutPanelWindowController.h"
#include "app/FullDiskAccessWindowController.h"
#include "app/QTRAlertUtilities.h"
#include "platform/ScriptedAlerts.h"

#include <QWidget>

#include <gtest/gtest.h>

TEST(QTRAlertUtilitiesTest, AnswersAThousandPlusTheButtonIndexInTheRightStyle) {
    platform::ScriptedAlerts alerts({"Later", "No", "OK"});
    const QStringList buttons{"OK", "No", "Later"};
    EXPECT_EQ(QTRAlertUtilities::runWarningAlertPanel("Title", "Message", buttons), 1002);
    EXPECT_EQ(QTRAlertUtilities::runCriticalAlertPanel("Title", "Message", buttons), 1001);
    EXPECT_EQ(QTRAlertUtilities::runInformationalAlertPanel("Title", "Message", buttons), 1000);
    ASSERT_EQ(alerts.asked().size(), 3);
    EXPECT_EQ(alerts.asked()[0].style, platform::Alert::Style::Warning);
    EXPECT_EQ(alerts.asked()[1].style, platform::Alert::Style::Critical);
    EXPECT_EQ(alerts.asked()[2].style, platform::Alert::Style::Informational);
    EXPECT_EQ(alerts.asked()[0].messageText, "Title");
    EXPECT_EQ(alerts.asked()[0].informativeText, "Message");
    EXPECT_EQ(alerts.asked()[0].buttonTitles, buttons);
}

TEST(QTRAlertUtilitiesTest, ErrorsCarryTheApplicationDomainAndTheGivenTexts) {
    const QTRError both = QTRAlertUtilities::errorWithCode(-3, "Cannot open", "The file is gone");
    EXPECT_EQ(both.domain, "com.quintarmedia.VelmoriaOmbrel.ErrorDomain");
    EXPECT_EQ(both.code, -3);
    EXPECT_EQ(both.localizedDescription(), "Cannot open");
    EXPECT_EQ(both.localizedFailureReason(), "The file is gone");
    EXPECT_EQ(QTRAlertUtilities::errorWithCodeAndDescription(1, "Only this").userInfo.keys(),
              QStringList({QTRError::LocalizedDescriptionKey}));
    EXPECT_EQ(QTRAlertUtilities::errorWithCodeAndFailureReason(1, "Why").userInfo.keys(),
              QStringList({QTRError::LocalizedFailureReasonKey}));
}

TEST(AboutPanelTest, ShowsTheVersionAndShortensThePanelWithoutLicenceText) {
    AboutPanelWindowController withCredits("Velmoria Ombrel", "", "Qt, FFmpeg");
    EXPECT_EQ(withCredits.window()->height(), AboutPanelWindowController::HeightWithLicenseInfo);
    EXPECT_EQ(withCredits.versionText(), "version 0.0.0");

    AboutPanelWindowController bare("Velmoria Ombrel", "1.2.3", "");
    QWidget* panel = bare.window();
    EXPECT_EQ(panel->height(), AboutPanelWindowController::HeightWithLicenseInfo - 32);
    EXPECT_EQ(bare.versionText(), "version 1.2.3");
    const QWidget* copyright = panel->childAt(bare.copyrightPosition() + QPoint(1, 1));
    ASSERT_NE(copyright, nullptr);
    EXPECT_EQ(bare.copyrightPosition().x(), 17);
    EXPECT_EQ(panel->height() - (bare.copyrightPosition().y() + copyright->height()), 6);
}
