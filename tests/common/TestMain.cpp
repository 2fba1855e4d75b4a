// Test main: every test binary gets one QApplication and a temporary home for the whole run.
#include "TestHome.h"

#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// CTest may run this binary as shards; a test that runs this binary again for one test of its own (on a
// display of its own, as a child that quits) means that test, not its share of a shard. The shard is
// chosen before any environment is set up.
class ShardChosen : public ::testing::Environment {
public:
    void SetUp() override {
        qunsetenv("GTEST_TOTAL_SHARDS");
        qunsetenv("GTEST_SHARD_INDEX");
        qunsetenv("GTEST_SHARD_STATUS_FILE");
    }
};

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    pointHomeAt(home.path());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // No session bus in tests unless a test starts one.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new ShardChosen);
    return RUN_ALL_TESTS();
}
