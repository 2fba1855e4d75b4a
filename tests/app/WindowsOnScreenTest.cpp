// Every window of the program opened as an operator opens it (its menu item with the real pointer, its key)
// on screens of 1024 x 768, 1366 x 768 and 1920 x 1080 at one, one and a half and twice the scale: the
// window lies within the screen's available area, and every control of it can be seen whole, where it
// is or once the scroll area that holds it is scrolled to it. One run on a screen of its own per row; the
// suite runs a row per screen, and OMBREL_SCREEN_TABLE=full the whole table.
#include "MenuUnderPointer.h"
#include "RunningProgram.h"
#include "VirtualDevices.h"
#include "VirtualDisplay.h"
#include "common/AudioFixtures.h"
#include "common/TestHome.h"

#include "app/AppDelegate.h"
#include "app/ApplicationMenu.h"
#include "app/ConfiguredOutputsRegistry.h"
#include "app/MusicFolders.h"
#include "app/MusicFoldersWindowController.h"
#include "app/OutputMonitoringWindowController.h"
#include "app/PreferenceWindowController.h"
#include "app/PreferencesModel.h"
#include "app/QTRAlertUtilities.h"
#include "app/QuintarApplication.h"
#include "app/VelmoriaOmbrelDocumentController.h"
#include "audio/AUOutputController.h"
#include "audio/AudioDevicesController.h"
#include "clips/SoundClip.h"
#include "core/UserDefaults.h"
#include "midi/LearnMIDIViewController.h"
#include "midi/MIDIBinding.h"
#include "midi/MIDIBindingsWindowController.h"
#include "midi/MIDIPopover.h"
#include "platform/DocumentController.h"
#include "playlist/PlaylistDocument.h"
#include "playlist/PlaylistWindowController.h"
#include "playlist/RowTableView.h"
#include "preset/PresetDocument.h"
#include "preset/PresetInspectorAdapter.h"
#include "preset/PresetMatrix.h"
#include "preset/PresetWindowController.h"
#include "schedule/ScheduleInfo.h"
#include "schedule/ScheduleWindowController.h"
#include "streamdeck/QTRStreamDeckController.h"
#include "streamdeck/QTRStreamDeckWindowController.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

