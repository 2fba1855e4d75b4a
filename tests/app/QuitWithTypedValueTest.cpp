// The program itself, quit by SIGTERM while a value is typed in a Preferences cell and not ended: a value
// that can be taken is stored, one that cannot is left as it was with a line in the journal, and in both
// cases the quit ends within seconds, asking nobody.
#include "RunningProgram.h"
#include "common/JournalStandIn.h"
#include "common/TestHome.h"

#include "platform/PropertyList.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

struct TypedCellCase {
    const char* name;
    // Right-arrow presses from the row's last cell (Output ID) to the cell typed in.
    int leftOf;
    const char* typed;
    const char* key;
    bool taken;
};

const TypedCellCase kTypedCells[] = {
    {"RefusedOutputID", 0, "NOPE", "configuredOutputUniqueID", false},
    {"TakenDateFormat", 1, "%H:%M", "dateTimeFormat", true},
};

struct QuitWithTypedValueTest : ::testing::TestWithParam<TypedCellCase> {
    TestHome home;
    RunningProgram program;
    VirtualDisplay display;
    QString preferencesPath = home.filePath(".config/com.quintarmedia.VelmoriaOmbrelPrefs.plist");

    QVariantMap firstSchedule() const {
        return platform::PropertyList::readFile(preferencesPath)
            .toMap()
            .value("schedulesInfos")
            .toList()
            .value(0)
            .toMap();
    }
};

} // namespace

TEST_P(QuitWithTypedValueTest, SigtermEndsTheProgramWithinSecondsAndKeepsWhatCanBeTaken) {
    const TypedCellCase& c = GetParam();
    JournalStandIn journal;
    ASSERT_TRUE(journal.isBound());
    ASSERT_TRUE(display.start());
    QDir().mkpath(QFileInfo(preferencesPath).path());
    // The window opens on the Schedules pane, whose one row is the default output's schedule.
    ASSERT_TRUE(platform::PropertyList::writeFile(
        preferencesPath, QVariantMap{{"startUpAction", "Do Nothing"}, {"selectedPreferencePaneTag", 5}}));
    program.environment.insert("VELMORIA_JOURNAL_SOCKET", journal.path());
    program.useDisplay(display);
    ASSERT_TRUE(program.start());
    ASSERT_TRUE(waitFor([&] { return !display.visibleWindowsNamed("^Velmoria Ombrel$").isEmpty(); }));
    const QString application = display.visibleWindowsNamed("^Velmoria Ombrel$").first();
    ASSERT_TRUE(display.typeKeysUntil(
        application, "ctrl+comma", [&] { return !display.visibleWindowsNamed("^Preferences$").isEmpty(); }));
    ASSERT_TRUE(waitFor([&] { return !firstSchedule().isEmpty(); })) << "the pane has saved its schedule";
    const QVariant before = firstSchedule().value(c.key);

    // Into the table, to the cell, its editor opened, the text typed over what it holds, and not ended.
    const QString preferences = display.visibleWindowsNamed("^Preferences$").first();
    QStringList keys{"Tab", "End"};
    for (int i = 0; i < c.leftOf; ++i)
        keys << "Left";
    keys << "F2"
         << "ctrl+a";
    display.xdotool({"windowfocus", "--sync", preferences});
    display.xdotool(QStringList{"key", "--clearmodifiers"} + keys + QStringList{"type", c.typed});
    QThread::msleep(300);

    QElapsedTimer quit;
    quit.start();
    program.process.terminate();
    const bool ended = program.process.waitForFinished(15000);
    const double seconds = quit.elapsed() / 1000.0;
    std::printf("SIGTERM to exit with \"%s\" typed in the %s cell: %.2f s\n", c.typed, c.key, seconds);
    ASSERT_TRUE(ended) << "still running 15 s after SIGTERM";
    EXPECT_EQ(program.waitForExit(), 0);
    EXPECT_LT(seconds, 10.0);
    if (c.taken) {
        EXPECT_EQ(firstSchedule().value(c.key).toString().toStdString(), c.typed);
    } else {
        EXPECT_EQ(firstSchedule().value(c.key), before) << "left as it was";
        EXPECT_TRUE(journal.waitForEntry([&](const JournalStandIn::Entry& entry) {
            return entry.value("MESSAGE").contains("Alert not shown while quitting") &&
                   entry.value("MESSAGE").contains(c.typed);
        })) << "one line says what was not taken";
    }
}

INSTANTIATE_TEST_SUITE_P(Preferences, QuitWithTypedValueTest, ::testing::ValuesIn(kTypedCells),
                         [](const auto& info) { return std::string(info.param.name); });
