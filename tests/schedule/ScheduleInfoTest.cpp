#include "common/TestHome.h"

#include "app/AppDelegate.h"
#include "schedule/ScheduleInfo.h"
#include "schedule/ScheduleWindowController.h"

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
    AppDelegate delegate({}, std::make_unique<NamedOutputs>());
    for (const auto& [id, activated] :
         {std::pair{"OUT-1", true}, std::pair{"OUT-2", false}, std::pair{"OUT-3", true}}) {
        auto info = std::make_shared<ScheduleInfo>(ScheduleInfo::withConfiguredOutputUniqueID(id));
        info->setActivated(activated);
        delegate.schedulesInfos() << info;
    }
    ScheduleWindowController schedules;
    schedules.window();
    EXPECT_EQ(schedules.tabIdentifiers(), QStringList({"OUT-1", "OUT-3"}));
    EXPECT_EQ(schedules.tabLabel("OUT-1"), " Studio A ");

    schedules.enableScheduleWithConfiguredOutputUniqueID("OUT-3");
    EXPECT_TRUE(schedules.isScheduleRunning("OUT-3"));
    EXPECT_FALSE(schedules.isScheduleRunning("OUT-1"));
    schedules.enableButtonPushedForAllSchedule();
    EXPECT_TRUE(schedules.isScheduleRunning("OUT-1") && schedules.isScheduleRunning("OUT-3"));
    schedules.enableButtonPushedForAllSchedule();
    EXPECT_FALSE(schedules.isScheduleRunning("OUT-1") || schedules.isScheduleRunning("OUT-3"));
    schedules.enableScheduleWithConfiguredOutputUniqueID("OUT-1");
    schedules.disableAllSchedules();
    EXPECT_FALSE(schedules.isScheduleRunning("OUT-1"));

    delegate.schedulesInfos()[1]->setActivated(true);
    schedules.addTabViewWithConfiguredOutputUniqueID("OUT-2");
    EXPECT_EQ(schedules.tabIdentifiers(), QStringList({"OUT-1", "OUT-3", "OUT-2"}));
    schedules.removeScheduleViewFromTabWithConfiguredOutputUniqueID("OUT-1");
    schedules.removeScheduleViewFromTabWithConfiguredOutputUniqueID("NOT-THERE");
    EXPECT_EQ(schedules.tabIdentifiers(), QStringList({"OUT-3", "OUT-2"}));
}
