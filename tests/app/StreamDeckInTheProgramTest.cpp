// The Stream Deck library inside the program: it uses the program's own alerts, log and pending edits, so the
// program's quit takes what is typed in the library's action editor. The quit is the program's own, driven
// as an operator drives it, with the real pointer and keys on the test's display.
#include "RunningProgram.h"
#include "common/TestHome.h"

#include "app/AppDelegate.h"
#include "app/ApplicationMenu.h"
#include "platform/PropertyList.h"
#include "platform/ScriptedAlerts.h"
#include "platform/SystemLog.h"
#include "platform/hid/HidWatcher.h"
#include "streamdeck/QTRStreamDeckController.h"
#include "streamdeck/QTRStreamDeckWindowController.h"

#include <QAbstractButton>
#include <QAction>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

enum class Quit { ControlQ, Sigterm };

struct StreamDeckQuitTest : ::testing::TestWithParam<Quit> {
    TestHome home;
    RunningProgram program;
    VirtualDisplay display; // this run's display, never started here

    void SetUp() override { display.name = qEnvironmentVariable("DISPLAY"); }

    // The program's window of that title, once it shows.
    QString windowNamed(const QString& title) {
        QString found;
        waitFor([&] {
            found = display.visibleWindowsNamed("^" + QRegularExpression::escape(title) + "$").value(0);
            return !found.isEmpty();
        });
        return found;
    }
    QRect geometryOf(const QString& window) const {
        QRect rect;
        for (const QString& line : display.xdotool({"getwindowgeometry", "--shell", window})) {
            const QString value = line.section('=', 1);
            if (line.startsWith("X="))
                rect.moveLeft(value.toInt());
            else if (line.startsWith("Y="))
                rect.moveTop(value.toInt());
            else if (line.startsWith("WIDTH="))
                rect.setWidth(value.toInt());
            else if (line.startsWith("HEIGHT="))
                rect.setHeight(value.toInt());
        }
        return rect;
    }
    bool clickIn(const QString& window, const QPoint& inWindow) {
        return clickAt(geometryOf(window).topLeft() + inWindow);
    }
    // Clicks until the window of that title shows.
    QString clickUntilShown(const QString& window, const QPoint& inWindow, const QString& title) {
        for (int attempt = 0; attempt < 5; ++attempt) {
            clickIn(window, inWindow);
            QString shown;
            if (waitFor(
                    [&] {
                        shown = display.visibleWindowsNamed("^" + title + "$").value(0);
                        return !shown.isEmpty();
                    },
                    3000))
                return shown;
        }
        return {};
    }
    QVariantList customActions() const {
        return platform::PropertyList::readFile(
                   home.filePath(".local/share/Quintar/StreamDeck/velmoria-ombrel/Custom Actions.plist"))
            .toList();
    }
};

// Where a widget's centre is in its window.
QPoint centreInWindow(const QWidget* widget) {
    return widget->mapTo(widget->window(), widget->rect().center());
}

} // namespace

