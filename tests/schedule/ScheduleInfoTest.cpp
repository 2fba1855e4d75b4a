#include "common/TestHome.h"

#include "app/AppDelegate.h"
#include "core/UserDefaults.h"
#include "platform/ScriptedAlerts.h"
#include "schedule/ScheduleInfo.h"
#include "schedule/ScheduleViewController.h"
#include "schedule/ScheduleWindowController.h"
#include "ui/TexturedTabBar.h"
#include "ui/TexturedTabWidget.h"

#include <QAction>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>

#include <QDir>

#include <gtest/gtest.h>

namespace {

struct NamedOutputs : ConfiguredOutputs {
    std::optional<QString> nameOfOutputWithUniqueID(const QString& uniqueID) const override {
        if (uniqueID == "OUT-1")
            return QStringLiteral("Studio A");
        return std::nullopt;
    }
};

} // namespace

TEST(ScheduleInfoTest, NewScheduleHasTheDefaults) {
    TestHome home;
    const ScheduleInfo info = ScheduleInfo::withConfiguredOutputUniqueID("OUT-1");
    EXPECT_EQ(info.scheduleFile(), QDir(home.path()).filePath("Velmoria Ombrel Data/Schedule.txt"));
    EXPECT_EQ(info.dateTimeFormat(), "%d/%m  %H:%M:%S (%a)");
    EXPECT_EQ(info.configuredOutputUniqueID(), "OUT-1");
    EXPECT_FALSE(info.activated());
    EXPECT_FALSE(info.enabled());
    EXPECT_EQ(info.dictionary(), QVariantMap({{"scheduleFile", info.scheduleFile()},
                                              {"dateTimeFormat", "%d/%m  %H:%M:%S (%a)"},
                                              {"configuredOutputUniqueID", "OUT-1"},
                                              {"activated", false},
                                              {"enabled", false}}));
}

TEST(ScheduleInfoTest, AMissingKeyReadsAsNoneAndIsLeftOutWhenWrittenBack) {
    const QVariantMap stored{{"scheduleFile", "/srv/schedule.txt"},
                             {"configuredOutputUniqueID", "OUT-1"},
                             {"activated", true},
                             {"enabled", true}};
    const ScheduleInfo info = ScheduleInfo::fromDictionary(stored);
    EXPECT_TRUE(info.dateTimeFormat().isNull());
    EXPECT_EQ(info.dateTimeFormatForDisplay(), "%d/%m  %H:%M:%S (%a)");
    EXPECT_TRUE(info.activated());
    EXPECT_EQ(info.dictionary(), stored);

    const ScheduleInfo empty = ScheduleInfo::fromDictionary({{"scheduleFile", 12}});
    EXPECT_TRUE(empty.scheduleFile().isNull()) << "a value of the wrong kind is no value";
    EXPECT_EQ(empty.dictionary(), QVariantMap({{"activated", false}, {"enabled", false}}));
}

TEST(ScheduleInfoTest, TheOutputNameIsAskedOfTheApplicationEachTime) {
    TestHome home;
    AppDelegate delegate({}, std::make_unique<NamedOutputs>());
    ScheduleInfo info = ScheduleInfo::withConfiguredOutputUniqueID("OUT-1");
    info.setConfiguredOutputName("Old name");
    EXPECT_EQ(info.configuredOutputName(), std::optional<QString>("Studio A"));
    info.setConfiguredOutputUniqueID("GONE");
    EXPECT_EQ(info.configuredOutputName(), std::nullopt);
    EXPECT_EQ(ScheduleWindowController::labelForSchedule(info), "  ")
        << "an output that is gone: empty label";
}