namespace {

struct Row {
    QSize screen;
    const char* scale;
};

// The table: every screen at every scale. The suite runs a row per screen; those rows are the screens at
// the scale where each is tightest for the windows that open on it.
const QList<Row> kTable = {{{1024, 768}, "1"},  {{1024, 768}, "1.5"},  {{1024, 768}, "2"},
                           {{1366, 768}, "1"},  {{1366, 768}, "1.5"},  {{1366, 768}, "2"},
                           {{1920, 1080}, "1"}, {{1920, 1080}, "1.5"}, {{1920, 1080}, "2"}};

QList<Row> rowsToRun() {
    if (qEnvironmentVariable("OMBREL_SCREEN_TABLE") == QLatin1String("full"))
        return kTable;
    return {{{1024, 768}, "1.5"}, {{1366, 768}, "2"}, {{1920, 1080}, "2"}};
}

std::string rowName(const Row& row);
void PrintTo(const Row& row, std::ostream* out) {
    *out << rowName(row);
}
std::string rowName(const Row& row) {
    return QStringLiteral("%1x%2_at_%3")
        .arg(row.screen.width())
        .arg(row.screen.height())
        .arg(QString::fromLatin1(row.scale).replace('.', '_'))
        .toStdString();
}

// A control an operator works: what takes a click, a key or a drag.
bool isControl(const QWidget* widget) {
    return qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QComboBox*>(widget) ||
           qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QAbstractSlider*>(widget) ||
           qobject_cast<const QAbstractSpinBox*>(widget) || qobject_cast<const QTabBar*>(widget) ||
           qobject_cast<const QAbstractItemView*>(widget) || widget->focusPolicy() != Qt::NoFocus;
}

// The least of a control that must show for it to be worked: all of it; of a view that scrolls its own
// contents (a table, a list) a part of this size; of one larger than a scroll area that holds it, all of
// that area's view.
QSize leastShown(const QWidget* control) {
    QSize least = control->size();
    if (qobject_cast<const QAbstractScrollArea*>(control))
        least = least.boundedTo(QSize(60, 40));
    for (const QWidget* up = control->parentWidget(); up; up = up->isWindow() ? nullptr : up->parentWidget())
        if (auto* scroll = qobject_cast<const QScrollArea*>(up); scroll && scroll->widget())
            least = least.boundedTo(scroll->viewport()->size());
    return least;
}

// The window's rectangle in the display's pixels, as the X server of this process holds it.
QRect pixelFrame(const QWidget* window) {
    VirtualDisplay own;
    own.name = qEnvironmentVariable("DISPLAY");
    return own.geometryOf(QString::number(window->winId()));
}

// Every scroll area that holds the widget scrolled to show all of it (a line edit's own scrolling shows its
// cursor alone), from the innermost out.
void scrollIntoView(QWidget* widget) {
    for (QWidget* up = widget->parentWidget(); up; up = up->isWindow() ? nullptr : up->parentWidget())
        if (auto* scroll = qobject_cast<QScrollArea*>(up);
            scroll && scroll->widget() && scroll->widget()->isAncestorOf(widget)) {
            const QRect rect(widget->mapTo(scroll->widget(), QPoint(0, 0)), widget->size());
            // From its centre, a margin past each edge (the scroll area's own end is inclusive).
            const QSize half = (rect.size() / 2 + QSize(1, 1)).boundedTo(scroll->viewport()->size() / 2);
            scroll->ensureVisible(rect.center().x(), rect.center().y(), half.width(), half.height());
        }
    QCoreApplication::processEvents();
}

// What of the widget shows: its rectangle cut by every widget that holds it, the window's included.
QRect shownPart(const QWidget* widget) {
    QRect seen = widget->rect();
    for (const QWidget* up = widget->parentWidget(); up; up = up->isWindow() ? nullptr : up->parentWidget())
        seen &= QRect(widget->mapFrom(up, QPoint(0, 0)), up->size());
    return seen;
}

struct WindowReport {
    QString name;
    QSize pixels;
    bool onScreen = false;
    int controls = 0;
    QStringList unreachable;
};

// The window's frame within the screen's available area, and each of its controls brought into view by the
// scroll areas that hold it, then seen: within the window, on the screen, not cut off by what holds it.
WindowReport measure(const QString& name, QWidget* window, const QSize& screenPixels) {
    WindowReport report;
    report.name = name;
    QCoreApplication::processEvents();
    const QRect area = window->screen()->availableGeometry();
    const QRect pixels = pixelFrame(window);
    report.pixels = pixels.size();
    // Judged in the display's pixels: at a fractional scale a frame within the screen's area in points
    // can reach a pixel past it.
    report.onScreen =
        area.contains(window->frameGeometry()) && QRect(QPoint(0, 0), screenPixels).contains(pixels);
    for (QWidget* control : window->findChildren<QWidget*>()) {
        if (control->isWindow() || !control->isVisibleTo(window) || !isControl(control))
            continue;
        // A row's or a cell's own controls are the view's to scroll to.
        bool inView = false;
        for (QWidget* up = control->parentWidget(); up && up != window; up = up->parentWidget())
            if (qobject_cast<QAbstractScrollArea*>(up) && !qobject_cast<QScrollArea*>(up) &&
                !qobject_cast<QAbstractScrollArea*>(up)->verticalScrollBar()->isAncestorOf(control) &&
                !qobject_cast<QAbstractScrollArea*>(up)->horizontalScrollBar()->isAncestorOf(control))
                inView = true;
        if (inView)
            continue;
        ++report.controls;
        scrollIntoView(control);
        const QRect seen = shownPart(control);
        const QSize least = leastShown(control);
        const QRect global(control->mapToGlobal(seen.topLeft()), seen.size());
        if (seen.width() < least.width() || seen.height() < least.height() || !area.contains(global)) {
            QString id = control->objectName().isEmpty()
                             ? QString::fromLatin1(control->metaObject()->className())
                             : control->objectName();
            if (auto* button = qobject_cast<QAbstractButton*>(control); button && !button->text().isEmpty())
                id += " \"" + button->text() + "\"";
            report.unreachable << id;
        }
    }
    return report;
}

struct WindowsOnScreenTest : ::testing::TestWithParam<Row> {
    TestHome home;
    VirtualDevices virtualDevices{{{"Virtual:Desk", "Desk", 2, 4, 48000, 256, false}}, "Virtual:Desk"};
    std::unique_ptr<AudioDevicesController> devices = std::make_unique<AudioDevicesController>();
    std::unique_ptr<AppDelegate> delegate;
    std::unique_ptr<VelmoriaOmbrelDocumentController> documents;
    ConfiguredOutputsRegistry* registry = nullptr;
    std::unique_ptr<ApplicationMenu> menu;
    std::unique_ptr<OutputMonitoringWindowController> monitor;
    QList<WindowReport> reports;

