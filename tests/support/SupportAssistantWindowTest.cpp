#include "AssistantFixture.h"
#include "HelpdeskStandIn.h"
#include "RunUntil.h"

#include "support/assistant/AdditionalFilesView.h"
#include "support/assistant/ContactSupportView.h"
#include "support/assistant/ContactSupportWindowController.h"
#include "support/assistant/ContactSupportWindowControllerBridge.h"
#include "support/assistant/CopyButton.h"
#include "support/assistant/CustomButton.h"
#include "support/assistant/IncidentInfoView.h"
#include "support/assistant/MainView.h"
#include "support/assistant/NextStepsView.h"

#include "platform/ScriptedAlerts.h"
#include "platform/StandardUserDefaults.h"

#include <QApplication>
#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

class AssistantWindowTest : public ::testing::Test {
protected:
    void SetUp() override { platform::StandardUserDefaults::resetStandardUserDefaults(); }
    void TearDown() override { ContactSupportWindowControllerBridge::setFactory({}); }

    std::unique_ptr<ContactSupportWindowController> open() {
        auto controller =
            std::make_unique<ContactSupportWindowController>(assistantContext(home, server, calls, services));
        controller->showWindow();
        return controller;
    }
    static void settle() {
        runUntil([] { return false; }, 50);
    }

    TestHome home;
    B2StandIn server;
    std::vector<ProfilerCall> calls;
    std::shared_ptr<FakeAssistantServices> services = std::make_shared<FakeAssistantServices>();
};

} // namespace