// Two actions made with "+": the first applied, the second only typed. The program's quit (Ctrl+Q in the
// action editor, or SIGTERM) ends it, and both are kept. Where the clicks go is learnt from a second,
// unseen copy of the same windows in this process, at the program's window size.
TEST_P(StreamDeckQuitTest, AnActionTypedAndNotAppliedIsKeptByTheQuit) {
    if (!runsOnOwnDisplay())
        return;
    const QString preferences = home.filePath(".config/com.quintarmedia.VelmoriaOmbrelPrefs.plist");
    QDir().mkpath(QFileInfo(preferences).path());
    ASSERT_TRUE(platform::PropertyList::writeFile(preferences, QVariantMap{{"startUpAction", "Do Nothing"}}));
    program.environment.insert("QT_QPA_PLATFORM", "xcb");
    program.environment.insert("DISPLAY", display.name);
    ASSERT_TRUE(program.start());

    // The Window menu's Stream Deck item, by the keys, from the menu's title.
    const QString application = windowNamed("Velmoria Ombrel");
    ASSERT_FALSE(application.isEmpty());
    AppDelegate delegate;
    ApplicationMenu menu(delegate);
    std::unique_ptr<QMenuBar> bar(menu.makeMenuBar(nullptr));
    bar->adjustSize();
    QAction* title = nullptr;
    int downs = 0;
    for (QAction* item : bar->actions()) {
        if (!item->menu() || !item->menu()->actions().contains(menu.action("showStreamDeckWindow")))
            continue;
        title = item;
        for (QAction* entry : item->menu()->actions()) {
            if (entry->isSeparator())
                continue;
            ++downs;
            if (entry == menu.action("showStreamDeckWindow"))
                break;
        }
    }
    ASSERT_NE(title, nullptr);
    QString editor;
    for (int attempt = 0; attempt < 5 && editor.isEmpty(); ++attempt) {
        ASSERT_TRUE(clickIn(application, bar->actionGeometry(title).center()));
        QTest::qWait(500);
        for (int i = 0; i < downs; ++i)
            display.xdotool({"key", "Down"});
        display.xdotool({"key", "Return"});
        waitFor([&] { return !(editor = display.visibleWindowsNamed("^Stream Deck$").value(0)).isEmpty(); },
                5000);
    }
    ASSERT_FALSE(editor.isEmpty()) << "the Stream Deck window";

    // The unseen copy, with the program's menu bar, at the size the program's window has.
    menu.installOnWindows();
    ASSERT_TRUE(QTRStreamDeckController::installOrUpdateStreamDeckDefaultActionPages());
    QTRStreamDeckController twin(nullptr);
    QTRStreamDeckWindowController* twinEditor = twin.windowController();
    QWidget* twinWindow = twinEditor->window();
    twinWindow->setAttribute(Qt::WA_DontShowOnScreen);
    twinWindow->show();
    ASSERT_TRUE(waitFor([&] { return geometryOf(editor).isValid(); }));
    twinWindow->resize(geometryOf(editor).size());
    QCoreApplication::processEvents();
    // Found by their names: the framework's own classes are not the program's to call.
    auto* table = twinWindow->findChild<QTableView*>("pagesTableView");
    ASSERT_TRUE(table && table->model() && table->model()->rowCount() > 0);
    QWidget* cell = table->indexWidget(table->model()->index(0, 2));
    ASSERT_NE(cell, nullptr);
    auto* editButton = cell->findChild<QAbstractButton*>("editButton");
    ASSERT_NE(editButton, nullptr);
    const QPoint edit = centreInWindow(editButton);
    QWidget* twinPopover = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->objectName() == "QTRStreamDeckActionEditingViewController")
            twinPopover = window;
    ASSERT_NE(twinPopover, nullptr);
    twinPopover->setAttribute(Qt::WA_DontShowOnScreen);
    QTest::mouseClick(editButton, Qt::LeftButton);
    QTest::qWait(400); // the pane's transition
    auto* plusButton = twinWindow->findChild<QPushButton*>("newActionButton");
    ASSERT_TRUE(plusButton && plusButton->isVisible());
    const QPoint plus = centreInWindow(plusButton);
    QTest::mouseClick(plusButton, Qt::LeftButton);
    QCoreApplication::processEvents();
    const QPoint apply = centreInWindow(twinPopover->findChild<QPushButton*>("applyButton"));
    const QPoint name = centreInWindow(twinPopover->findChild<QLineEdit*>("displayNameField"));

    ASSERT_TRUE(clickIn(editor, edit));
    const struct {
        const char* name;
        const char* selector;
    } typed[] = {{"Applied One", "playApplied"}, {"Typed Only", "playTyped"}};
    QString popover;
    for (const auto& action : typed) {
        SCOPED_TRACE(action.name);
        popover = clickUntilShown(editor, plus, "Edit Action");
        if (popover.isEmpty()) {
            // The page's pane was not up yet.
            ASSERT_TRUE(clickIn(editor, edit));
            popover = clickUntilShown(editor, plus, "Edit Action");
        }
        ASSERT_FALSE(popover.isEmpty()) << "the action editor";
        display.xdotool({"windowfocus", "--sync", popover});
        ASSERT_TRUE(clickIn(popover, name));
        display.xdotool({"type", "--delay", "20", action.name});
        display.xdotool({"key", "Tab"});
        display.xdotool({"type", "--delay", "20", action.selector});
        if (&action == &typed[0]) {
            ASSERT_TRUE(clickIn(popover, apply));
            ASSERT_TRUE(waitFor([&] { return customActions().size() == 1; })) << "applied";
            ASSERT_TRUE(waitFor([&] { return display.visibleWindowsNamed("^Edit Action$").isEmpty(); }));
        }
    }
    QTest::qWait(200);
    if (GetParam() == Quit::ControlQ) {
        ASSERT_TRUE(display.typeKeysUntil(popover, "ctrl+q", [&] { return program.hasExited(); }));
        EXPECT_EQ(program.waitForExit(), 0);
    } else {
        EXPECT_EQ(program.terminate(), 0);
    }
    QStringList kept;
    for (const QVariant& action : customActions())
        kept << action.toMap().value("displayName").toString() + "/" +
                    action.toMap().value("selectorName").toString();
    EXPECT_EQ(kept.join(", ").toStdString(), "Applied One/playApplied, Typed Only/playTyped");
}

INSTANTIATE_TEST_SUITE_P(StreamDeck, StreamDeckQuitTest, ::testing::Values(Quit::ControlQ, Quit::Sigterm),
                         [](const auto& info) {
                             return std::string(info.param == Quit::ControlQ ? "ControlQ" : "Sigterm");
                         });

// A question of the library is asked through the program's alerts (which a shutdown ends and tests script),
// and its console lines go through the program's log.
TEST(StreamDeckInTheProgram, TheLibrarysQuestionsAndLinesGoThroughTheProgramsOwn) {
    TestHome home;
    ASSERT_TRUE(QTRStreamDeckController::installOrUpdateStreamDeckDefaultActionPages());
    QTRStreamDeckController controller(nullptr);
    QTRStreamDeckWindowController* editor = controller.windowController();
    editor->window()->findChild<QTableView*>("pagesTableView")->selectRow(0);
    QStringList lines;
    platform::SystemLog::setHookForTesting([&](const QString& line) { lines << line; });
    // A box the library showed of its own would wait for a click: it is closed after a while.
    QTimer unanswered;
    QObject::connect(&unanswered, &QTimer::timeout, [] {
        if (QWidget* box = QApplication::activeModalWidget())
            box->close();
    });
    unanswered.start(3000);
    platform::ScriptedAlerts alerts({"Cancel"});
    editor->deleteSelectedPages();
    platform::SystemLog::setHookForTesting({});
    ASSERT_EQ(alerts.asked().size(), 1);
    EXPECT_EQ(alerts.asked()[0].messageText, "Warning !");
    EXPECT_TRUE(lines.contains("Deletion Cancelled")) << lines.join('\n').toStdString();
}
