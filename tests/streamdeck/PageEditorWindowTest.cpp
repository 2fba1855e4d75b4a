#include "PageEditorTestSupport.h"
#include "VirtualDisplay.h"

#include "platform/DragScroller.h"
#include "platform/PendingEdits.h"
#include "platform/ScriptedAlerts.h"
#include "streamdeck/QTRStreamDeckActionsArrayController.h"
#include "streamdeck/QTRStreamDeckCustomTableView.h"
#include "streamdeck/QTRStreamDeckDeviceButtonView.h"
#include "streamdeck/QTRStreamDeckDeviceEditingView.h"
#include "streamdeck/QTRStreamDeckDeviceEditingViewController.h"
#include "streamdeck/QTRStreamDeckDeviceView.h"
#include "streamdeck/QTRStreamDeckDeviceViewController.h"
#include "streamdeck/QTRStreamDeckNotifications.h"
#include "streamdeck/QTRStreamDeckPageEditingViewController.h"
#include "streamdeck/QTRStreamDeckUserDefaults.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QElapsedTimer>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUndoStack>

#include <algorithm>

using namespace streamdecktest;

namespace {

class PageEditorWindowTest : public PageEditorFixture {
protected:
    // Full pages of the largest models and of the smallest: a key for each of the model's keys.
    void writeLargestPages() {
        for (const auto& [type, name] :
             {std::pair{QTRStreamDeckDevice::XL, "Big"}, std::pair{QTRStreamDeckDevice::Studio, "Playlist"},
              std::pair{QTRStreamDeckDevice::Mini, "Small"}})
            writePageFile(
                type, name,
                QVariantList(QTRStreamDeckDevice::numberOfKeysOnDeviceType(type), actionDictionary("play")));
    }
    // No controller, no page files in the folder, and the settings of the keypad M1 as given.
    void startAfresh(const QString& folder, const QVariant& keypadSettings) {
        if (controller)
            controller->close();
        controller.reset();
        pump();
        for (const QString& file : QDir(folder).entryList({"*.plist"}))
            QFile::remove(folder + "/" + file);
        QTRStreamDeckUserDefaults::setValue("M1_Settings", keypadSettings);
    }
    // The page of that name in the editing pane, which has had a moment to come in.
    bool editPageNamed(const QString& name) {
        for (int row = 0; row < pages->rowCount(); ++row)
            if (pages->pageAtRow(row)->displayName() == name)
                editor->editPage(pages->pageAtRow(row));
        const bool opened = QTest::qWaitFor([&] { return editor->pageBeingEdited() != nullptr; }, 10000);
        QTest::qWait(300);
        return opened;
    }
};

// Runs xdotool to its end while this program goes on handling events (a drag runs its own loop).
bool xdotool(const QStringList& arguments) {
    QProcess tool;
    tool.start("xdotool", arguments);
    return tool.waitForStarted(30000) &&
           QTest::qWaitFor([&] { return tool.state() == QProcess::NotRunning; }, 120000);
}

QStringList mouseTo(const QPoint& point) {
    return {"mousemove", "--sync", QString::number(point.x()), QString::number(point.y()), "sleep", "0.3"};
}

// Pressed at the start, moved there in steps as a hand does, let go at the end.
QStringList drag(const QPoint& start, const QPoint& end) {
    QStringList gesture = mouseTo(start) + QStringList{"mousedown", "1", "sleep", "0.3"};
    for (const QPoint& step : {start + QPoint(0, 3), start + QPoint(0, 12), (start + end) / 2, end, end})
        gesture += mouseTo(step);
    return gesture + QStringList{"mouseup", "1"};
}

QStringList clickAt(QWidget* widget) {
    return mouseTo(widget->mapToGlobal(widget->rect().center())) + QStringList{"click", "1"};
}

TEST_F(PageEditorWindowTest, TableSortsByOrderModelAndNameAndFiltersByModel) {
    page(QTRStreamDeckDevice::Neo, "zeta", 1);
    page(QTRStreamDeckDevice::Classic, "beta", 1);
    page(QTRStreamDeckDevice::Classic, "Alpha", 1);
    page(QTRStreamDeckDevice::Studio, "last", 2);
    page(QTRStreamDeckDevice::Neo, "first", 0);
    makeController();
    EXPECT_EQ(shownNames(), QStringList({"first", "Alpha", "beta", "zeta", "last"}));

    // The model pop-up's tag is the filter; 0 shows all again.
    auto* popUp = editor->window()->findChild<QComboBox*>("deviceTypePopUpButton");
    ASSERT_NE(popUp, nullptr);
    popUp->setCurrentIndex(popUp->findData(QTRStreamDeckDevice::Neo));
    EXPECT_EQ(shownNames(), QStringList({"first", "zeta"}));
    popUp->setCurrentIndex(popUp->findData(0));
    EXPECT_EQ(shownNames().size(), 5);

    // Renaming in place renames the file; a name that is no file name is refused with a reason.
    QStringList refusals;
    QObject::connect(pages, &QTRStreamDeckPagesArrayController::renameFailed,
                     [&](const QString& reason) { refusals.append(reason); });
    const auto renamed = pages->pageAtRow(0);
    const QString oldPath = renamed->filePath();
    ASSERT_TRUE(pages->setData(pages->index(0, QTRStreamDeckPagesArrayController::NameColumn), "Opening"));
    EXPECT_EQ(renamed->displayName(), "Opening");
    EXPECT_FALSE(QFile::exists(oldPath));
    EXPECT_TRUE(QFile::exists(renamed->filePath()));
    {
        platform::ScriptedAlerts alerts;
        EXPECT_FALSE(pages->setData(pages->index(pages->rowOfPage(renamed), 0), "a/b"));
        EXPECT_EQ(alerts.asked().size(), 1) << "the window tells the user why";
    }
    EXPECT_EQ(refusals.size(), 1);
    EXPECT_EQ(renamed->displayName(), "Opening");
}

// A page's name typed into its cell with real keys and not ended is taken with the other pending edits,
// as a save, a close and a quit take them: the page and its file get the name.
TEST_F(PageEditorWindowTest, APageNameTypedInItsCellIsTakenWithThePendingEdits) {
    if (!runsOnOwnDisplay())
        return;
    page(QTRStreamDeckDevice::Classic, "beta", 1);
    makeController();
    editor->showWindow();
    editor->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor->window()));
    auto* table = editor->pagesTableView();
    table->setCurrentIndex(pages->index(0, QTRStreamDeckPagesArrayController::NameColumn));
    table->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return table->hasFocus(); }));
    QProcess typing;
    typing.start("xdotool", {"key", "F2"});
    ASSERT_TRUE(typing.waitForFinished(30000));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return qobject_cast<QLineEdit*>(QApplication::focusWidget()) &&
               table->viewport()->isAncestorOf(QApplication::focusWidget());
    })) << "the name's editor is open";
    auto* field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    typing.start("xdotool", {"key", "ctrl+a", "type", "Opening"});
    ASSERT_TRUE(typing.waitForFinished(30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->text() == "Opening"; }));
    const auto renamed = pages->pageAtRow(0);
    ASSERT_EQ(renamed->displayName(), "beta");

    platform::PendingEdits::commit();
    EXPECT_EQ(renamed->displayName(), "Opening");
    EXPECT_TRUE(QFile::exists(renamed->filePath()));
    EXPECT_TRUE(renamed->filePath().endsWith("Opening.plist")) << renamed->filePath().toStdString();
}

TEST_F(PageEditorWindowTest, DraggingARowRenumbersEveryPageAndWritesTheFiles) {
    QStringList paths;
    for (int n = 0; n < 5; ++n)
        paths.append(page(QTRStreamDeckDevice::Classic, QStringLiteral("p%1").arg(n), uint(n)));
    makeController();

    // Only single rows are dragged.
    EXPECT_EQ(pages->mimeData({pages->index(0, 0), pages->index(1, 0)}), nullptr);
    std::unique_ptr<QMimeData> data(pages->mimeData({pages->index(0, 0)}));
    ASSERT_NE(data, nullptr);
    // Onto a row is refused; between the rows at positions 3 and 4 is taken.
    EXPECT_FALSE(pages->canDropMimeData(data.get(), Qt::MoveAction, -1, -1, pages->index(2, 0)));
    ASSERT_TRUE(pages->dropMimeData(data.get(), Qt::MoveAction, 4, 0, QModelIndex()));
    EXPECT_EQ(shownNames(), QStringList({"p1", "p2", "p3", "p0", "p4"}));
    EXPECT_EQ(controller->pages()->size(), 5);
    for (int position = 0; position < 5; ++position) {
        const auto shown = pages->pageAtRow(position);
        EXPECT_EQ(shown->sortOrder(), uint(position));
        EXPECT_EQ(platform::PropertyList::readFile(shown->filePath()).toMap().value("sortOrder").toInt(),
                  position);
    }

    // A copy is a new page with its own file; deleting the original leaves the copy, also after a launch.
    data.reset(pages->mimeData({pages->index(0, 0)}));
    ASSERT_TRUE(pages->dropMimeData(data.get(), Qt::CopyAction, 5, 0, QModelIndex()));
    EXPECT_EQ(shownNames(), QStringList({"p1", "p2", "p3", "p0", "p4", "p1 copy 1"}));
    const auto copy = pages->pageAtRow(5);
    EXPECT_NE(copy->filePath(), pages->pageAtRow(0)->filePath());
    EXPECT_EQ(QFileInfo(copy->filePath()).fileName(), "p1 copy 1.plist");
    EXPECT_EQ(copy->actionAtIndex(0)->selectorName(), "play");
    {
        platform::ScriptedAlerts alerts({"Delete"});
        selectRows({0});
        editor->deleteSelectedPages();
    }
    EXPECT_TRUE(QFile::exists(copy->filePath()));
    controller->close();
    makeController();
    EXPECT_EQ(shownNames(), QStringList({"p2", "p3", "p0", "p4", "p1 copy 1"}));
}