TEST(ScheduleWindowControllerTest, OneTabPerActivatedScheduleAndCommandsReachEveryOne) {
    TestHome home;
    platform::ScriptedAlerts alerts;
    AppDelegate delegate({}, std::make_unique<NamedOutputs>());
    for (const auto& [id, activated] :
         {std::pair{"OUT-1", true}, std::pair{"OUT-2", false}, std::pair{"OUT-3", true}}) {
        auto info = std::make_shared<ScheduleInfo>(ScheduleInfo::withConfiguredOutputUniqueID(id));
        info->setActivated(activated);
        info->setScheduleFile(home.filePath(QStringLiteral("%1.txt").arg(id)));
        QFile file(info->scheduleFile());
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        delegate.schedulesInfos() << info;
    }
    ScheduleWindowController schedules;
    schedules.window();
    EXPECT_EQ(schedules.tabIdentifiers(), QStringList({"OUT-1", "OUT-3"}));
    EXPECT_EQ(schedules.tabLabel("OUT-1"), " Studio A ");
    EXPECT_EQ(schedules.scheduleViewControllers().size(), 2);

    const auto looksEnabled = [&](const char* id, bool enabled) {
        SCOPED_TRACE(id);
        ScheduleViewController* view = schedules.scheduleViewController(id);
        ASSERT_TRUE(view);
        EXPECT_EQ(schedules.isScheduleRunning(id), enabled);
        EXPECT_EQ(view->enableDisableButton()->text(), enabled ? "Disable" : "Enable");
        EXPECT_EQ(view->enableDisableMenuItem()->text(), enabled ? "Disable Schedule" : "Enable Schedule");
        EXPECT_EQ(view->statusLEDImageName(), enabled ? "GreenLED" : "RedLED");
    };
    schedules.enableScheduleWithConfiguredOutputUniqueID("OUT-3");
    looksEnabled("OUT-1", false);
    looksEnabled("OUT-3", true);
    EXPECT_EQ(schedules.scheduleViewController("OUT-3")->scheduleStatusLabel()->text(), "Enabled");
    EXPECT_EQ(schedules.scheduleViewController("OUT-1")->scheduleStatusLabel()->text(), "Schedule disabled");

    // A schedule activated while the window is open gets its tab, the selection stays, and the commands
    // for all schedules reach it before it was ever shown.
    schedules.schedulesTabView()->setCurrentIndex(1);
    delegate.schedulesInfos()[1]->setActivated(true);
    schedules.addTabViewWithConfiguredOutputUniqueID("OUT-2");
    EXPECT_EQ(schedules.tabIdentifiers(), QStringList({"OUT-1", "OUT-3", "OUT-2"}));
    EXPECT_EQ(schedules.schedulesTabView()->currentIndex(), 1);
    schedules.enableButtonPushedForAllSchedule();
    for (const char* id : {"OUT-1", "OUT-2", "OUT-3"})
        looksEnabled(id, true);
    EXPECT_TRUE(delegate.schedulesInfos()[1]->enabled());
    schedules.disableAllSchedules();
    for (const char* id : {"OUT-1", "OUT-2", "OUT-3"})
        looksEnabled(id, false);
    EXPECT_FALSE(delegate.schedulesInfos()[1]->enabled());

    // The button flips the schedule and the stored setting.
    schedules.scheduleViewController("OUT-2")->enableDisableButton()->click();
    looksEnabled("OUT-2", true);
    schedules.scheduleViewController("OUT-2")->enableDisableMenuItem()->trigger();
    looksEnabled("OUT-2", false);

    // The reads of the empty files end; the schedules are off by then, so none starts.
    const QDeadlineTimer deadline(10000);
    const auto reading = [&] {
        for (ScheduleViewController* view : schedules.scheduleViewControllers())
            if (view->engine().isReadingSchedule())
                return true;
        return false;
    };
    while (reading() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_FALSE(reading());
    EXPECT_TRUE(alerts.asked().isEmpty());

    // A file that is not UTF-8 marks the tab and leaves the schedule off.
    {
        QFile file(delegate.schedulesInfos()[0]->scheduleFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("\xff\xfe broken");
    }
    schedules.scheduleViewController("OUT-1")->enableDisableButton()->click();
    looksEnabled("OUT-1", false);
    EXPECT_TRUE(schedules.tabHasWarning("OUT-1"));
    // The mark is drawn by the textured tabs, as on the preset banks, with the reason as the tooltip.
    TexturedTabBar* bar = schedules.schedulesTabView()->texturedTabBar();
    ASSERT_EQ(bar, schedules.schedulesTabView()->findChild<QTabBar*>());
    EXPECT_TRUE(bar->warningAssigned(0));
    EXPECT_EQ(bar->tabToolTip(0), TexturedTabBar::warningToolTip());
    EXPECT_TRUE(schedules.schedulesTabView()->tabIcon(0).isNull());
    EXPECT_FALSE(schedules.scheduleViewController("OUT-1")->scheduleErrorImageView()->isHidden());
    EXPECT_FALSE(delegate.schedulesInfos()[0]->enabled());
    const QVariantList stored = UserDefaults::sharedUserDefaults().arrayForKey("schedulesInfos");
    ASSERT_EQ(stored.size(), 3);
    EXPECT_FALSE(stored[0].toMap().value("enabled").toBool());

    schedules.removeScheduleViewFromTabWithConfiguredOutputUniqueID("OUT-1");
    schedules.removeScheduleViewFromTabWithConfiguredOutputUniqueID("NOT-THERE");
    EXPECT_EQ(schedules.tabIdentifiers(), QStringList({"OUT-3", "OUT-2"}));
    delegate.schedulesInfos()[1]->setActivated(false);
    delegate.schedulesInfos()[2]->setActivated(false);
    schedules.removeScheduleViewFromTabWithConfiguredOutputUniqueID("OUT-3");
    schedules.removeScheduleViewFromTabWithConfiguredOutputUniqueID("OUT-2");
    EXPECT_TRUE(schedules.schedulesTabView()->isHidden());
    EXPECT_FALSE(schedules.noScheduleField()->isHidden());
}