TEST_F(AssistantWindowTest, BridgeMakesAFixedFloatingWindowThatIsOrdinaryWhileAnotherApplicationIsActive) {
    ContactSupportWindowControllerBridge::setApplicationInfoProvider([] {
        ProfilerApplicationInfo info;
        info.applicationBundleName = "Velmoria Ombrel";
        return info;
    });
    std::unique_ptr<platform::WindowController> made(
        ContactSupportWindowControllerBridge::makeContactSupportWindowController());
    auto* controller = qobject_cast<ContactSupportWindowController*>(made.get());
    ASSERT_TRUE(controller);
    std::unique_ptr<platform::WindowController> other(
        ContactSupportWindowControllerBridge::makeContactSupportWindowController());
    EXPECT_NE(other.get(), made.get());

    controller->showWindow();
    settle(); // the platform's own activation comes first
    QWidget* window = controller->window();
    EXPECT_EQ(window->windowTitle(), "Contact Quintar Support");
    EXPECT_EQ(window->size(), QSize(460, 570));
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(controller->windowLevel(), ContactSupportWindowController::FloatingWindowLevel);
    EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(controller->mainView()->state().supportViewState(), SupportViewState::contactSupport);

    emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_EQ(controller->windowLevel(), ContactSupportWindowController::FloatingWindowLevel); // done later
    settle();
    EXPECT_EQ(controller->windowLevel(), ContactSupportWindowController::NormalWindowLevel);
    EXPECT_FALSE(window->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(window->isVisible());
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    settle();
    EXPECT_EQ(controller->windowLevel(), ContactSupportWindowController::FloatingWindowLevel);
    EXPECT_TRUE(window->isVisible());
}

TEST_F(AssistantWindowTest, ANewWindowStartsOnTheFirstPageWhereTheLastOneWasLeft) {
    {
        auto controller = open();
        platform::ScriptedAlerts alerts({"OK"});
        controller->mainView()->contactSupportView()->collectLogsButton()->click();
        settle();
        ASSERT_TRUE(controller->mainView()->incidentInfoView());
        controller->window()->move(123, 77);
        controller->close();
    }
    auto controller = open();
    EXPECT_EQ(controller->window()->pos(), QPoint(123, 77));
    EXPECT_TRUE(controller->mainView()->contactSupportView());
    EXPECT_FALSE(controller->mainView()->incidentInfoView());
}

TEST_F(AssistantWindowTest, BackAndTheOtherChoiceOpenAFreshIncidentPage) {
    HelpdeskStandIn helpdesk;
    SupportAssistantContext context = assistantContext(home, server, calls, services);
    context.settings.helpdeskAddress = helpdesk.address();
    ContactSupportWindowController controller(context);
    controller.showWindow();
    MainView* main = controller.mainView();
    platform::ScriptedAlerts alerts({"OK", "OK"});

    main->contactSupportView()->collectLogsButton()->click();
    settle();
    IncidentInfoView* local = main->incidentInfoView();
    ASSERT_TRUE(local);
    EXPECT_FALSE(local->collectLogsSwitch());
    EXPECT_FALSE(local->updateTicketButton());
    ASSERT_TRUE(local->collectButton());
    EXPECT_FALSE(local->collectButton()->isEnabled());
    local->model().chooseDateOption(DateOption::justNow);
    EXPECT_TRUE(local->collectButton()->isEnabled());
    EXPECT_EQ(local->dateMenu()->text(), "Just Now");
    services->files = {QUrl::fromLocalFile(writeFixtureFile(home, "clip.wav", "RIFF"))};
    local->additionalFilesView()->plusButton()->click();
    EXPECT_EQ(local->additionalFilesView()->list()->count(), 1);
    EXPECT_EQ(local->additionalFilesView()->totalLabel()->text(), "1 KB / 1 GB");

    local->backButton()->click();
    settle();
    ASSERT_TRUE(main->contactSupportView());
    main->contactSupportView()->contactSupportButton()->click();
    ASSERT_TRUE(runUntil([&] { return main->incidentInfoView() != nullptr; }, 10000));
    IncidentInfoView* helpdeskPage = main->incidentInfoView();
    ASSERT_TRUE(helpdeskPage->collectLogsSwitch());
    EXPECT_EQ(helpdeskPage->dateMenu()->text(), "Select...");
    EXPECT_EQ(helpdeskPage->additionalFilesView()->list()->count(), 0);
    EXPECT_FALSE(helpdeskPage->newTicketButton()->isEnabled());
    helpdeskPage->collectLogsSwitch()->setChecked(false);
    EXPECT_TRUE(helpdeskPage->newTicketButton()->isEnabled());
    EXPECT_TRUE(helpdeskPage->updateTicketButton()->isEnabled());
    EXPECT_FALSE(helpdeskPage->dateGroup()->isEnabled());
}

TEST_F(AssistantWindowTest, HelpdeskRunShowsTheSheetThenTheNextStepsWithTheFormOpenedOnce) {
    auto controller = open();
    MainView* main = controller->mainView();
    main->state().setSupportViewState(SupportViewState::incidentInfo);
    IncidentInfoView* page = main->incidentInfoView();
    ASSERT_TRUE(page);
    page->model().chooseDateOption(DateOption::justNow);
    bool sheetShown = false;
    QObject::connect(&page->model(), &IncidentInfoModel::changed, page,
                     [&] { sheetShown |= page->progressSheet() && page->progressSheet()->isVisible(); });
    page->newTicketButton()->click();
    ASSERT_TRUE(runUntil([&] { return page->nextStepsView() != nullptr; }, 30000));
    EXPECT_TRUE(sheetShown);
    EXPECT_FALSE(page->progressSheet());
    NextStepsView* next = page->nextStepsView();
    EXPECT_TRUE(next->isVisible());
    EXPECT_EQ(next->findChild<QLabel*>("title")->text(), "You’re Almost Done!");
    ASSERT_TRUE(next->copyButton());
    EXPECT_TRUE(next->copyButton()->textToCopy().startsWith("https://downloads.example/file/quintar-logs/"));
    ASSERT_EQ(services->opened.size(), 1);
    EXPECT_TRUE(services->opened[0].toString().contains("tf_18700102735772=https://downloads.example/"));
    next->button()->click();
    EXPECT_EQ(services->opened.size(), 2);
}

TEST_F(AssistantWindowTest, LocalCollectionEndsOnTheSavedArchive) {
    auto controller = open();
    MainView* main = controller->mainView();
    main->state().setSupportOption(SupportOption::collectLogs);
    main->state().setSupportViewState(SupportViewState::incidentInfo);
    IncidentInfoView* page = main->incidentInfoView();
    page->model().chooseDateOption(DateOption::justNow);
    QDir(home.path()).mkpath("Saved");
    services->folder = home.filePath("Saved");
    page->collectButton()->click();
    ASSERT_TRUE(runUntil([&] { return page->nextStepsView() != nullptr; }, 30000));
    NextStepsView* next = page->nextStepsView();
    EXPECT_EQ(next->findChild<QLabel*>("title")->text(), "Logs Collected");
    const QString saved = next->findChild<QLabel*>("savedPath")->text();
    EXPECT_EQ(QFileInfo(saved).path(), home.filePath("Saved"));
    EXPECT_TRUE(QFileInfo::exists(saved));
    EXPECT_TRUE(services->opened.isEmpty());
    next->button()->click();
    EXPECT_EQ(services->revealed, QStringList{saved});
}

TEST_F(AssistantWindowTest, AFailedZipIsAnUploadFailureAndLeavesNothingInTheCache) {
    auto controller = open();
    writeFixtureTool(home, "zip", "echo partial > \"$2\"\nexit 12\n");
    MainView* main = controller->mainView();
    main->state().setSupportViewState(SupportViewState::incidentInfo);
    IncidentInfoView* page = main->incidentInfoView();
    page->model().chooseDateOption(DateOption::justNow);
    // The real alert: read and closed once it is up.
    QString text, informative;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        text = box->text();
        informative = box->informativeText();
        box->buttons().constFirst()->click();
    });
    poll.start(5);
    page->newTicketButton()->click();
    ASSERT_TRUE(runUntil([&] { return !text.isEmpty(); }, 30000));
    EXPECT_EQ(text, "Upload Failed");
    EXPECT_EQ(informative, "zip stopped with status 12.") << "the user is told why";
    EXPECT_FALSE(page->nextStepsView());
    EXPECT_FALSE(page->progressSheet() && page->progressSheet()->isVisible());
    EXPECT_TRUE(services->opened.isEmpty());
    EXPECT_EQ(server.count("/upload/file"), 0);
    EXPECT_TRUE(runUntil(
        [&] {
            return QDir(home.filePath("cache/Velmoria Ombrel Support"))
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                .isEmpty();
        },
        5000));
    EXPECT_TRUE(page->newTicketButton()->isEnabled());
}