// A real drag with the mouse, let go on the one-pixel grid line between two rows: the row lands where the
// drop indicator shows it, not at the end. The offscreen platform does no drags, so the test runs again
// on a display of its own, where the mouse is moved by xdotool.
TEST_F(PageEditorWindowTest, ARowLetGoOnTheGridLineGoesBetweenThoseRows) {
    if (!runsOnOwnDisplay())
        return;
    for (int n = 0; n < 6; ++n)
        page(QTRStreamDeckDevice::Classic, QStringLiteral("p%1").arg(n), uint(n));
    makeController();
    editor->showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor->window()));
    auto* table = editor->pagesTableView();
    QWidget* viewport = table->viewport();
    const QRect fourth = table->visualRect(pages->index(3, 0));
    const QPoint line(fourth.center().x(), table->rowViewportPosition(4) - 1);
    ASSERT_EQ(table->indexAt(line).row(), 3) << "the line is the foot of the row above";
    ASSERT_FALSE(fourth.contains(line)) << "but not inside its cell";

    const QPoint start = viewport->mapToGlobal(table->visualRect(pages->index(0, 0)).center());
    ASSERT_TRUE(xdotool(drag(start, viewport->mapToGlobal(line))));
    const QStringList expected{"p1", "p2", "p3", "p0", "p4", "p5"};
    QTest::qWaitFor([&] { return shownNames() == expected; }, 10000);
    EXPECT_EQ(shownNames(), expected);
}

TEST_F(PageEditorWindowTest, ContextualCommandsWorkOnTheClickedPageUnlessItIsSelected) {
    for (const char* name : {"a", "b", "c", "d"})
        page(QTRStreamDeckDevice::Classic, name);
    makeController();
    selectRows({0, 1});

    editor->setClickedRow(1);
    EXPECT_FALSE(editor->validateMenuItem("edit")) << "the clicked row is part of a selection of two";
    EXPECT_TRUE(editor->validateMenuItem("duplicate"));
    EXPECT_FALSE(editor->validateMenuItem("other"));
    editor->setClickedRow(-1);
    EXPECT_FALSE(editor->validateMenuItem("delete"));
    EXPECT_TRUE(editor->validateMenuItem("new"));

    // Cancelled: nothing goes, the console says so.
    editor->setClickedRow(3);
    {
        platform::ScriptedAlerts alerts({"Cancel"});
        editor->deletePageContextualAction();
        ASSERT_EQ(alerts.asked().size(), 1);
        EXPECT_EQ(alerts.asked()[0].messageText, "Warning !");
        EXPECT_EQ(alerts.asked()[0].buttonTitles, QStringList({"Cancel", "Delete"}));
    }
    EXPECT_TRUE(log.contains("Deletion Cancelled"));
    EXPECT_EQ(shownNames().size(), 4);

    // The unselected clicked row alone goes, file and all.
    const QString clickedPath = pages->pageAtRow(3)->filePath();
    {
        platform::ScriptedAlerts alerts({"Delete"});
        editor->deletePageContextualAction();
    }
    EXPECT_EQ(shownNames(), QStringList({"a", "b", "c"}));
    EXPECT_FALSE(QFile::exists(clickedPath));

    // Duplicating a selected row copies the whole selection.
    editor->setClickedRow(0);
    editor->duplicatePageContextualAction();
    EXPECT_EQ(shownNames(), QStringList({"a", "a copy 1", "b", "b copy 1", "c"}));
    EXPECT_TRUE(QFile::exists(pages->pageAtRow(1)->filePath()));
}

TEST_F(PageEditorWindowTest, ModelChooserMakesAnUntitledPageAndEditsItUntilOk) {
    page(QTRStreamDeckDevice::Studio, "Untitled");
    makeController();
    editor->createNewPage();
    auto* studio = editor->deviceSelectionPopover()->findChild<QPushButton*>("createNewStudioPageButton");
    ASSERT_NE(studio, nullptr);
    studio->click();

    const auto made = editor->pageBeingEdited();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->displayName(), "Untitled 1");
    EXPECT_EQ(made->deviceType(), QTRStreamDeckDevice::Studio);
    EXPECT_EQ(QFileInfo(made->filePath()).dir().dirName(), "Studio");
    EXPECT_TRUE(QFile::exists(made->filePath()));
    EXPECT_FALSE(editor->deviceSelectionPopover()->isVisible());
    EXPECT_GE(pages->rowOfPage(made), 0);
    EXPECT_EQ(editor->pageEditingViewController()->editedPage(), made);

    // While it is edited, other edits and every menu item are refused.
    editor->editPage(pages->pageAtRow(pages->rowOfPage(made) == 0 ? 1 : 0));
    EXPECT_EQ(editor->pageBeingEdited(), made);
    editor->setClickedRow(0);
    EXPECT_FALSE(editor->validateMenuItem("new"));

    editor->pageEditingViewController()->view()->findChild<QPushButton*>("okButton")->click();
    EXPECT_EQ(editor->pageBeingEdited(), nullptr);
    EXPECT_EQ(editor->pageEditingViewController()->editedPage(), nullptr);
}

TEST_F(PageEditorWindowTest, DevicePicturesFillTwoColumnsAndCloseUpOnUnplug) {
    QList<platform::HidDeviceInfo> present;
    for (int n = 0; n < 5; ++n)
        present.append(
            deviceInfo(QStringLiteral("/dev/hidraw%1").arg(n), 0x60, QStringLiteral("S%1").arg(n)));
    makeController(present);
    editor->showWindow();
    const auto positions = [this] {
        QList<QPoint> at;
        for (auto* picture : editor->deviceViewControllers())
            at.append(picture->view()->pos());
        return at;
    };
    EXPECT_EQ(positions(), QList<QPoint>({{20, 20}, {360, 20}, {20, 220}, {360, 220}, {20, 420}}));
    const auto third = editor->deviceViewControllers()[2]->device();
    watcher->unplug("/dev/hidraw1");
    pump();
    EXPECT_EQ(positions(), QList<QPoint>({{20, 20}, {360, 20}, {20, 220}, {360, 220}}));
    EXPECT_EQ(editor->deviceViewControllers()[1]->device(), third);
}

TEST_F(PageEditorWindowTest, PageDroppedOnAKeypadOfItsModelPutsItInUseUndoably) {
    page(QTRStreamDeckDevice::Mini, "mini");
    page(QTRStreamDeckDevice::XL, "xl");
    makeController({deviceInfo("/dev/hidraw1", 0x6C, "XL1")});
    auto* picture = editor->deviceViewControllers().value(0);
    ASSERT_NE(picture, nullptr);
    const auto device = picture->device();
    ASSERT_EQ(device->actionPage(), nullptr);

    const auto dataFor = [this](const QString& name) {
        for (int row = 0; row < pages->rowCount(); ++row)
            if (pages->pageAtRow(row)->displayName() == name)
                return std::unique_ptr<QMimeData>(pages->mimeData({pages->index(row, 0)}));
        return std::unique_ptr<QMimeData>();
    };
    auto mini = dataFor("mini");
    EXPECT_FALSE(picture->view()->dragEnteredWithData(mini.get()));
    EXPECT_FALSE(picture->view()->isSelected());
    EXPECT_FALSE(picture->view()->performDropWithData(mini.get()));
    EXPECT_EQ(device->actionPage(), nullptr);

    auto xl = dataFor("xl");
    EXPECT_TRUE(picture->view()->dragEnteredWithData(xl.get()));
    EXPECT_TRUE(picture->view()->isSelected());
    ASSERT_TRUE(picture->view()->performDropWithData(xl.get()));
    EXPECT_FALSE(picture->view()->isSelected());
    ASSERT_NE(device->actionPage(), nullptr);
    EXPECT_EQ(device->actionPage()->displayName(), "xl");
    EXPECT_TRUE(device->shouldUseDevice());
    EXPECT_TRUE(device->isCaptured());
    // The controller's list now holds the object the device shows.
    EXPECT_GE(controller->pages()->indexOf(device->actionPage()), 0);
    EXPECT_EQ(editor->undoManager()->undoText(), "Set Action Page");

    editor->undoManager()->undo();
    EXPECT_EQ(device->actionPage(), nullptr);
    EXPECT_FALSE(device->shouldUseDevice());
    EXPECT_FALSE(device->isCaptured());
    device->flushUploads();
}

TEST_F(PageEditorWindowTest, DevicePictureSwitchesUseAndHoldTheKeypadAndKeepThemPerKeypad) {
    makeController({deviceInfo("/dev/hidraw1", 0x60, "C1"), deviceInfo("/dev/hidraw2", 0x60, "C2")});
    editor->window()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor->window()));
    auto* first = editor->deviceViewControllers().value(0);
    auto* second = editor->deviceViewControllers().value(1);
    ASSERT_TRUE(first && second);
    auto* use = first->useDeviceCheckBox();
    auto* hold = first->holdOnToDeviceCheckBox();
    ASSERT_TRUE(use->isVisible() && hold->isVisible());
    EXPECT_FALSE(use->isChecked());
    EXPECT_FALSE(hold->isEnabled()) << "holding means nothing for a keypad not in use";

    QTest::mouseClick(use, Qt::LeftButton, {}, QPoint(8, use->height() / 2));
    EXPECT_TRUE(first->device()->shouldUseDevice());
    EXPECT_TRUE(first->device()->isCaptured());
    ASSERT_TRUE(hold->isEnabled());
    QTest::mouseClick(hold, Qt::LeftButton, {}, QPoint(8, hold->height() / 2));
    EXPECT_TRUE(first->device()->shouldHoldOnToDevice());
    const QVariantMap firstSettings =
        QTRStreamDeckUserDefaults::value(first->device()->settingsKey()).toMap();
    EXPECT_EQ(firstSettings.value("shouldUse"), true);
    EXPECT_EQ(firstSettings.value("shouldHold"), true);
    EXPECT_FALSE(second->device()->shouldUseDevice()) << "each keypad has its own switches";
    EXPECT_FALSE(second->useDeviceCheckBox()->isChecked());

    // The boxes follow the keypad when something else changes it (an undone page drop).
    first->device()->setShouldUseDevice(false);
    EXPECT_FALSE(use->isChecked());
    EXPECT_FALSE(first->device()->isCaptured());
    EXPECT_TRUE(hold->isChecked());
    EXPECT_FALSE(hold->isEnabled());
    first->device()->flushUploads();
}

