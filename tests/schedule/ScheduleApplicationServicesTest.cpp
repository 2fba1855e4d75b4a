/*
 * Checks that a schedule's info finds output names, and the shared services find the list of
 * schedules, only during the application controller's lifetime. The same info object is asked
 * before, during and after it.
 */
#include "common/TestHome.h"

#include "app/AppDelegate.h"
#include "app/ConfiguredOutputs.h"
#include "schedule/ScheduleApplicationServices.h"
#include "schedule/ScheduleInfo.h"

#include <gtest/gtest.h>

namespace {

struct OneOutput : ConfiguredOutputs {
    std::optional<QString> nameOfOutputWithUniqueID(const QString& uniqueID) const override {
        return uniqueID == "OUT-1" ? std::optional<QString>("Studio A") : std::nullopt;
    }
};

} // namespace

TEST(ScheduleApplicationServicesTest, SchedulesReachTheApplicationControllerOnlyWhileItIsThere) {
    TestHome home;
    const auto info = std::make_shared<ScheduleInfo>(ScheduleInfo::withConfiguredOutputUniqueID("OUT-1"));
    EXPECT_EQ(info->configuredOutputName(), std::nullopt);
    {
        AppDelegate delegate({}, std::make_unique<OneOutput>());
        delegate.schedulesInfos() << info;
        EXPECT_EQ(info->configuredOutputName(), std::optional<QString>("Studio A"));
        // The hook must be tested before it is called: it is empty without a controller, and
        // calling an empty std::function throws.
        ASSERT_TRUE(ScheduleApplicationServices::shared().schedulesInfos);
        EXPECT_EQ(ScheduleApplicationServices::shared().schedulesInfos(), QList{info});
    }
    EXPECT_EQ(info->configuredOutputName(), std::nullopt) << "the controller has gone";
    EXPECT_FALSE(ScheduleApplicationServices::shared().schedulesInfos);
}