    void SetUp() override {
        if (!runsHere())
            return;
        delegate = std::make_unique<AppDelegate>();
        documents = std::make_unique<VelmoriaOmbrelDocumentController>();
        auto outputs = std::make_unique<ConfiguredOutputsRegistry>(devices.get());
        registry = outputs.get();
        delegate->setConfiguredOutputs(std::move(outputs));
        registry->initializeOutputsFromPreferences();
        // As the program sets them up: the output monitor, MIDI and its learning, a schedule on the output.
        OutputMonitoringWindowController::Host monitorHost;
        monitorHost.configuredOutputs = [this] { return registry->configuredOutputs(); };
        monitor = std::make_unique<OutputMonitoringWindowController>(std::move(monitorHost));
        OutputMonitoringWindowController::setSharedController(monitor.get());
        delegate->setOutputMonitoringWindowController(monitor.get());
        delegate->awakeFromNib();
        PlaylistWindowController::setMIDILearner(
            [this](QWidget* view, const QRect& rect, const QString& target, const QString& item, int type) {
                delegate->learnNewMIDIMappingInView(view, rect, target, item, type);
            });
        for (const auto& output : registry->configuredOutputs()) {
            auto schedule = std::make_shared<ScheduleInfo>();
            schedule->setConfiguredOutputUniqueID(output->uniqueID());
            schedule->setConfiguredOutputName(output->name());
            schedule->setScheduleFile(home.filePath("Schedule.txt"));
            schedule->setActivated(true);
            delegate->schedulesInfos() << schedule;
        }
        menu = std::make_unique<ApplicationMenu>(*delegate, QuintarApplication::sharedApplication());
        menu->installOnWindows();
    }
    void TearDown() override {
        if (!runsHere())
            return;
        QApplication::closeAllWindows();
        if (platform::DocumentController* documents = AppDelegate::sharedDocumentController())
            for (platform::Document* document : documents->documents()) {
                document->updateChangeCount(platform::Document::ChangeType::Cleared);
                document->close();
            }
        menu.reset();
        PlaylistWindowController::setMIDILearner({});
        OutputMonitoringWindowController::setSharedController(nullptr);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    static bool runsHere() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

    void check(const QString& name, QWidget* window) {
        ASSERT_NE(window, nullptr) << name.toStdString();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window)) << name.toStdString();
        settle(window);
        WindowReport report = measure(name, window, GetParam().screen);
        if (const QString folder = qEnvironmentVariable("OMBREL_SCREEN_SHOTS"); !folder.isEmpty()) {
            const Row row = GetParam();
            QString file = QStringLiteral("%1/%2x%3-%4-%5.png")
                               .arg(folder)
                               .arg(row.screen.width())
                               .arg(row.screen.height())
                               .arg(QString::fromLatin1(row.scale))
                               .arg(name);
            window->screen()->grabWindow(0).save(file.replace(' ', '_').replace(',', ""));
        }
        const QRect pixels = pixelFrame(window);
        EXPECT_TRUE(report.onScreen) << name.toStdString() << ": " << pixels.x() << "," << pixels.y() << " "
                                     << pixels.width() << "x" << pixels.height() << " pixels on "
                                     << GetParam().screen.width() << "x" << GetParam().screen.height();
        EXPECT_TRUE(report.unreachable.isEmpty())
            << name.toStdString() << ": out of reach: " << report.unreachable.join(", ").toStdString();
        reports << report;
    }
    // The window brought to the front with the keyboard, as a click on it does.
    static bool activate(QWidget* window) {
        window->raise();
        window->activateWindow();
        return QTest::qWaitForWindowActive(window);
    }
    template <typename T>
    T* documentOfType() const {
        for (platform::Document* document : documents->documents())
            if (auto* found = qobject_cast<T*>(document))
                return found;
        return nullptr;
    }
    // A menu's item chosen with the pointer in the front window's menu bar.
    bool choose(QWidget* window, const QString& title, const QString& item) {
        MenuUnderPointer bar(window);
        if (!bar.bar)
            return false;
        return bar.choose(title, menu->action(item));
    }
    // Keys typed at the window as the operator types them.
    static void typeAt(QWidget* window, const QString& keys) {
        QProcess tool;
        tool.start("xdotool", {"windowfocus", "--sync", QString::number(window->winId()), "key",
                               "--clearmodifiers", keys});
        tool.waitForFinished(30000);
    }
    // The first item of the widget's context menu chosen with the pointer: the menu runs its own loop, in
    // which the click on its item is made.
    static void chooseFirstItemOfContextMenu(QWidget* widget) {
        auto* finder = new QTimer;
        QObject::connect(finder, &QTimer::timeout, finder, [finder] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu || menu->actions().isEmpty())
                return;
            finder->stop();
            finder->deleteLater();
            const QPoint at = MenuUnderPointer::pixels(
                menu, menu->mapToGlobal(menu->actionGeometry(menu->actions().first()).center()));
            QProcess::startDetached("xdotool", {"mousemove", QString::number(at.x()), QString::number(at.y()),
                                                "sleep", "0.2", "click", "1"});
        });
        finder->start(50);
        scrollIntoView(widget);
        const QPoint at = MenuUnderPointer::pixels(widget, widget->mapToGlobal(widget->rect().center()));
        QProcess::startDetached(
            "xdotool", {"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "3"});
    }
    // A click at the widget's centre with the real pointer when it is on the screen, else as a click.
    static void press(QAbstractButton* button) {
        const QRect global(button->mapToGlobal(QPoint(0, 0)), button->size());
        if (button->isVisible() && button->screen()->availableGeometry().contains(global.center()) &&
            button->visibleRegion().contains(button->rect().center()))
            clickAt(MenuUnderPointer::pixels(button, global.center()));
        else
            button->click();
    }
    // The window the finder gives, once it shows.
    static QWidget* waitForWindow(const std::function<QWidget*()>& find, int milliseconds = 10000) {
        QWidget* found = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                found = find();
                return found && found->isVisible();
            },
            milliseconds);
        return found && found->isVisible() ? found : nullptr;
    }
    // Until the window has its last size, here and at the X server (on a loaded machine a resize takes a
    // while to come back).
    static void settle(QWidget* window) {
        QRect last;
        int same = 0;
        (void)QTest::qWaitFor(
            [&] {
                QCoreApplication::processEvents();
                const QRect pixels = pixelFrame(window);
                const qreal ratio = window->devicePixelRatioF();
                const bool agree = qAbs(pixels.width() - window->width() * ratio) <= 1 &&
                                   qAbs(pixels.height() - window->height() * ratio) <= 1;
                same = agree && pixels == last ? same + 1 : 0;
                last = pixels;
                return same >= 2;
            },
            5000);
    }
    // A popup left open would take the next click.
    static void closePopups() {
        while (QWidget* popup = QApplication::activePopupWidget()) {
            popup->close();
            QCoreApplication::processEvents();
        }
    }
    static QList<QWidget*> visibleWindows() {
        QList<QWidget*> shown;
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->isVisible())
                shown << window;
        return shown;
    }
    // The window that an action shows: one that was not shown before it.
    static QWidget* newWindow(const QList<QWidget*>& before) {
        return waitForWindow([&]() -> QWidget* {
            for (QWidget* window : visibleWindows())
                if (!before.contains(window))
                    return window;
            return nullptr;
        });
    }
    static QWidget* visibleWindowOfClass(const char* className) {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->isVisible() && window->inherits(className))
                return window;
        return nullptr;
    }
    static QWidget* visibleWindowNamed(const QString& title) {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->isVisible() && window->windowTitle().remove("[*]") == title)
                return window;
        return nullptr;
    }

    SoundClipPtr toneClip(const QString& title) const {
        const QString path = home.filePath("Tone.wav");
        if (!QFile::exists(path))
            EXPECT_TRUE(
                audiofixtures::writeWav(path, 48000, 1, 48000, audiofixtures::sine(440, 48000, 0.2f)));
        auto clip = std::make_shared<SoundClip>();
        clip->setMediaFilePath(path);
        clip->setTitle(title);
        clip->setValidationStatus(SoundClip::Valid);
        clip->setMediaDurationInSeconds(1.0);
        clip->setVolume(1.0);
        clip->setIsComplete(true);
        return clip;
    }

    void printReports() const {
        const Row row = GetParam();
        for (const WindowReport& report : reports)
            std::printf("Window size on %dx%d at %sx: %-34s %4dx%-4d %s, %d controls%s%s\n",
                        row.screen.width(), row.screen.height(), row.scale, qPrintable(report.name),
                        report.pixels.width(), report.pixels.height(),
                        report.onScreen ? "on the screen" : "PAST THE SCREEN", report.controls,
                        report.unreachable.isEmpty() ? "" : ", out of reach: ",
                        qPrintable(report.unreachable.join(", ")));
    }
};

} // namespace