TEST_F(PageEditorWindowTest, ResetOfAFilteredTableResetsThatModelAndListsEveryFileOnce) {
    QDir defaults(mResources.filePath("Stream Deck/Default Pages/Classic"));
    defaults.mkpath(".");
    writeResource(
        "Stream Deck/Default Pages/Classic/Home.plist",
        QVariantMap{{"displayName", "Home"}, {"deviceType", qint64(1)}, {"actions", QVariantList()}});
    page(QTRStreamDeckDevice::Classic, "mine");
    page(QTRStreamDeckDevice::Mini, "small");
    makeController({deviceInfo("/dev/hidraw1", 0x60, "C1")});
    const auto device = editor->deviceViewControllers()[0]->device();
    editor->deviceViewControllers()[0]->setActionPage(
        pages->pageAtRow(pages->rowOfPage(controller->actionPageWithName("mine", 1))), true);
    ASSERT_NE(device->actionPage(), nullptr);

    editor->filterDeviceTypesWithType(QTRStreamDeckDevice::Classic);
    {
        platform::ScriptedAlerts alerts({"Reset"});
        editor->resetToDefaultPages();
        ASSERT_EQ(alerts.asked().size(), 1);
        EXPECT_EQ(alerts.asked()[0].informativeText,
                  "Reset pages cannot be undone. Are you sure you want to do this ?");
    }
    EXPECT_EQ(device->actionPage(), nullptr) << "the removed page leaves the keypad black";
    EXPECT_EQ(shownNames(), QStringList({"Home"}));
    editor->filterDeviceTypesWithType(0);
    QStringList files;
    for (const auto& listed : controller->pages()->pages())
        files.append(QFileInfo(listed->filePath()).fileName());
    files.sort();
    EXPECT_EQ(files, QStringList({"Home.plist", "small.plist"}));
    device->flushUploads();
}

// Every key image of a full page, on each model's small picture and on the large editing picture, sits in
// a key slot of the picture: the slot colour shows all around it.
TEST_F(PageEditorWindowTest, KeyImagesSitInTheirSlotsOnEveryModelsPicture) {
    const QRgb slot = QTRStreamDeckDeviceEditingView::slotColour;
    const auto keyColour = [](int key) { return qRgb(250, 8 * key, 5); };
    const auto close = [](QRgb a, QRgb b, int tolerance) { return near(a, b, tolerance); };
    // Pixels of the key's colour, their bounding box; then the ring just outside it, along the middle half
    // of each side, which must be slot (nearer the slot's grey than the body's, where edges blend).
    const auto checkKeys = [&](const QImage& grab, int keys, const char* picture) {
        for (int key = 0; key < keys; ++key) {
            SCOPED_TRACE(testing::Message() << picture << " key " << key);
            QRect box;
            for (int y = 0; y < grab.height(); ++y)
                for (int x = 0; x < grab.width(); ++x)
                    if (close(grab.pixel(x, y), keyColour(key), 3))
                        box |= QRect(x, y, 1, 1);
            ASSERT_FALSE(box.isEmpty()) << "the key's image is drawn";
            const QRect ring = box.adjusted(-1, -1, 1, 1);
            int off = 0;
            for (int x = box.left() + box.width() / 4; x <= box.right() - box.width() / 4; ++x)
                off += !close(grab.pixel(x, ring.top()), slot, 40) +
                       !close(grab.pixel(x, ring.bottom()), slot, 40);
            for (int y = box.top() + box.height() / 4; y <= box.bottom() - box.height() / 4; ++y)
                off += !close(grab.pixel(ring.left(), y), slot, 40) +
                       !close(grab.pixel(ring.right(), y), slot, 40);
            EXPECT_EQ(off, 0) << "image at " << box.x() << "," << box.y() << " " << box.width() << "x"
                              << box.height();
        }
    };
    for (int type : {QTRStreamDeckDevice::Mini, QTRStreamDeckDevice::Classic, QTRStreamDeckDevice::XL,
                     QTRStreamDeckDevice::Neo, QTRStreamDeckDevice::Studio}) {
        SCOPED_TRACE(QTRStreamDeckDevice::deviceTypeNameForDeviceType(type).toStdString());
        const int keys = QTRStreamDeckDevice::numberOfKeysOnDeviceType(type);
        auto page = std::make_shared<QTRStreamDeckActionPage>();
        page->setDeviceType(type);
        page->setDisplayName("Full");
        QList<std::shared_ptr<QTRStreamDeckAction>> actions;
        for (int key = 0; key < keys; ++key) {
            QImage image(72, 72, QImage::Format_RGB32);
            image.fill(keyColour(key));
            auto action = std::make_shared<QTRStreamDeckAction>();
            action->setCustomEnabledImage(image);
            action->setCustomActiveImage(image);
            actions.append(action);
        }
        page->setActions(actions);

        QTRStreamDeckDeviceEditingViewController large(nullptr);
        large.setEditedPage(page);
        checkKeys(large.view()->grab().toImage(), keys, "large");

        auto device =
            QTRStreamDeckDevice::deviceWithType(type, std::make_shared<platform::FakeHidTransport>(), 1);
        ASSERT_TRUE(device->setActionPage(page));
        {
            QTRStreamDeckDeviceViewController small(device, nullptr);
            checkKeys(small.view()->grab().toImage(), keys, "small");
        }
        device->flushUploads();
    }
}

} // namespace

namespace {

QImage solid(const QSize& size, QRgb colour) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// A page or an action dropped in the editor is read from the pasteboard with the statuses its file
// stores; the keypad shows the program's present ones (Chain on here) at once.
TEST_F(PageEditorWindowTest, KeypadShowsThePresentStatesAfterAPageOrAnActionIsDropped) {
    const QString images = QTRStreamDeckController::pathToStreamDeckImagesFolder();
    const QRgb off = qRgb(250, 0, 0);
    const QRgb on = qRgb(0, 250, 0);
    ASSERT_TRUE(solid({80, 80}, off).save(images + "/chain.png"));
    ASSERT_TRUE(solid({80, 80}, on).save(images + "/chain Active.png"));
    QVariantMap chain = actionDictionary("toggleChain");
    chain.insert("enabledImageName", "chain.png");
    chain.insert("activeImageName", "chain Active.png");
    writeResource("Stream Deck/Available Actions.plist", QVariantList{chain});
    writePageFile(QTRStreamDeckDevice::Mini, "mini", {chain});
    makeController({deviceInfo("/dev/hidraw1", 0x63, "M1")});
    const auto transport = watcher->transport("/dev/hidraw1");
    auto* picture = editor->deviceViewControllers().value(0);
    ASSERT_TRUE(picture && transport);
    const auto device = picture->device();
    controller->setKeyStatus(QTRStreamDeckAction::Active, "toggleChain", std::nullopt);

    std::unique_ptr<QMimeData> page(pages->mimeData({pages->index(0, 0)}));
    ASSERT_TRUE(picture->view()->performDropWithData(page.get()));
    device->flushUploads();
    ASSERT_NE(device->actionPage(), nullptr);
    EXPECT_EQ(device->actionPage()->actionAtIndex(0)->status(), QTRStreamDeckAction::Active);
    EXPECT_TRUE(near(drawnKeys(transport->outputReports()).value(0), on, 3));

    transport->clearRecords();
    editor->editPage(device->actionPage());
    auto* pane = editor->pageEditingViewController();
    std::unique_ptr<QMimeData> action(
        pane->actionsArrayController()->mimeData({pane->actionsArrayController()->index(0, 0)}));
    auto* key = pane->deviceEditingViewController()->view()->deviceButtonViews().value(3);
    ASSERT_NE(key, nullptr);
    ASSERT_TRUE(key->performDropWithData(action.get(), Qt::CopyAction | Qt::MoveAction));
    device->flushUploads();
    EXPECT_EQ(device->actionPage()->actionAtIndex(3)->status(), QTRStreamDeckAction::Active);
    EXPECT_TRUE(near(drawnKeys(transport->outputReports()).value(3), on, 3));

    // The undone drop puts the key back; a later change of the program's state still reaches the keys.
    editor->undoManager()->undo();
    controller->setKeyStatus(QTRStreamDeckAction::Enabled, "toggleChain", std::nullopt);
    transport->clearRecords();
    device->flushUploads();
    EXPECT_EQ(device->actionPage()->actionAtIndex(0)->status(), QTRStreamDeckAction::Enabled);
    device->flushUploads();
}

// A legacy page of twelve actions in the Mini folder: six keys shown, the file untouched by opening,
// and the six it cannot show kept when the page is saved.
TEST_F(PageEditorWindowTest, APageWithMoreActionsThanKeysLosesNoneOfThem) {
    QVariantList twelve;
    for (int i = 0; i < 12; ++i)
        twelve.append(actionDictionary(QStringLiteral("key%1").arg(i)));
    const QString path =
        QTRStreamDeckController::pathToStreamDeckUserPagesFolderForDeviceWithType(QTRStreamDeckDevice::Mini) +
        "/Legacy.plist";
    ASSERT_TRUE(platform::PropertyList::writeFile(path, twelve));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    file.close();
    makeController({deviceInfo("/dev/hidraw1", 0x63, "M1")});
    editor->showWindow();
    editor->editPage(pages->pageAtRow(0));
    auto* keys = editor->pageEditingViewController()->deviceEditingViewController()->view();
    EXPECT_EQ(keys->deviceButtonViews().size(), 6);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), bytes) << "opening and editing write nothing";
    file.close();

    editor->pageEditingViewController()->view()->findChild<QPushButton*>("okButton")->click();
    const QVariantList saved = platform::PropertyList::readFile(path).toMap().value("actions").toList();
    ASSERT_EQ(saved.size(), 12);
    EXPECT_EQ(saved.mid(6), twelve.mid(6));
    editor->deviceViewControllers()[0]->device()->flushUploads();
}

