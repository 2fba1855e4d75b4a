// Test main: every test binary gets one QApplication and a temporary home for the whole run.
#include "TestHome.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include <sys/stat.h>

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

// A test binary whose tests need another application object (the program's own, for a run that quits it)
// makes it here; the others get a plain one.
std::unique_ptr<QApplication> makeTestApplication(int& argc, char** argv) __attribute__((weak));

int main(int argc, char** argv) {
    // A death test's child runs this binary again and ends without its destructors: what it makes goes
    // in a folder of the parent's, open to every user as the temporary folder is (a child may drop its
    // privileges), which the parent removes when it ends.
    constexpr char kChildFlag[] = "--gtest_internal_run_death_test";
    const bool deathTestChild = std::any_of(argv, argv + argc, [&](const char* argument) {
        return std::strncmp(argument, kChildFlag, sizeof kChildFlag - 1) == 0;
    });
    const QString parentScratch = qEnvironmentVariable("OMBREL_TEST_CHILDREN_SCRATCH");
    if (deathTestChild && !parentScratch.isEmpty() && QDir().mkpath(parentScratch) &&
        ::chmod(QFile::encodeName(parentScratch).constData(), 01777) == 0)
        qputenv("TMPDIR", QFile::encodeName(parentScratch));
    QTemporaryDir home;
    pointHomeAt(home.path());
    const QString childrenScratch = home.path() + QStringLiteral("-children");
    if (!deathTestChild)
        qputenv("OMBREL_TEST_CHILDREN_SCRATCH", QFile::encodeName(childrenScratch));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // No session bus in tests unless a test starts one.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    const std::unique_ptr<QApplication> app =
        makeTestApplication ? makeTestApplication(argc, argv) : std::make_unique<QApplication>(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new ShardChosen);
    const int result = RUN_ALL_TESTS();
    if (!deathTestChild)
        QDir(childrenScratch).removeRecursively();
    return result;
}
