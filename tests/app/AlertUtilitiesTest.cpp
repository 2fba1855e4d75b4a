#include "app/AboutPanelWindowController.h"
#include "app/ApplicationBundle.h"
#include "app/FullDiskAccessWindowController.h"
#include "app/QTRAlertUtilities.h"
#include "app/VelmoriaOmbrelDocumentController.h"
#include "platform/AlertPresenter.h"
#include "platform/ScriptedAlerts.h"
#include "playlist/DocumentCloseCheck.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

namespace {

enum class Dismissal { Escape, Close };

// Runs the question and, once its real box is on screen, presses Escape at the focused widget or closes
// the box. Answers whether the box was still open afterwards; then its first button ends it.
bool dismissWhileOpen(Dismissal dismissal, const std::function<void()>& ask) {
    bool stayedOpen = false;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QPointer<QMessageBox> box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        poll.stop();
        if (dismissal == Dismissal::Escape) {
            QWidget* focused = QApplication::focusWidget();
            QTest::keyClick(focused ? focused : box.data(), Qt::Key_Escape);
        } else {
            box->close();
        }
        QCoreApplication::processEvents();
        stayedOpen = box && box->isVisible();
        if (stayedOpen)
            box->buttons().first()->click();
    });
    poll.start();
    ask();
    return stayedOpen;
}

} // namespace

TEST(AlertPresenterTest, EscapeAndClosingAnswerCancelOrTheOnlyButtonAndNothingElse) {
    struct Case {
        QStringList buttons;
        int escapeAnswer; // -1: Escape and closing do nothing
    };
    const Case cases[] = {{{"Cancel", "Stop Playback"}, 0},
                          {{"Save", "Don't Save", "Cancel"}, 2},
                          {{"OK"}, 0},
                          {{"OK", "No", "Later"}, -1}};
    for (const Case& c : cases)
        for (const Dismissal dismissal : {Dismissal::Escape, Dismissal::Close}) {
            platform::Alert alert;
            alert.messageText = "Question";
            alert.buttonTitles = c.buttons;
            int answer = -2;
            const bool stayedOpen =
                dismissWhileOpen(dismissal, [&] { answer = platform::AlertPresenter::runModal(alert); });
            const std::string label =
                c.buttons.join("/").toStdString() + (dismissal == Dismissal::Escape ? " Escape" : " close");
            EXPECT_EQ(stayedOpen, c.escapeAnswer < 0) << label;
            EXPECT_EQ(answer, c.escapeAnswer < 0 ? 0 : c.escapeAnswer) << label;
        }
}

TEST(AlertPresenterTest, EscapeOnThePlaybackQuestionsKeepsPlaying) {
    for (const Dismissal dismissal : {Dismissal::Escape, Dismissal::Close}) {
        bool stop = true;
        dismissWhileOpen(dismissal, [&] { stop = VelmoriaOmbrelDocumentController::confirmStopPlayback(); });
        EXPECT_FALSE(stop) << "quitting while playing";

        struct Playing : platform::Document {
            QByteArray dataOfType(const QString&, QString*) const override { return {}; }
            bool readFromData(const QByteArray&, const QString&, QString*) override { return true; }
            bool isPlayingForOperator() const override { return true; }
        } document;
        bool closes = true;
        dismissWhileOpen(dismissal, [&] { closes = DocumentCloseCheck::canClose(document, "x", "*.x"); });
        EXPECT_FALSE(closes) << "closing a playing document";
    }
}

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

    // The program's own icon, not an empty square, whether or not it is installed in the icon theme.
    bare.showWindow();
    const auto* icon = qobject_cast<const QLabel*>(panel->childAt(AboutPanelWindowController::Width / 2, 64));
    ASSERT_NE(icon, nullptr);
    const QImage picture = icon->pixmap().toImage();
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(qAlpha(picture.pixel(picture.width() / 2, picture.height() / 2)), 255);
}

// The desktop entry names the icon that the program ships in the theme's layout, as a picture and scalable.
TEST(AboutPanelTest, TheDesktopEntryNamesAShippedIcon) {
    QFile desktop(OMBREL_SOURCE_DIR "/resources/com.quintarmedia.VelmoriaOmbrel.desktop");
    ASSERT_TRUE(desktop.open(QIODevice::ReadOnly));
    QString name;
    for (const QByteArray& line : desktop.readAll().split('\n'))
        if (line.startsWith("Icon="))
            name = QString::fromUtf8(line.mid(5));
    EXPECT_EQ(name, ApplicationBundle::iconName());
    const QString icons = OMBREL_SOURCE_DIR "/resources/icons/hicolor/";
    const QImage picture(icons + "256x256/apps/" + name + ".png");
    EXPECT_EQ(picture.size(), QSize(256, 256));
    EXPECT_TRUE(QFile::exists(icons + "scalable/apps/" + name + ".svg"));
}