TEST_F(PageEditorWindowTest, DevicePaneSaysHowToConnectAKeypadWhileThereIsNone) {
    makeController();
    editor->showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor->window()));
    auto* hint = editor->window()->findChild<QLabel*>("noDeviceLabel");
    ASSERT_NE(hint, nullptr);
    EXPECT_TRUE(hint->isVisible());
    EXPECT_TRUE(hint->text().contains("No Stream Deck keypad is connected."));
    EXPECT_TRUE(hint->text().contains("60-velmoria-streamdeck.rules"));
    EXPECT_TRUE(hint->text().contains("udevadm control --reload-rules"));
    watcher->plug(deviceInfo("/dev/hidraw1", 0x63, "M1"));
    pump();
    ASSERT_EQ(editor->deviceViewCount(), 1);
    EXPECT_FALSE(hint->isVisible());
    watcher->unplug("/dev/hidraw1");
    pump();
    EXPECT_TRUE(hint->isVisible());
}

// The key pictures: an action with only an enabled image shows it; the Studio's wide key images keep
// their shape; and the empty slots of a small picture stand apart, with the body between them.
TEST_F(PageEditorWindowTest, KeyPicturesShowTheImageAnActionHasInItsShape) {
    const QRgb colour = qRgb(250, 200, 5);
    const auto box = [&](const QImage& grab) {
        QRect found;
        for (int y = 0; y < grab.height(); ++y)
            for (int x = 0; x < grab.width(); ++x)
                if (near(grab.pixel(x, y), colour, 3))
                    found |= QRect(x, y, 1, 1);
        return found;
    };
    const struct {
        const char* name;
        int type;
        QSize image;
        bool activeImage;
        double aspect;
    } cases[] = {
        {"enabled image only", QTRStreamDeckDevice::Classic, {72, 72}, false, 1.0},
        {"Studio key image", QTRStreamDeckDevice::Studio, {144, 112}, true, 144.0 / 112},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto page = std::make_shared<QTRStreamDeckActionPage>();
        page->setDeviceType(c.type);
        page->setDisplayName("Shapes");
        auto action = std::make_shared<QTRStreamDeckAction>();
        if (c.activeImage)
            action->setCustomActiveImage(solid(c.image, colour));
        else
            action->setCustomEnabledImage(solid(c.image, colour));
        page->setActions({action});

        QTRStreamDeckDeviceEditingViewController large(nullptr);
        large.setEditedPage(page);
        const QRect inLarge = box(large.view()->grab().toImage());
        ASSERT_FALSE(inLarge.isEmpty()) << "the large picture shows the image";
        EXPECT_NEAR(double(inLarge.width()) / inLarge.height(), c.aspect, 0.1);
        EXPECT_EQ(inLarge.width(), QTRStreamDeckDeviceEditingView::keySize);

        auto device =
            QTRStreamDeckDevice::deviceWithType(c.type, std::make_shared<platform::FakeHidTransport>(), 1);
        ASSERT_TRUE(device->setActionPage(page));
        {
            QTRStreamDeckDeviceViewController small(device, nullptr);
            const QRect inSmall = box(small.view()->grab().toImage());
            ASSERT_FALSE(inSmall.isEmpty()) << "the small picture shows the image";
            EXPECT_NEAR(double(inSmall.width()) / inSmall.height(), c.aspect, 0.15);
        }
        device->flushUploads();
    }

    // Halfway between neighbouring slots, across and down, the body shows.
    const QRgb body = qRgb(38, 38, 42);
    for (int type : {QTRStreamDeckDevice::Mini, QTRStreamDeckDevice::Classic, QTRStreamDeckDevice::XL,
                     QTRStreamDeckDevice::Neo, QTRStreamDeckDevice::Studio}) {
        SCOPED_TRACE(QTRStreamDeckDevice::deviceTypeNameForDeviceType(type).toStdString());
        auto device =
            QTRStreamDeckDevice::deviceWithType(type, std::make_shared<platform::FakeHidTransport>(), 1);
        QTRStreamDeckDeviceViewController small(device, nullptr);
        const QImage grab = small.view()->grab().toImage();
        const int columns = type == QTRStreamDeckDevice::Mini      ? 3
                            : type == QTRStreamDeckDevice::Neo     ? 4
                            : type == QTRStreamDeckDevice::Classic ? 5
                                                                   : 8;
        const auto rect = [&](int key) {
            return QTRStreamDeckDeviceView::buttonRectAtIndex(key, type, QTRStreamDeckDeviceView::viewHeight);
        };
        const QRectF first = rect(0), next = rect(1), below = rect(columns);
        // The pixel holding the point.
        const auto pixel = [&](double x, double y) { return grab.pixel(int(x), int(y)); };
        const QRgb across = pixel((first.right() + next.left()) / 2, first.center().y());
        const QRgb down = pixel(first.center().x(), (first.bottom() + below.top()) / 2);
        EXPECT_TRUE(near(across, body, 12)) << std::hex << across;
        EXPECT_TRUE(near(down, body, 12)) << std::hex << down;
        device->flushUploads();
    }
}

// A page dropped on a keypad, renamed in the table and edited from its row's Edit button, all with the mouse
// and the keys: the edit goes to the renamed file and to the keypad, and no file comes back under the old
// name, also after a launch.
TEST_F(PageEditorWindowTest, APageRenamedAfterADropIsEditedUnderItsNewName) {
    if (!runsOnOwnDisplay())
        return;
    const QRgb green = qRgb(0, 250, 0);
    ASSERT_TRUE(
        solid({80, 80}, green).save(QTRStreamDeckController::pathToStreamDeckImagesFolder() + "/stop.png"));
    QVariantMap play = actionDictionary("play");
    play.insert("displayName", "Play");
    QVariantMap stop = actionDictionary("stop");
    stop.insert("displayName", "Stop");
    stop.insert("enabledImageName", "stop.png");
    writeResource("Stream Deck/Available Actions.plist", QVariantList{play, stop});
    const QString folder =
        QTRStreamDeckController::pathToStreamDeckUserPagesFolderForDeviceWithType(QTRStreamDeckDevice::Mini);
    writePageFile(QTRStreamDeckDevice::Mini, "Playlist", QVariantList(6, play));
    makeController({deviceInfo("/dev/hidraw1", 0x63, "M1")});
    editor->showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor->window()));
    const auto transport = watcher->transport("/dev/hidraw1");
    auto* picture = editor->deviceViewControllers().value(0);
    ASSERT_TRUE(picture && transport);
    const auto device = picture->device();
    auto* table = editor->pagesTableView();
    const QModelIndex name = pages->index(0, QTRStreamDeckPagesArrayController::NameColumn);
    const QPoint row = table->viewport()->mapToGlobal(table->visualRect(name).center());

    ASSERT_TRUE(xdotool(drag(row, picture->view()->mapToGlobal(picture->view()->rect().center()))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return device->actionPage() != nullptr; }, 10000));

    // Renamed in place: a click on the selected row's name opens its field, where the name is typed.
    ASSERT_TRUE(xdotool(mouseTo(row) + QStringList{"click", "1"}));
    QLineEdit* field = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            field = table->viewport()->findChild<QLineEdit*>();
            return field && field->isVisible();
        },
        10000));
    const QString window = QString::number(editor->window()->winId());
    ASSERT_TRUE(xdotool({"windowfocus", "--sync", window, "key", "--clearmodifiers", "ctrl+a", "type",
                         "--delay", "60", "NeoLive"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->text() == "NeoLive"; }, 10000))
        << field->text().toStdString();
    ASSERT_TRUE(xdotool({"key", "--clearmodifiers", "Return"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownNames() == QStringList({"NeoLive"}); }, 10000));
    EXPECT_EQ(device->actionPage()->displayName(), "NeoLive");

    auto* cell = table->indexWidget(pages->index(0, QTRStreamDeckPagesArrayController::EditColumn));
    ASSERT_NE(cell, nullptr);
    ASSERT_TRUE(xdotool(clickAt(cell->findChild<QToolButton*>("editButton"))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->pageBeingEdited() != nullptr; }, 10000));
    EXPECT_EQ(editor->pageBeingEdited()->displayName(), "NeoLive");

    // Stop dragged from the actions table onto the third key, then OK.
    auto* pane = editor->pageEditingViewController();
    auto* actions = pane->availableActionsTableView();
    QTest::qWait(500); // the pane has just come in
    const QPoint stopRow = actions->viewport()->mapToGlobal(
        actions->visualRect(pane->actionsArrayController()->index(1, 0)).center());
    auto* key = pane->deviceEditingViewController()->view()->deviceButtonViews().value(2);
    ASSERT_NE(key, nullptr);
    transport->clearRecords();
    ASSERT_TRUE(xdotool(drag(stopRow, key->mapToGlobal(key->rect().center()))));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return editor->pageBeingEdited()->actionAtIndex(2)->selectorName() == "stop"; }, 10000));
    ASSERT_TRUE(xdotool(clickAt(pane->view()->findChild<QPushButton*>("okButton"))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->pageBeingEdited() == nullptr; }, 10000));

    device->flushUploads();
    EXPECT_TRUE(near(drawnKeys(transport->outputReports()).value(2), green, 3)) << "the keypad shows Stop";
    EXPECT_EQ(device->actionPage()->actionAtIndex(2)->selectorName(), "stop");
    const QVariantList saved =
        platform::PropertyList::readFile(folder + "/NeoLive.plist").toMap().value("actions").toList();
    EXPECT_EQ(saved.value(2).toMap().value("selectorName").toString(), "stop");
    EXPECT_EQ(QDir(folder).entryList({"*.plist"}), QStringList({"NeoLive.plist"}));

    controller->close();
    makeController({deviceInfo("/dev/hidraw1", 0x63, "M1")});
    EXPECT_EQ(shownNames(), QStringList({"NeoLive"}));

    // Another object of the file announced (as a page from the pasteboard is): it takes the list's entry,
    // and the row's button follows it.
    const auto fresh =
        QTRStreamDeckActionPage::fromFile(folder + "/NeoLive.plist", QTRStreamDeckDevice::Mini);
    emit QTRStreamDeckNotifications::instance()->actionPageDidChange(fresh);
    ASSERT_EQ(pages->pageAtRow(0).get(), fresh.get());
    cell =
        editor->pagesTableView()->indexWidget(pages->index(0, QTRStreamDeckPagesArrayController::EditColumn));
    ASSERT_NE(cell, nullptr);
    QTest::mouseClick(cell->findChild<QToolButton*>("editButton"), Qt::LeftButton);
    EXPECT_EQ(editor->pageBeingEdited().get(), fresh.get());
    editor->deviceViewControllers()[0]->device()->flushUploads();
}