// The last page fits its texts in the window's fixed size, however many files were left out: no text
// is cut, and what is below the window's edge can be scrolled to.
TEST(NextStepsPage, EveryTextIsWholeAndReachableInTheFixedWindow) {
    FakeAssistantServices services;
    SupportAssistantSettings settings;
    settings.helpdeskAddress = "help.example";
    settings.makerAddress = "https://maker.example";
    for (const int leftOut : {0, 3, 12}) {
        SCOPED_TRACE(leftOut);
        auto model = std::make_unique<NextStepsModel>(
            SupportOption::collectLogs, std::nullopt, std::nullopt,
            QUrl::fromLocalFile(
                "/home/operator/Support/251219-1030_Studio-1_VelmoriaOmbrel_abcdefghijkl.zip"),
            settings, services);
        QStringList files;
        for (int i = 0; i < leftOut; ++i)
            files << QString("/home/operator/Recordings/Evening show part %1.wav: larger than 100 MB").arg(i);
        model->setLeftOutFiles(files);
        QWidget window;
        window.setFixedSize(MainView::Width, MainView::Height - 80); // below the logo
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        auto* page = new NextStepsView(std::move(model), services);
        column->addWidget(page);
        window.show();
        QCoreApplication::processEvents();
        for (QLabel* label : page->findChildren<QLabel*>()) {
            if (label->text().isEmpty() || !label->isVisibleTo(page))
                continue;
            SCOPED_TRACE(label->text().left(40).toStdString());
            if (label->wordWrap())
                EXPECT_GE(label->height(), label->heightForWidth(label->width()));
            EXPECT_LE(label->geometry().bottom(), label->parentWidget()->height());
        }
        ASSERT_TRUE(page->button());
        QWidget* content = page->button()->parentWidget();
        EXPECT_LE(page->button()->geometry().bottom(), content->height());
        // The bottom of the page can be brought into view.
        if (content->height() > page->height()) {
            auto* area = qobject_cast<QScrollArea*>(content->parentWidget()->parentWidget());
            ASSERT_TRUE(area);
            area->ensureWidgetVisible(page->button());
            const QPoint bottom = page->button()->mapTo(page, QPoint(0, page->button()->height()));
            EXPECT_LE(bottom.y(), page->height());
        }
    }
}
