// Test main: every test binary gets one QApplication and a temporary home for the whole run.
#include "TestHome.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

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
    // A death test's child runs this binary again and ends without its destructors: what it makes goes
    // inside the parent's home, which the parent removes.
    constexpr char kChildFlag[] = "--gtest_internal_run_death_test";
    const bool deathTestChild = std::any_of(argv, argv + argc, [&](const char* argument) {
        return std::strncmp(argument, kChildFlag, sizeof kChildFlag - 1) == 0;
    });
    const QByteArray parentScratch = qgetenv("OMBREL_TEST_CHILDREN_SCRATCH");
    if (deathTestChild && !parentScratch.isEmpty() && QDir().mkpath(QFile::decodeName(parentScratch)))
        qputenv("TMPDIR", parentScratch);
    QTemporaryDir home;
    pointHomeAt(home.path());
    if (!deathTestChild)
        qputenv("OMBREL_TEST_CHILDREN_SCRATCH", QFile::encodeName(home.filePath("death-test-children")));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // No session bus in tests unless a test starts one.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new ShardChosen);
    return RUN_ALL_TESTS();
}