// What the window shows of a page and of the list beside it: every key of the edited page whole, inside
// the window and under nothing else, and the pages table's Edit column in sight. Empty when all is seen.
QStringList hiddenParts(QTRStreamDeckWindowController* editor, QTRStreamDeckPagesArrayController* pages) {
    QStringList hidden;
    QWidget* window = editor->window();
    const auto inWindow = [&](QWidget* widget, const QRect& rect) {
        return QRect(widget->mapTo(window, rect.topLeft()), rect.size());
    };
    auto* pane = editor->pageEditingViewController();
    const QRect actions =
        inWindow(pane->availableActionsTableView(), pane->availableActionsTableView()->rect());
    const auto keys = pane->deviceEditingViewController()->view()->deviceButtonViews();
    for (int index = 0; index < keys.size(); ++index) {
        QWidget* key = keys[index];
        const QRect place = inWindow(key, key->rect());
        if (!window->rect().contains(place) || key->visibleRegion() != QRegion(key->rect()) ||
            place.intersects(actions) || !key->isVisible())
            hidden.append(QStringLiteral("key %1").arg(index));
    }
    auto* table = editor->pagesTableView();
    const QRect edit = table->visualRect(pages->index(0, QTRStreamDeckPagesArrayController::EditColumn));
    if (!table->isVisible() || table->width() == 0 || !table->viewport()->rect().contains(edit) ||
        !window->rect().contains(inWindow(table->viewport(), edit)))
        hidden.append(QStringLiteral("the Edit column"));
    return hidden;
}

// The window opens large enough for the largest keypads' pages and the lists beside them, on a screen that
// has the room; no key column is covered, at the opening size or wherever the splitter is dragged.
TEST_F(PageEditorWindowTest, EveryKeyOfTheLargestPagesStaysInSightWhereverTheSplitterGoes) {
    if (!runsOnOwnDisplay())
        return;
    writeLargestPages();
    makeController();
    QWidget* window = editor->window();
    // A minimum of the window's own set from outside, as the application's menu bar sets one: it must not
    // stand in for what the panes need.
    window->setMinimumWidth(468);
    editor->showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    const QRect screen = window->screen()->availableGeometry();
    auto* splitter = window->findChild<QSplitter*>();
    ASSERT_NE(splitter, nullptr);
    for (const char* name : {"Big", "Playlist", "Small"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(editPageNamed(name));
        // A window of the largest page settles on the screen, however slowly the machine draws it.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return screen.contains(window->frameGeometry()) || window->size() == screen.size(); },
            10000))
            << "frame " << window->frameGeometry().x() << "," << window->frameGeometry().y() << " "
            << window->frameGeometry().width() << "x" << window->frameGeometry().height() << " on "
            << screen.width() << "x" << screen.height();
        EXPECT_EQ(hiddenParts(editor, pages), QStringList()) << "at the opening size";
        // The splitter's handle dragged far left, a little, far right and back.
        QWidget* handle = splitter->handle(1);
        for (int x : {1, 120, 400, window->width() - 2, window->width() / 3}) {
            SCOPED_TRACE(x);
            const QPoint from = handle->mapToGlobal(handle->rect().center());
            const QPoint to(window->mapToGlobal(QPoint(x, 0)).x(), from.y());
            ASSERT_TRUE(pointerAt(from, {"mousedown", "1", "sleep", "0.2"}));
            ASSERT_TRUE(pointerAt((from + to) / 2, {"sleep", "0.2"}));
            ASSERT_TRUE(pointerAt(to, {"sleep", "0.2", "mouseup", "1"}));
            QTest::qWait(300);
            EXPECT_EQ(hiddenParts(editor, pages), QStringList());
        }
        editor->pageEditingViewController()->okButtonPushed();
    }
}

// On the smallest screens (1024 wide, at 1x and at 1.5x) the window stays on the screen, and what it must
// offer can be reached, the panes scrolled as needed: every key of the largest pages, the actions list's
// Edit column beside them and the pages table's Edit column.
TEST_F(PageEditorWindowTest, OnTheSmallestScreensEveryKeyAndBothListsCanBeReached) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        for (const char* scale : {"1", "1.5"}) {
            SCOPED_TRACE(scale);
            EXPECT_EQ(runTestOnOwnDisplay(
                          "PageEditorWindowTest.OnTheSmallestScreensEveryKeyAndBothListsCanBeReached",
                          QSize(1024, 768), {QStringLiteral("QT_SCALE_FACTOR=") + scale}),
                      0);
        }
        return;
    }
    QVariantMap play = actionDictionary("play");
    play.insert("displayName", "Play");
    writeResource("Stream Deck/Available Actions.plist", QVariantList{play});
    writeLargestPages();
    makeController();
    QWidget* window = editor->window();
    editor->showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    const QRect screen = window->screen()->availableGeometry();
    std::printf("screen %dx%d at %.1fx; the window at least %dx%d\n", screen.width(), screen.height(),
                window->devicePixelRatioF(), window->minimumSizeHint().width(),
                window->minimumSizeHint().height());
    // Seen: inside the window, on the screen, and under nothing else of the window.
    const auto seen = [&](QWidget* widget, const QRect& rect) {
        const QRect place(widget->mapTo(window, rect.topLeft()), rect.size());
        const QRect global(widget->mapToGlobal(rect.topLeft()), rect.size());
        return widget->isVisible() && window->rect().contains(place) && screen.contains(global) &&
               widget->visibleRegion().intersected(rect) == QRegion(rect);
    };
    for (const char* name : {"Big", "Playlist", "Small"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(editPageNamed(name));
        EXPECT_TRUE(QTest::qWaitFor([&] { return screen.contains(window->frameGeometry()); }, 10000))
            << "frame " << window->frameGeometry().width() << "x" << window->frameGeometry().height();
        auto* pane = editor->pageEditingViewController();
        const auto keys = pane->deviceEditingViewController()->view()->deviceButtonViews();
        ASSERT_FALSE(keys.isEmpty());
        // What holds the pane, when it scrolls.
        QScrollArea* scroll = nullptr;
        for (QWidget* up = keys[0]->parentWidget(); up && !scroll; up = up->parentWidget())
            scroll = qobject_cast<QScrollArea*>(up);
        const auto bringIntoView = [&](QWidget* widget, const QRect& rect) {
            if (!scroll)
                return;
            const QPoint centre = widget->mapTo(scroll->widget(), rect.center());
            scroll->ensureVisible(centre.x(), centre.y(), rect.width() / 2 + 2, rect.height() / 2 + 2);
            QCoreApplication::processEvents();
        };
        for (int index = 0; index < keys.size(); ++index) {
            bringIntoView(keys[index], keys[index]->rect());
            EXPECT_TRUE(seen(keys[index], keys[index]->rect())) << "key " << index;
        }
        auto* actions = pane->availableActionsTableView();
        const QRect edit = actions->visualRect(
            pane->actionsArrayController()->index(0, QTRStreamDeckActionsArrayController::EditColumn));
        ASSERT_TRUE(edit.isValid());
        bringIntoView(actions->viewport(), edit);
        EXPECT_TRUE(actions->viewport()->rect().contains(edit) && seen(actions->viewport(), edit))
            << "the actions' Edit column";
        auto* table = editor->pagesTableView();
        const QRect pageEdit =
            table->visualRect(pages->index(0, QTRStreamDeckPagesArrayController::EditColumn));
        EXPECT_TRUE(table->viewport()->rect().contains(pageEdit) && seen(table->viewport(), pageEdit))
            << "the pages' Edit column";
        editor->pageEditingViewController()->okButtonPushed();
    }
}

// A drag with the real pointer on a scaled screen, to a target that may be out of the pane's sight: pressed
// at the source and moved off it; then, in the drag's own loop, held at the pane's edge on the target's side
// (where it scrolls fast) until the target shows, then off the edge, and while the target is not clear of
// the edges, held just inside the edge (where it scrolls slowly) until it is; once the pane is still, onto
// the target and let go there. Answers whether it ended within the time.
struct ScaledDrag {
    QScrollArea* scroll = nullptr;
    // Where the pane's scroll values are read for its stillness (the pane and any scroll area inside it).
    QList<QScrollArea*> areas;
    // Called once the drag has left its source, for what the test watches there.
    std::function<void()> onLeftSource;

    QWidget* viewport() const { return scroll->viewport(); }
    double scale() const { return viewport()->window()->devicePixelRatioF(); }
    // xdotool's points are the display's pixels, the widgets' points of a scaled screen are not.
    QPoint pixels(const QPoint& point) const {
        return QPoint(qRound(point.x() * scale()), qRound(point.y() * scale()));
    }
    QRect rectIn(QWidget* widget) const { return QRect(widget->mapTo(viewport(), QPoint()), widget->size()); }
    // Wholly in the pane, clear of the edges where a held drag scrolls it (an edge the pane cannot scroll
    // past any more scrolls nothing); a widget larger than that middle (a keypad's picture at one and a half
    // times) once its centre is there, since a drop goes where the pointer is.
    bool inSight(QWidget* widget) const {
        const int margin = platform::DragScroller::edgeMargin;
        const auto edges = [margin](const QScrollBar* bar, int size) {
            return std::pair{bar->value() > bar->minimum() ? margin : 0,
                             bar->value() < bar->maximum() ? size - 1 - margin : size - 1};
        };
        const QRect at = rectIn(widget);
        const auto fits = [](std::pair<int, int> middle, int from, int to) {
            const auto [low, high] = middle;
            return to - from > high - low ? low <= (from + to) / 2 && (from + to) / 2 <= high
                                          : low <= from && to <= high;
        };
        return fits(edges(scroll->horizontalScrollBar(), viewport()->width()), at.left(), at.right()) &&
               fits(edges(scroll->verticalScrollBar(), viewport()->height()), at.top(), at.bottom());
    }
    // That far inside the pane's edge on the widget's side, level with it.
    QPoint edgeToward(QWidget* widget, int inside) const {
        const int margin = platform::DragScroller::edgeMargin;
        const QRect at = rectIn(widget);
        const QRect shown = viewport()->rect();
        QPoint point(qBound(shown.left() + margin, at.center().x(), shown.right() - margin),
                     qBound(shown.top() + margin, at.center().y(), shown.bottom() - margin));
        if (at.left() < shown.left() + margin)
            point.setX(shown.left() + inside);
        else if (at.right() > shown.right() - margin)
            point.setX(shown.right() - inside);
        else if (at.top() < shown.top() + margin)
            point.setY(shown.top() + inside);
        else if (at.bottom() > shown.bottom() - margin)
            point.setY(shown.bottom() - inside);
        return pixels(viewport()->mapToGlobal(point));
    }