TEST_P(WindowsOnScreenTest, EveryWindowOpensWithinTheScreenWithItsControlsInReach) {
    const Row row = GetParam();
    if (!runsHere()) {
        QElapsedTimer timer;
        timer.start();
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        EXPECT_EQ(runTestOnOwnDisplay(QString::fromLatin1(test->test_suite_name()) + '.' + test->name(),
                                      row.screen,
                                      {QStringLiteral("QT_SCALE_FACTOR=") + row.scale,
                                       QStringLiteral("OMBREL_TEST_PROGRAM_APPLICATION=1")},
                                      true),
                  0)
            << "the run on " << rowName(row);
        std::printf("Windows on %dx%d at %sx: %.1f s\n", row.screen.width(), row.screen.height(), row.scale,
                    timer.elapsed() / 1000.0);
        return;
    }
    ASSERT_NE(QuintarApplication::sharedApplication(), nullptr) << "the program's application object";
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    std::printf("Screen %dx%d points at %sx\n", screen.width(), screen.height(), row.scale);

    // A playlist as the launch makes one; the rest from its menus.
    delegate->createNewPlaylistDocument();
    PlaylistDocument* playlistDocument = documentOfType<PlaylistDocument>();
    ASSERT_NE(playlistDocument, nullptr);
    for (int row = 0; row < 12; ++row)
        playlistDocument->insertSoundClip(toneClip(QStringLiteral("Clip %1").arg(row)), row);
    PlaylistWindowController* playlistController = playlistDocument->playlistWindowController();
    QWidget* playlistWindow = playlistController->window();
    ASSERT_TRUE(QTest::qWaitForWindowActive(playlistWindow));
    check("playlist", playlistWindow);
    // Its table shows a few rows, whatever else must scroll for them.
    {
        RowTableView* table = playlistController->playlistTableView();
        scrollIntoView(table);
        const int rows = shownPart(table->viewport()).height() / PlaylistWindowController::kRowHeight;
        EXPECT_GE(rows, PlaylistWindowController::kLeastRowsShown) << "rows of the playlist in view";
        reports.last().name += QStringLiteral(" (%1 rows in view)").arg(rows);
    }
    // The MIDI learn popover, from the Play button's context menu.
    {
        auto* play = playlistWindow->findChild<QAbstractButton*>("playbackSegment3");
        ASSERT_NE(play, nullptr);
        const QList<QWidget*> before = visibleWindows();
        chooseFirstItemOfContextMenu(play);
        QWidget* popover = newWindow(before);
        check("MIDI learn popover", popover);
        if (popover)
            popover->close();
    }

    // File > New Preset.
    ASSERT_TRUE(choose(playlistWindow, "File", "newPreset"));
    ASSERT_NE(waitForWindow([this]() -> QWidget* {
                  PresetDocument* document = documentOfType<PresetDocument>();
                  return document && !document->windowControllers().isEmpty()
                             ? document->windowControllers().first()->window()
                             : nullptr;
              }),
              nullptr);
    PresetDocument* preset = documentOfType<PresetDocument>();
    preset->setClip(toneClip("First"), 0, 0);
    auto* presetWindow = qobject_cast<PresetWindowController*>(preset->windowControllers().first());
    presetWindow->reloadInterface();
    check("preset", presetWindow->window());
    // Its clip inspector, from the button's context menu.
    {
        PresetMatrix* matrix = presetWindow->matrixAtIndex(0);
        QContextMenuEvent click(QContextMenuEvent::Mouse, PresetMatrix::cellRect(0).center(),
                                matrix->mapToGlobal(PresetMatrix::cellRect(0).center()));
        QCoreApplication::sendEvent(matrix, &click);
        presetWindow->contextualButtonsMenu()->hide();
        presetWindow->loadInInspectorPushed();
        auto* adapter = dynamic_cast<PresetInspectorAdapter*>(presetWindow->clipInspector());
        ASSERT_NE(adapter, nullptr);
        check("clip inspector", adapter->inspector());
        adapter->inspector()->close();
    }
    preset->updateChangeCount(platform::Document::ChangeType::Cleared);
    presetWindow->window()->close();

    // The Window menu.
    const struct {
        const char* item;
        const char* name;
    } windowItems[] = {{"showSchedule", "schedules"},
                       {"showMusicFolders", "music folders"},
                       {"showMIDIBindings", "MIDI bindings"},
                       {"showOutputMonitor", "output monitor"},
                       {"showStreamDeckWindow", "Stream Deck pages"}};
    QWidget* streamDeck = nullptr;
    for (const auto& item : windowItems) {
        SCOPED_TRACE(item.name);
        ASSERT_TRUE(activate(playlistWindow));
        const QList<QWidget*> before = visibleWindows();
        ASSERT_TRUE(choose(playlistWindow, "Window", item.item));
        QWidget* shown = newWindow(before);
        check(item.name, shown);
        if (QString::fromLatin1(item.item) == QLatin1String("showStreamDeckWindow"))
            streamDeck = shown;
        else if (shown)
            shown->close();
    }
    ASSERT_NE(streamDeck, nullptr);

    // The Stream Deck page editor: the largest page edited from its row's Edit button, with its action
    // editor from "+", then the model chooser of a new page.
    {
        QWidget* editor = streamDeck;
        auto* pages = editor->findChild<QTableView*>("pagesTableView");
        ASSERT_NE(pages, nullptr);
        QAbstractButton* edit = nullptr;
        for (int index = 0; index < pages->model()->rowCount() && !edit; ++index)
            for (int column = 0; column < pages->model()->columnCount(); ++column)
                if (pages->model()->index(index, column).data().toString() == QLatin1String("XL")) {
                    pages->scrollTo(pages->model()->index(index, column));
                    for (int cell = 0; cell < pages->model()->columnCount() && !edit; ++cell)
                        if (QWidget* view = pages->indexWidget(pages->model()->index(index, cell)))
                            edit = view->findChild<QAbstractButton*>("editButton");
                }
        ASSERT_NE(edit, nullptr) << "the XL page's Edit button";
        press(edit);
        auto* ok = editor->findChild<QAbstractButton*>("okButton");
        ASSERT_TRUE(ok && QTest::qWaitFor([&] { return ok->isVisible(); }, 5000));
        check("Stream Deck page editor", editor);
        const QList<QWidget*> before = visibleWindows();
        press(editor->findChild<QAbstractButton*>("newActionButton"));
        QWidget* actionEditor = newWindow(before);
        check("Stream Deck action editor", actionEditor);
        if (actionEditor)
            actionEditor->close();
        press(ok);
        press(editor->findChild<QAbstractButton*>("createNewPage"));
        QWidget* chooser =
            waitForWindow([editor] { return editor->findChild<QWidget*>("deviceSelectionPopover"); });
        check("Stream Deck model chooser", chooser);
        closePopups();
        editor->close();
    }

    // Preferences by its key, each pane from its toolbar.
    {
        closePopups();
        ASSERT_TRUE(activate(playlistWindow));
        typeAt(playlistWindow, "ctrl+comma");
        PreferenceWindowController* preferences = delegate->preferenceWindowController();
        QWidget* window = waitForWindow([&] { return preferences->window(); });
        ASSERT_NE(window, nullptr);
        // Laid out with its menu bar before its toolbar is clicked.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        QTest::qWait(200);
        for (const PreferencesModel::Pane& pane : PreferencesModel::panes()) {
            SCOPED_TRACE(pane.identifier.toStdString());
            QToolBar* bar = window->findChild<QToolBar*>();
            QWidget* button = bar ? bar->widgetForAction(preferences->toolbarItem(pane.tag)) : nullptr;
            if (auto* tool = qobject_cast<QAbstractButton*>(button))
                press(tool);
            else
                preferences->toolbarItem(pane.tag)->trigger();
            (void)QTest::qWaitFor([&] { return preferences->currentPaneTag() == pane.tag; }, 5000);
            check("preferences, " + pane.identifier, window);
            if (pane.tag != 3)
                continue;
            // The output's multiband compressor, from the Outputs pane.
            auto* outputs = window->findChild<QAbstractItemView*>("soundClipOutputTableView");
            ASSERT_NE(outputs, nullptr);
            outputs->setCurrentIndex(outputs->model()->index(0, 0));
            auto* effects = window->findChild<QAbstractButton*>("effectsButton");
            ASSERT_TRUE(effects && effects->isEnabled());
            const QList<QWidget*> before = visibleWindows();
            press(effects);
            QWidget* compressor = newWindow(before);
            check("multiband compressor", compressor);
            if (auto* sheet = qobject_cast<QDialog*>(compressor))
                sheet->done(0);
        }
        window->close();
    }

    // About and Contact Support from the application's menu; Full Disk Access as the launch shows it.
    {
        ASSERT_TRUE(activate(playlistWindow));
        ASSERT_TRUE(choose(playlistWindow, "Velmoria Ombrel", "about"));
        QWidget* about = waitForWindow([] { return visibleWindowNamed("About Velmoria Ombrel"); });
        check("about", about);
        if (about)
            about->close();
        ASSERT_TRUE(activate(playlistWindow));
        ASSERT_TRUE(choose(playlistWindow, "Velmoria Ombrel", "contactSupport"));
        QWidget* support = waitForWindow([] {
            return QApplication::activeWindow() != nullptr &&
                           QApplication::activeWindow()->windowTitle().contains("Support")
                       ? QApplication::activeWindow()
                       : nullptr;
        });
        check("support assistant", support);
        if (support)
            support->close();
        QuintarApplication::sharedApplication()->showFullDiskAccessDialog();
        QWidget* access = waitForWindow([] { return QApplication::activeWindow(); });
        check("Full Disk Access", access);
        if (access)
            access->close();
    }

    // An alert whose text is long.
    {
        QString reasons;
        for (int line = 0; line < 80; ++line)
            reasons +=
                QStringLiteral(
                    "The clip \"/home/station/Music/Archive/%1/A long file name.wav\" cannot be read.\n")
                    .arg(line);
        QPointer<QMessageBox> box;
        QTimer::singleShot(0, [&] {
            auto* shown = qobject_cast<QMessageBox*>(
                waitForWindow([] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); }));
            box = shown;
            check("alert with a long text", shown);
            if (shown)
                shown->done(0);
        });
        QTRAlertUtilities::runWarningAlertPanel("Some clips cannot be read", reasons, {"OK"});
    }

    printReports();
}