    bool run(const QPoint& from, QWidget* target) {
        const int margin = platform::DragScroller::edgeMargin;
        enum class Phase { Pressing, Fast, Slow, Parking, Aiming, Done };
        Phase phase = Phase::Pressing;
        QProcess tool;
        const auto run = [&](const QStringList& arguments) { tool.start("xdotool", arguments); };
        const auto quickly = [](const QPoint& point) {
            return QStringList{"mousemove", QString::number(point.x()), QString::number(point.y()), "sleep",
                               "0.05"};
        };
        const QPoint source = pixels(from);
        run(mouseTo(source) + QStringList{"mousedown", "1", "sleep", "0.3"} + mouseTo(source + QPoint(0, 3)) +
            mouseTo(source + QPoint(-12, 12)));
        const auto shows = [&] { return viewport()->rect().contains(rectIn(target)); };
        const auto centre = [&] { return pixels(target->mapToGlobal(target->rect().center())); };
        QElapsedTimer since;
        since.start();
        int still = 0;
        int lastValue = -1;
        QTimer ticker;
        ticker.setInterval(20);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            if (tool.state() != QProcess::NotRunning || phase == Phase::Done)
                return;
            int value = 0;
            for (QScrollArea* area : areas)
                value += area->horizontalScrollBar()->value() * 7 + area->verticalScrollBar()->value();
            still = value == lastValue ? still + 1 : 0;
            lastValue = value;
            const QPoint park = pixels(viewport()->mapToGlobal(viewport()->rect().center()));
            if (since.elapsed() > 15000) {
                run({"mouseup", "1"}); // given up: let go where it is
                phase = Phase::Done;
            } else if (phase == Phase::Pressing) {
                if (onLeftSource)
                    onLeftSource();
                run(quickly(inSight(target) ? park : edgeToward(target, 4)));
                phase = inSight(target) ? Phase::Parking : Phase::Fast;
            } else if ((phase == Phase::Fast && shows()) || (phase == Phase::Slow && inSight(target))) {
                run(quickly(park));
                phase = Phase::Parking;
            } else if (phase == Phase::Parking && still >= 3) {
                if (inSight(target)) {
                    run(quickly(centre()));
                    phase = Phase::Aiming;
                } else {
                    run(quickly(edgeToward(target, margin - 4)));
                    phase = Phase::Slow;
                }
            } else if (phase == Phase::Aiming && still >= 3) {
                run({"mouseup", "1"});
                phase = Phase::Done;
            }
        });
        ticker.start();
        return QTest::qWaitFor([&] { return phase == Phase::Done && tool.state() == QProcess::NotRunning; },
                               60000);
    }
};

QString joined(const QList<int>& numbers) {
    QStringList texts;
    for (int number : numbers)
        texts.append(QString::number(number));
    return texts.join(' ');
}

// On the smallest screens at one and a half times the size, a key of every column of the largest page
// (its rows taken in turn) takes an action dragged there with the real pointer, from the actions list (the
// list in sight) and from a key of the first column: a key out of sight comes into it while the drag is
// held at the pane's edge. A page dragged from the pages table reaches the keypad picture in the device
// pane's far column, and the pane stays put while the drag is still over the table.
TEST_F(PageEditorWindowTest, AtOneAndAHalfTimesAKeyOfEveryColumnTakesADraggedAction) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        for (const QSize screen : {QSize(1024, 768), QSize(1366, 768)}) {
            SCOPED_TRACE(screen.width());
            EXPECT_EQ(runTestOnOwnDisplay(
                          "PageEditorWindowTest.AtOneAndAHalfTimesAKeyOfEveryColumnTakesADraggedAction",
                          screen, {QStringLiteral("QT_SCALE_FACTOR=1.5")}),
                      0);
        }
        return;
    }
    QVariantMap play = actionDictionary("play"), stop = actionDictionary("stop");
    play.insert("displayName", "Play");
    stop.insert("displayName", "Stop");
    writeResource("Stream Deck/Available Actions.plist", QVariantList{play, stop});
    writeLargestPages();
    makeController({deviceInfo("/dev/hidraw1", 0x6C, "X1"), deviceInfo("/dev/hidraw2", 0xAA, "S1")});
    QWidget* window = editor->window();
    editor->showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    auto* scroll = window->findChild<QScrollArea*>("splitViewRightPaneScrollArea");
    ASSERT_NE(scroll, nullptr);
    ScaledDrag drag{scroll, {scroll}, {}};
    const QRect screen = window->screen()->availableGeometry();
    std::printf("screen %dx%d at %.1fx, the pane %dx%d\n", screen.width(), screen.height(), drag.scale(),
                scroll->viewport()->width(), scroll->viewport()->height());

    // A page from the table to the Studio's picture, the second of the device pane's two columns, with the
    // pane scrolled to its end first: held over the table, the drag leaves the pane as it is.
    auto* pictures = window->findChild<QScrollArea*>("splitViewRightView");
    ASSERT_NE(pictures, nullptr);
    drag.areas = {scroll, pictures};
    auto* studio = editor->deviceViewControllers().value(1);
    ASSERT_TRUE(studio && studio->device()->deviceType() == QTRStreamDeckDevice::Studio);
    for (QScrollArea* area : drag.areas)
        area->horizontalScrollBar()->setValue(area->horizontalScrollBar()->maximum());
    QCoreApplication::processEvents();
    const auto scrolled = [&] {
        return scroll->horizontalScrollBar()->value() + pictures->horizontalScrollBar()->value();
    };
    const int atTheEnd = scrolled();
    int overTheTable = atTheEnd;
    drag.onLeftSource = [&] {
        QTest::qWait(500);
        overTheTable = scrolled();
    };
    auto* table = editor->pagesTableView();
    int studioRow = -1;
    for (int row = 0; row < pages->rowCount(); ++row)
        if (pages->pageAtRow(row)->deviceType() == QTRStreamDeckDevice::Studio)
            studioRow = row;
    ASSERT_GE(studioRow, 0);
    const QRect nameCell =
        table->visualRect(pages->index(studioRow, QTRStreamDeckPagesArrayController::NameColumn));
    ASSERT_TRUE(drag.run(table->viewport()->mapToGlobal(nameCell.center()), studio->view()));
    const bool pageTaken = QTest::qWaitFor([&] { return studio->device()->actionPage() != nullptr; }, 2000);
    std::printf("a page drag: the pane went from %d to %d while over the table; the far picture %s\n",
                atTheEnd, overTheTable, pageTaken ? "took the page" : "took nothing");
    EXPECT_EQ(overTheTable, atTheEnd) << "the pane scrolled while the drag was over the pages table";
    EXPECT_TRUE(pageTaken);
    drag.areas = {scroll};
    drag.onLeftSource = {};

    ASSERT_TRUE(editPageNamed("Big"));
    auto* pane = editor->pageEditingViewController();
    auto* keys = pane->deviceEditingViewController();
    ASSERT_EQ(keys->view()->deviceButtonViews().size(), 32);
    auto* actions = pane->availableActionsTableView();
    const int margin = platform::DragScroller::edgeMargin;
    // The source in sight, as the operator has it.
    const auto bringIntoView = [&](QWidget* widget, const QRect& rect) {
        const QPoint centre = widget->mapTo(scroll->widget(), rect.center());
        scroll->ensureVisible(centre.x(), centre.y(), rect.width() / 2 + margin, rect.height() / 2 + margin);
        QCoreApplication::processEvents();
        return widget->mapToGlobal(rect.center());
    };
    // Stop from the list to a key of every column, or from the first column's key in the bottom row (Stop
    // put there first) to a key beside it and to two beyond the pane's first sight.
    constexpr unsigned kSourceKey = 24;
    for (const bool fromKey : {false, true}) {
        SCOPED_TRACE(fromKey ? "from a key" : "from the list");
        const QList<int> columns = fromKey ? QList<int>{1, 4, 7} : QList<int>{0, 1, 2, 3, 4, 5, 6, 7};
        QList<int> took, wanted;
        for (int column : columns) {
            wanted.append(column + 1);
            SCOPED_TRACE(column + 1);
            const unsigned index = unsigned((column % 4) * 8 + column);
            QWidget* key = keys->view()->deviceButtonViews()[int(index)];
            QPoint from;
            if (fromKey) {
                keys->setAction(QTRStreamDeckAction::fromDictionary(stop), kSourceKey, "Replace Action");
                QWidget* source = keys->view()->deviceButtonViews()[int(kSourceKey)];
                from = bringIntoView(source, source->rect());
            } else {
                from = bringIntoView(actions->viewport(),
                                     actions->visualRect(pane->actionsArrayController()->index(1, 0)));
            }
            ASSERT_TRUE(drag.run(from, key));
            if (QTest::qWaitFor(
                    [&] {
                        return editor->pageBeingEdited()->actionAtIndex(int(index))->selectorName() == "stop";
                    },
                    2000))
                took.append(column + 1);
            keys->setAction(QTRStreamDeckAction::fromDictionary(play), index, "Replace Action");
        }
        std::printf("the key columns that took a drag %s: %s\n", fromKey ? "from a key" : "from the list",
                    qPrintable(joined(took)));
        EXPECT_EQ(took, wanted);
    }
    editor->pageEditingViewController()->okButtonPushed();
}

// The same page dropped twice on a keypad, with undos, a rename of its row and redos in every order: a
// kept page is the page it is, whatever it is called by then, so the keypad shows the listed page under its
// current name, its settings name that, and editing it from the picture writes that file only.
TEST_F(PageEditorWindowTest, AKeptPageIsFoundByWhatItIsInEveryOrderOfDropsUndosRenamesAndRedos) {
    const QString folder =
        QTRStreamDeckController::pathToStreamDeckUserPagesFolderForDeviceWithType(QTRStreamDeckDevice::Mini);
    // d: a drop of the row on the picture, u: Undo, r: Redo, n: the row renamed.
    QString steps = QStringLiteral("dduurn");
    std::sort(steps.begin(), steps.end());
    int orders = 0;
    do {
        SCOPED_TRACE(steps.toStdString());
        ++orders;
        startAfresh(folder, QVariant());
        writePageFile(QTRStreamDeckDevice::Mini, "Playlist", QVariantList(6, actionDictionary("play")));
        makeController({deviceInfo("/dev/hidraw1", 0x63, "M1")});
        auto* picture = editor->deviceViewControllers().value(0);
        ASSERT_NE(picture, nullptr);
        const auto device = picture->device();
        for (const QChar step : steps) {
            if (step == 'd') {
                std::unique_ptr<QMimeData> dragged(pages->mimeData({pages->index(0, 0)}));
                ASSERT_TRUE(picture->view()->performDropWithData(dragged.get()));
            } else if (step == 'u') {
                editor->undoManager()->undo();
            } else if (step == 'r') {
                editor->undoManager()->redo();
            } else {
                ASSERT_TRUE(pages->setData(pages->index(0, QTRStreamDeckPagesArrayController::NameColumn),
                                           "MiniLive"));
            }
        }
        const auto listed = pages->pageAtRow(0);
        ASSERT_EQ(pages->rowCount(), 1);
        EXPECT_EQ(listed->displayName(), steps.indexOf('n') >= 0 ? "MiniLive" : "Playlist");
        if (const auto shown = device->actionPage()) {
            EXPECT_EQ(shown.get(), listed.get()) << "the keypad shows the listed page";
            EXPECT_EQ(QTRStreamDeckUserDefaults::value(device->settingsKey()).toMap().value("actionPageName"),
                      listed->displayName());
            picture->doubleClick();
            ASSERT_NE(editor->pageBeingEdited(), nullptr);
            editor->pageEditingViewController()->okButtonPushed();
        }
        EXPECT_EQ(QDir(folder).entryList({"*.plist"}), QStringList({listed->displayName() + ".plist"}));
        device->flushUploads();
    } while (std::next_permutation(steps.begin(), steps.end()));
    EXPECT_EQ(orders, 180);
}

// A deleted page stays deleted: in every order of a drop, Undo, the deletion, a rename of another page to
// its name and Redo, from a keypad showing nothing or the page to be deleted, the keypad shows only
// listed pages, the deleted page's keys come back nowhere (no file, no keypad, no list, not after a
// launch), and editing what the keypad shows writes that page's own file.
TEST_F(PageEditorWindowTest, ADeletedPageComesBackThroughNoUndoOrRedoAndOverwritesNoOtherPage) {
    const QString folder =
        QTRStreamDeckController::pathToStreamDeckUserPagesFolderForDeviceWithType(QTRStreamDeckDevice::Mini);
    // What each page's keys hold, to tell the pages apart whatever they are called.
    const auto firstSelector = [](const std::shared_ptr<QTRStreamDeckActionPage>& page) {
        return page ? page->actionAtIndex(0)->selectorName() : QString();
    };
    const auto fileSelectors = [&] {
        QStringList selectors;
        for (const QString& file : QDir(folder).entryList({"*.plist"}))
            selectors.append(file + " " +
                             platform::PropertyList::readFile(folder + "/" + file)
                                 .toMap()
                                 .value("actions")
                                 .toList()
                                 .value(0)
                                 .toMap()
                                 .value("selectorName")
                                 .toString());
        return selectors;
    };
    // d: the dropped row on the picture, u: Undo, x: Preset deleted, n: Playlist renamed Preset, r: Redo.
    for (const bool startsOnPreset : {false, true}) {
        SCOPED_TRACE(startsOnPreset ? "the keypad shows Preset, Playlist dropped" : "Preset dropped");
        QString steps = QStringLiteral("dnrux");
        do {
            SCOPED_TRACE(steps.toStdString());
            startAfresh(folder, startsOnPreset
                                    ? QVariant(QVariantMap{{"shouldUse", true}, {"actionPageName", "Preset"}})
                                    : QVariant());
            writePageFile(QTRStreamDeckDevice::Mini, "Preset", QVariantList(6, actionDictionary("preset")));
            writePageFile(QTRStreamDeckDevice::Mini, "Playlist",
                          QVariantList(6, actionDictionary("playlist")));
            makeController({deviceInfo("/dev/hidraw1", 0x63, "M1")});
            auto* picture = editor->deviceViewControllers().value(0);
            ASSERT_NE(picture, nullptr);
            const auto device = picture->device();
            ASSERT_EQ(firstSelector(device->actionPage()), startsOnPreset ? "preset" : "");
            const auto rowOf = [&](const QString& selector) {
                for (int row = 0; row < pages->rowCount(); ++row)
                    if (firstSelector(pages->pageAtRow(row)) == selector)
                        return row;
                return -1;
            };
            bool deleted = false;
            for (const QChar step : steps) {
                if (step == 'd') {
                    const int row = rowOf(startsOnPreset ? "playlist" : "preset");
                    if (row < 0)
                        continue;
                    std::unique_ptr<QMimeData> dragged(pages->mimeData({pages->index(row, 0)}));
                    ASSERT_TRUE(picture->view()->performDropWithData(dragged.get()));
                } else if (step == 'u') {
                    editor->undoManager()->undo();
                } else if (step == 'r') {
                    editor->undoManager()->redo();
                } else if (step == 'x') {
                    editor->setClickedRow(rowOf("preset"));
                    platform::ScriptedAlerts alerts({"Delete"});
                    editor->deletePageContextualAction();
                    deleted = true;
                } else if (deleted) {
                    // Before the deletion the name is taken: refused, with an alert.
                    pages->setData(
                        pages->index(rowOf("playlist"), QTRStreamDeckPagesArrayController::NameColumn),
                        "Preset");
                }
            }
            ASSERT_EQ(pages->rowCount(), deleted ? 1 : 2);
            const QStringList listedSelectors = [&] {
                QStringList selectors;
                for (int row = 0; row < pages->rowCount(); ++row)
                    selectors.append(pages->pageAtRow(row)->displayName() + ".plist " +
                                     firstSelector(pages->pageAtRow(row)));
                std::sort(selectors.begin(), selectors.end());
                return selectors;
            }();
            EXPECT_EQ(fileSelectors(), listedSelectors) << "each file holds its own page";
            if (const auto shown = device->actionPage()) {
                EXPECT_GE(editor->streamDeckController()->pages()->indexOf(shown), 0)
                    << "the keypad shows a listed page, not " << firstSelector(shown).toStdString();
                EXPECT_EQ(
                    QTRStreamDeckUserDefaults::value(device->settingsKey()).toMap().value("actionPageName"),
                    shown->displayName());
                picture->doubleClick();
                ASSERT_NE(editor->pageBeingEdited(), nullptr);
                editor->pageEditingViewController()->okButtonPushed();
            }
            EXPECT_EQ(fileSelectors(), listedSelectors) << "after an edit from the picture";
            device->flushUploads();

            // Launched again: the keypad's settings bring back only what is there.
            controller->close();
            makeController({deviceInfo("/dev/hidraw1", 0x63, "M1")});
            const auto relaunched = editor->deviceViewControllers().value(0)->device();
            if (deleted)
                EXPECT_NE(firstSelector(relaunched->actionPage()), "preset") << "after a launch";
            EXPECT_EQ(fileSelectors(), listedSelectors) << "after a launch";
            relaunched->flushUploads();
        } while (std::next_permutation(steps.begin(), steps.end()));
    }
}