INSTANTIATE_TEST_SUITE_P(Screens, WindowsOnScreenTest, ::testing::ValuesIn(rowsToRun()),
                         [](const ::testing::TestParamInfo<Row>& info) { return rowName(info.param); });

namespace {
struct ProgramWindowsOnScreenTest : ::testing::TestWithParam<Row> {
    TestHome home;
};
} // namespace

// The program itself, its windows opened from its menus by the keys (Alt and the arrows, as on any desktop)
// and Preferences by its own key: each window's frame, as the X server holds it, within the screen.
TEST_P(ProgramWindowsOnScreenTest, ItsWindowsOpenWithinTheScreen) {
    const Row row = GetParam();
    VirtualDisplay display;
    display.least = row.screen;
    display.exactSize = true;
    ASSERT_TRUE(display.start());
    RunningProgram program;
    program.useDisplay(display);
    program.environment.insert("QT_SCALE_FACTOR", row.scale);
    ASSERT_TRUE(program.start());
    const auto shown = [&](const QString& title) {
        QString window;
        program.waitWhileRunning(
            [&] { return !(window = display.visibleWindowsNamed("^" + title + "$").value(0)).isEmpty(); },
            20000);
        return window;
    };
    const QString playlist = shown("Untitled Playlist");
    ASSERT_FALSE(playlist.isEmpty()) << program.endState().toStdString();

    // Where each item is in the program's menus.
    AppDelegate delegate;
    ApplicationMenu menu(delegate, QuintarApplication::sharedApplication());
    std::unique_ptr<QMenuBar> bar(menu.makeMenuBar(nullptr));
    const auto keysTo = [&](const QString& item) {
        QStringList keys{"alt"};
        const QList<QAction*> titles = bar->actions();
        for (int index = 0; index < titles.size(); ++index) {
            QMenu* opened = titles[index]->menu();
            if (!opened || !opened->actions().contains(menu.action(item)))
                continue;
            for (int right = 0; right < index; ++right)
                keys << "Right";
            keys << "Down";
            for (QAction* entry : opened->actions()) {
                if (entry == menu.action(item))
                    break;
                if (!entry->isSeparator())
                    keys << "Down";
            }
            keys << "Return";
        }
        return keys;
    };
    const struct {
        const char* item;
        const char* title;
    } opened[] = {{"showSchedule", "Schedules"},           {"showMusicFolders", "Music Folders"},
                  {"showMIDIBindings", "MIDI Bindings"},   {"showOutputMonitor", "Output Monitoring"},
                  {"showStreamDeckWindow", "Stream Deck"}, {"preferences", "Preferences"},
                  {"about", "About Velmoria Ombrel"}};
    const QRect screen(QPoint(0, 0), row.screen);
    QRect frame = display.geometryOf(playlist);
    EXPECT_TRUE(screen.contains(frame)) << "the playlist window";
    std::printf("The program on %dx%d at %sx: %-22s %4dx%d\n", row.screen.width(), row.screen.height(),
                row.scale, "playlist", frame.width(), frame.height());
    for (const auto& item : opened) {
        SCOPED_TRACE(item.title);
        QString window;
        // Keys typed again should the first ones come before the window takes them.
        for (int attempt = 0; attempt < 3 && window.isEmpty(); ++attempt) {
            display.xdotool({"windowfocus", "--sync", playlist});
            const QString name = QString::fromLatin1(item.item);
            if (name == QLatin1String("preferences"))
                display.xdotool({"key", "--clearmodifiers", "ctrl+comma"});
            else
                // This process has no application object of the program's, whose menu comes first with
                // About at its top.
                for (const QString& key : name == QLatin1String("about")
                                              ? QStringList{"alt", "Down", "Return"}
                                              : keysTo(item.item))
                    display.xdotool({"key", "--clearmodifiers", key, "sleep", "0.1"});
            waitFor(
                [&] {
                    return !(window = display.visibleWindowsNamed("^" + QString::fromLatin1(item.title) + "$")
                                          .value(0))
                                .isEmpty();
                },
                5000);
        }
        ASSERT_FALSE(window.isEmpty()) << "the window opened from its menu";
        QTest::qWait(300); // its last layout
        frame = display.geometryOf(window);
        EXPECT_TRUE(screen.contains(frame))
            << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height() << " pixels";
        std::printf("The program on %dx%d at %sx: %-22s %4dx%d\n", row.screen.width(), row.screen.height(),
                    row.scale, item.title, frame.width(), frame.height());
    }
    EXPECT_EQ(program.terminate(), 0);
}

INSTANTIATE_TEST_SUITE_P(Screens, ProgramWindowsOnScreenTest,
                         ::testing::Values(Row{{1024, 768}, "1.5"}, Row{{1366, 768}, "2"}),
                         [](const ::testing::TestParamInfo<Row>& info) { return rowName(info.param); });