// Generated orders of drops, Undo, Redo, deletions and renames over two pages shown on two keypads, each
// step checked against a model: a keypad goes dark only when the page it shows is deleted (or an Undo takes
// it back to before it had a page); otherwise its keys show the listed page the model says, and its
// settings name that page. A step whose page is gone leaves the keypad as it is. The order an operator met
// comes first: Preset dropped on the keypad showing Playlist, Undo, Preset deleted, Redo.
TEST_F(PageEditorWindowTest, GeneratedPageMovesOverTwoKeypadsLeaveNoKeypadDarkWhileItsPageIsListed) {
    // Every step writes page files and settings, each with a sync: in memory where the machine has a
    // memory file system, so that a thousand steps take seconds.
    QTemporaryDir memory(QStringLiteral("/dev/shm/ombrel-XXXXXX"));
    if (memory.isValid())
        pointHomeAt(memory.path());
    const auto homeBack = qScopeGuard([&] {
        if (controller)
            controller->close();
        controller.reset();
        pump();
        pointHomeAt(home.path());
    });
    const QString folder =
        QTRStreamDeckController::pathToStreamDeckUserPagesFolderForDeviceWithType(QTRStreamDeckDevice::Mini);
    // Each page's keys in a colour of their own, to tell on the keypad which page it shows.
    const QStringList colours{"red", "green"};
    const QList<QRgb> rgb{qRgb(255, 0, 0), qRgb(0, 255, 0)};
    for (int page = 0; page < 2; ++page) {
        QImage image(72, 72, QImage::Format_RGB32);
        image.fill(rgb[page]);
        ASSERT_TRUE(image.save(QTRStreamDeckController::pathToStreamDeckImagesFolder() + "/" + colours[page] +
                               ".png"));
    }
    enum Kind { Drop, Undo, Redo, Delete, Rename };
    struct Step {
        Kind kind;
        int page = 0;
        int keypad = 0;
    };
    const char* const kindNames[] = {"drop", "undo", "redo", "delete", "rename"};
    QList<QList<Step>> orders{{{Drop, 1, 0}, {Undo}, {Delete, 1}, {Redo}}};
    QRandomGenerator random(20261219);
    for (int order = 0; order < 60; ++order) {
        QList<Step> steps;
        for (int n = 0; n < 10; ++n) {
            // Drops, Undo and Redo more often than deletions and renames.
            const int draw = int(random.bounded(10));
            const Kind kind = draw < 3   ? Drop
                              : draw < 5 ? Undo
                              : draw < 7 ? Redo
                              : draw < 8 ? Delete
                                         : Rename;
            steps.append({kind, int(random.bounded(2)), int(random.bounded(2))});
        }
        orders.append(steps);
    }

    int stepsRun = 0;
    for (const QList<Step>& steps : orders) {
        startAfresh(folder, QVariant());
        const QStringList firstNames{"Playlist", "Preset"};
        for (int page = 0; page < 2; ++page) {
            QVariantMap key = actionDictionary(colours[page]);
            key.insert("enabledImageName", colours[page] + ".png");
            writePageFile(QTRStreamDeckDevice::Mini, firstNames[page], QVariantList(6, key));
            QTRStreamDeckUserDefaults::setValue(
                QStringLiteral("M%1_Settings").arg(page + 1),
                QVariantMap{{"shouldUse", true}, {"actionPageName", firstNames[page]}});
        }
        makeController();
        std::shared_ptr<platform::FakeHidTransport> transports[2];
        for (int keypad = 0; keypad < 2; ++keypad)
            transports[keypad] = watcher->plug(deviceInfo(QStringLiteral("/dev/hidraw%1").arg(keypad + 1),
                                                          0x63, QStringLiteral("M%1").arg(keypad + 1)));
        pump();
        ASSERT_EQ(editor->deviceViewControllers().size(), 2);

        // The model: page names and whether each is listed, what each keypad shows (-1: dark) and the
        // window's undo stack of drops.
        struct Command {
            int keypad, from, to;
        };
        QStringList names = firstNames;
        bool listed[2] = {true, true};
        int shows[2] = {0, 1};
        QList<Command> stack;
        int done = 0;
        int renames = 0;

        const auto selectorOf = [](const std::shared_ptr<QTRStreamDeckActionPage>& page) {
            return page ? page->actionAtIndex(0)->selectorName() : QString();
        };
        const auto rowOf = [&](int page) {
            for (int row = 0; row < pages->rowCount(); ++row)
                if (selectorOf(pages->pageAtRow(row)) == colours[page])
                    return row;
            return -1;
        };
        QString trace;
        // What each key was drawn with last.
        QMap<int, QRgb> drawn[2];
        const auto check = [&] {
            for (int keypad = 0; keypad < 2; ++keypad) {
                SCOPED_TRACE(QStringLiteral("keypad %1 after %2").arg(keypad + 1).arg(trace).toStdString());
                const auto device = editor->deviceViewControllers()[keypad]->device();
                device->flushUploads();
                auto& keys = drawn[keypad];
                const auto fresh = drawnKeys(transports[keypad]->outputReports());
                transports[keypad]->clearRecords();
                for (auto key = fresh.begin(); key != fresh.end(); ++key)
                    keys.insert(key.key(), key.value());
                const QVariantMap settings = QTRStreamDeckUserDefaults::value(device->settingsKey()).toMap();
                ASSERT_EQ(keys.size(), 6);
                if (shows[keypad] < 0) {
                    EXPECT_EQ(device->actionPage(), nullptr);
                    EXPECT_FALSE(settings.contains("actionPageName"));
                    for (QRgb colour : keys)
                        EXPECT_EQ(colour, qRgb(0, 0, 0)) << "a dark keypad";
                    continue;
                }
                const int page = shows[keypad];
                ASSERT_NE(device->actionPage(), nullptr)
                    << "dark while " << names[page].toStdString() << " is listed";
                EXPECT_EQ(selectorOf(device->actionPage()), colours[page]);
                EXPECT_GE(controller->pages()->indexOf(device->actionPage()), 0) << "a listed page";
                EXPECT_EQ(settings.value("actionPageName").toString(), names[page]);
                for (QRgb colour : keys)
                    EXPECT_TRUE(near(colour, rgb[page])) << "keys of " << colours[page].toStdString();
            }
        };
        check();
        for (const Step& step : steps) {
            trace += QStringLiteral(" %1 %2 %3").arg(kindNames[step.kind]).arg(step.page).arg(step.keypad);
            switch (step.kind) {
            case Drop: {
                if (!listed[step.page])
                    continue;
                std::unique_ptr<QMimeData> dragged(pages->mimeData({pages->index(rowOf(step.page), 0)}));
                auto* picture = editor->deviceViewControllers()[step.keypad];
                ASSERT_TRUE(picture->view()->performDropWithData(dragged.get()));
                stack.resize(done);
                stack.append({step.keypad, shows[step.keypad], step.page});
                ++done;
                shows[step.keypad] = step.page;
                break;
            }
            case Undo:
                editor->undoManager()->undo();
                if (done > 0) {
                    const Command command = stack[--done];
                    if (command.from < 0 || listed[command.from])
                        shows[command.keypad] = command.from;
                }
                break;
            case Redo:
                editor->undoManager()->redo();
                if (done < stack.size()) {
                    const Command command = stack[done++];
                    if (listed[command.to])
                        shows[command.keypad] = command.to;
                }
                break;
            case Delete: {
                if (!listed[step.page])
                    continue;
                editor->setClickedRow(rowOf(step.page));
                platform::ScriptedAlerts alerts({"Delete"});
                editor->deletePageContextualAction();
                listed[step.page] = false;
                for (int& shown : shows)
                    if (shown == step.page)
                        shown = -1;
                break;
            }
            case Rename: {
                if (!listed[step.page])
                    continue;
                // The other page's name once that page is deleted, else a new one.
                const int other = 1 - step.page;
                const QString name = !listed[other] && step.keypad == 0
                                         ? names[other]
                                         : QStringLiteral("Page %1").arg(++renames);
                ASSERT_TRUE(pages->setData(
                    pages->index(rowOf(step.page), QTRStreamDeckPagesArrayController::NameColumn), name));
                names[step.page] = name;
                break;
            }
            }
            ++stepsRun;
            check();
            if (HasFatalFailure() || HasNonfatalFailure())
                return;
        }
    }
    std::printf("%lld orders, %d steps checked\n", static_cast<long long>(orders.size()), stepsRun);
}

// A key changed on a page that a keypad shows, the page then deleted and another renamed to its name and
// shown: undoing and redoing everything, the key change reaches neither the renamed page, its file, its
// entry nor the keypad.
TEST_F(PageEditorWindowTest, AKeyChangeOfADeletedPageIsUndoneAndRedoneOnNothing) {
    writePageFile(QTRStreamDeckDevice::Mini, "Preset", QVariantList(6, actionDictionary("preset")));
    writePageFile(QTRStreamDeckDevice::Mini, "Playlist", QVariantList(6, actionDictionary("playlist")));
    makeController({deviceInfo("/dev/hidraw1", 0x63, "M1")});
    auto* picture = editor->deviceViewControllers().value(0);
    ASSERT_NE(picture, nullptr);
    const auto rowNamed = [&](const QString& name) {
        for (int row = 0; row < pages->rowCount(); ++row)
            if (pages->pageAtRow(row)->displayName() == name)
                return row;
        return -1;
    };
    std::unique_ptr<QMimeData> dragged(pages->mimeData({pages->index(rowNamed("Preset"), 0)}));
    ASSERT_TRUE(picture->view()->performDropWithData(dragged.get()));
    picture->doubleClick();
    ASSERT_NE(editor->pageBeingEdited(), nullptr);
    editor->pageEditingViewController()->deviceEditingViewController()->setAction(
        QTRStreamDeckAction::fromDictionary(actionDictionary("stop")), 0, "Replace Action");
    editor->pageEditingViewController()->okButtonPushed();
    editor->setClickedRow(rowNamed("Preset"));
    {
        platform::ScriptedAlerts alerts({"Delete"});
        editor->deletePageContextualAction();
    }
    const auto renamed = pages->pageAtRow(rowNamed("Playlist"));
    ASSERT_TRUE(pages->setData(
        pages->index(rowNamed("Playlist"), QTRStreamDeckPagesArrayController::NameColumn), "Preset"));
    const QString file =
        QTRStreamDeckController::pathToStreamDeckUserPagesFolderForDeviceWithType(QTRStreamDeckDevice::Mini) +
        "/Preset.plist";
    const auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        ASSERT_EQ(pages->rowCount(), 1);
        EXPECT_EQ(pages->pageAtRow(0).get(), renamed.get()) << "the renamed page keeps its entry";
        EXPECT_EQ(renamed->actionAtIndex(0)->selectorName(), "playlist");
        EXPECT_EQ(
            platform::PropertyList::readFile(file).toMap().value("actions").toList().value(0).toMap().value(
                "selectorName"),
            "playlist");
        const auto shown = picture->device()->actionPage();
        EXPECT_TRUE(!shown || shown == renamed) << "the keypad shows " << shown->displayName().toStdString();
        if (shown) {
            picture->doubleClick();
            ASSERT_NE(editor->pageBeingEdited(), nullptr);
            editor->pageEditingViewController()->okButtonPushed();
        }
    };
    check("renamed");
    // Shown by other means than the stack, as a page switch key of the keypad does.
    picture->device()->setActionPage(renamed);
    while (editor->undoManager()->canUndo()) {
        editor->undoManager()->undo();
        check("undone");
    }
    while (editor->undoManager()->canRedo()) {
        editor->undoManager()->redo();
        check("redone");
    }
    picture->device()->flushUploads();
}

} // namespace
