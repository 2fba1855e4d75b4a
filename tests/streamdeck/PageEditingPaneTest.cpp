#include "PageEditorTestSupport.h"

#include "FileSizeLimit.h"

#include "platform/PendingEdits.h"
#include "platform/ScriptedAlerts.h"
#include "streamdeck/QTRStreamDeckActionEditingViewController.h"
#include "streamdeck/QTRStreamDeckActionImageView.h"
#include "streamdeck/QTRStreamDeckActionsArrayController.h"
#include "streamdeck/QTRStreamDeckDeviceButtonView.h"
#include "streamdeck/QTRStreamDeckDeviceEditingView.h"
#include "streamdeck/QTRStreamDeckDeviceEditingViewController.h"
#include "streamdeck/QTRStreamDeckNotifications.h"
#include "streamdeck/QTRStreamDeckPageEditingViewController.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QUndoStack>
#include <QUrl>

using namespace streamdecktest;

namespace {

class PageEditingPaneTest : public PageEditorFixture {
protected:
    void SetUp() override {
        PageEditorFixture::SetUp();
        QVariantMap play = actionDictionary("play");
        play.insert("displayName", "Play");
        QVariantMap stop = actionDictionary("stop");
        stop.insert("displayName", "Stop");
        writeResource("Stream Deck/Available Actions.plist", QVariantList{play, stop});
    }

    // Opens a Classic page whose keys hold a, b, c... for editing.
    void editClassicPage() {
        QVariantList actions;
        for (int key = 0; key < 15; ++key)
            actions.append(actionDictionary(QString(QChar('a' + key))));
        writePageFile(QTRStreamDeckDevice::Classic, "keys", actions);
        makeController();
        editor->editPage(pages->pageAtRow(0));
        pane = editor->pageEditingViewController();
        keys = pane->deviceEditingViewController();
    }

    QStringList keySelectors() const {
        QStringList selectors;
        for (auto* key : keys->view()->deviceButtonViews())
            selectors.append(key->action() ? key->action()->selectorName() : QStringLiteral("-"));
        return selectors;
    }

    QStringList actionNames() const {
        QStringList names;
        for (const auto& action : controller->availableApplicationActions())
            names.append(action->displayName());
        return names;
    }

    QVariantList savedCustomActions() const {
        return platform::PropertyList::readFile(QTRStreamDeckController::pathToStreamDeckUserPagesFolder() +
                                                "/Custom Actions.plist")
            .toList();
    }

    QStringList savedCustomActionNames() const {
        QStringList names;
        for (const QVariant& saved : savedCustomActions())
            names.append(saved.toMap().value("displayName").toString());
        return names;
    }

    QTRStreamDeckPageEditingViewController* pane = nullptr;
    QTRStreamDeckDeviceEditingViewController* keys = nullptr;
};

TEST_F(PageEditingPaneTest, KeysMoveCopyAndClearWithOneUndoEach) {
    editClassicPage();
    ASSERT_EQ(keys->view()->deviceButtonViews().size(), 15);
    const QStringList start = keySelectors();
    int changes = 0;
    QObject::connect(QTRStreamDeckNotifications::instance(), &QTRStreamDeckNotifications::actionPageDidChange,
                     pane, [&](const auto&) { ++changes; });

    // Key 2 dragged onto key 5: a move through the pasteboard, as the views do it.
    auto* key2 = keys->view()->deviceButtonViews()[2];
    auto* key5 = keys->view()->deviceButtonViews()[5];
    std::unique_ptr<QMimeData> dragged(key2->draggedData());
    EXPECT_TRUE(key5->dragEnteredWithData(dragged.get()));
    ASSERT_TRUE(key5->performDropWithData(dragged.get(), Qt::MoveAction));
    QStringList expected = start;
    expected[5] = "c";
    expected[2] = "";
    EXPECT_EQ(keySelectors(), expected);
    EXPECT_EQ(editor->pageBeingEdited()->actionAtIndex(5)->selectorName(), "c");
    EXPECT_GT(changes, 0) << "the devices hear of every key change";
    editor->undoManager()->undo();
    EXPECT_EQ(keySelectors(), start);

    // A key dropped on itself changes nothing.
    const int depth = editor->undoManager()->count();
    std::unique_ptr<QMimeData> self(key5->draggedData());
    key5->performDropWithData(self.get(), Qt::MoveAction);
    EXPECT_EQ(keySelectors(), start);
    EXPECT_EQ(editor->undoManager()->count(), depth);

    // From the actions table (no origin): only the target changes.
    std::unique_ptr<QMimeData> fromTable(
        pane->actionsArrayController()->mimeData({pane->actionsArrayController()->index(0, 0)}));
    ASSERT_TRUE(keys->view()->deviceButtonViews()[0]->performDropWithData(
        fromTable.get(), Qt::CopyAction | Qt::MoveAction | Qt::LinkAction));
    expected = start;
    expected[0] = "play";
    EXPECT_EQ(keySelectors(), expected);

    // Dragged off the device: the key is cleared.
    keys->view()->deviceButtonViews()[1]->draggingSessionEndedWithOperation(Qt::IgnoreAction);
    expected[1] = "";
    EXPECT_EQ(keySelectors(), expected);
    EXPECT_EQ(editor->undoManager()->undoText(), "Remove Action");

    // The file is written only by OK.
    const QString path = editor->pageBeingEdited()->filePath();
    const auto before = platform::PropertyList::readFile(path).toMap().value("actions").toList();
    EXPECT_EQ(before.value(0).toMap().value("selectorName").toString(), "a");
    // A file that cannot be written (the disk is full): the error is shown and the pane stays, edits and all.
    auto* okButton = pane->view()->findChild<QPushButton*>("okButton");
    {
        FileSizeLimit full(16);
        okButton->click();
    }
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains("keys"));
    ASSERT_NE(editor->pageBeingEdited(), nullptr) << "the pane stays open";
    EXPECT_EQ(keySelectors()[0], "play");
    okButton->click();
    EXPECT_EQ(editor->pageBeingEdited(), nullptr);
    const auto after = platform::PropertyList::readFile(path).toMap().value("actions").toList();
    EXPECT_EQ(after.value(0).toMap().value("selectorName").toString(), "play");
}

TEST_F(PageEditingPaneTest, DuplicatesAreUserActionsSavedAtOnceAndOnlyThoseAreEditable) {
    editClassicPage();
    pane->setClickedRow(0);
    EXPECT_FALSE(pane->validateMenuItem("edit")) << "the application's own actions are not editable";
    EXPECT_FALSE(pane->validateMenuItem("delete"));
    EXPECT_TRUE(pane->validateMenuItem("duplicate"));
    pane->duplicateAction();
    pane->duplicateAction();
    EXPECT_EQ(actionNames(), QStringList({"Play", "Stop", "Play copy 1", "Play copy 2"}));
    EXPECT_TRUE(controller->availableApplicationActions()[3]->isUserAction());
    ASSERT_EQ(savedCustomActions().size(), 2);
    EXPECT_EQ(savedCustomActions()[1].toMap().value("displayName").toString(), "Play copy 2");

    pane->setClickedRow(2);
    EXPECT_TRUE(pane->validateMenuItem("edit"));
    {
        platform::ScriptedAlerts alerts({"Cancel"});
        pane->deleteActionContextualAction();
    }
    EXPECT_TRUE(log.contains("Deletion Cancelled"));
    EXPECT_EQ(actionNames().size(), 4);
    {
        platform::ScriptedAlerts alerts({"Delete"});
        pane->deleteActionContextualAction();
        ASSERT_EQ(alerts.asked().size(), 1);
        EXPECT_EQ(alerts.asked()[0].informativeText,
                  "Deleting this action cannot be undone. Are you sure you want to do this ?");
    }
    EXPECT_EQ(actionNames(), QStringList({"Play", "Stop", "Play copy 2"}));
    EXPECT_EQ(savedCustomActions().size(), 1);
}

TEST_F(PageEditingPaneTest, EditorCopiesPickedImagesInAndCancelChangesNothing) {
    editClassicPage();
    pane->setClickedRow(0);
    pane->duplicateAction();
    const auto saved = savedCustomActions();
    auto* editorPopover = pane->actionEditingViewController();

    // Cancel leaves list and file alone.
    pane->setClickedRow(2);
    pane->editActionContextualAction();
    ASSERT_EQ(pane->indexOfEditedAction(), 2);
    editorPopover->displayNameField()->setText("Changed");
    editorPopover->cancelButtonPushed();
    EXPECT_EQ(actionNames(), QStringList({"Play", "Stop", "Play copy 1"}));
    EXPECT_EQ(savedCustomActions(), saved);
    EXPECT_FALSE(pane->indexOfEditedAction());

    // A picked red.png is copied into the images folder; an active image of a name already there is
    // not overwritten.
    QTemporaryDir pictures;
    QImage red(8, 8, QImage::Format_RGB32);
    red.fill(Qt::red);
    red.save(pictures.filePath("red.png"));
    QImage blue(8, 8, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    blue.save(pictures.filePath("on.png"));
    const QString images = QTRStreamDeckController::pathToStreamDeckImagesFolder();
    QFile(pictures.filePath("red.png")).copy(images + "/on.png");

    // The enabled image through the real open panel, the active one dropped on its well while the page
    // editor's window has the focus (as when dragging from a file manager): the editor stays for both.
    editor->window()->show();
    pane->editActionContextualAction();
    auto* editorWindow = editorPopover->view();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editorWindow));
    bool shownWhilePanelUp = false;
    bool panelSeen = false;
    QTimer answerPanel;
    QElapsedTimer answering;
    QObject::connect(&answerPanel, &QTimer::timeout, [&] {
        QFileDialog* panel = nullptr;
        for (auto* window : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QFileDialog*>(window); dialog && dialog->isVisible())
                panel = dialog;
        if (!panel)
            return;
        if (!panelSeen) {
            panelSeen = true;
            shownWhilePanelUp = editorWindow->isVisible();
        }
        // A panel that will not take the answer must fail the test, not stall it.
        if (answering.elapsed() > 30000) {
            panel->reject();
            return;
        }
        // selectFile() leaves the name field alone once it has the focus (the panel was activated
        // first on a busy machine), so the name is typed into the field as a person would.
        if (auto* name = panel->findChild<QLineEdit*>("fileNameEdit"))
            name->setText(pictures.filePath("red.png"));
        else
            panel->selectFile(pictures.filePath("red.png"));
        QMetaObject::invokeMethod(panel, "accept");
    });
    answering.start();
    answerPanel.start(10);
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QTest::mouseClick(editorWindow->findChild<QPushButton*>("selectEnabledImageButton"), Qt::LeftButton);
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, false);
    answerPanel.stop();
    ASSERT_TRUE(panelSeen);
    EXPECT_TRUE(shownWhilePanelUp);
    ASSERT_TRUE(editorWindow->isVisible()) << "the editor outlives its open panel";
    EXPECT_EQ(editorPopover->enabledImageView()->userImagePath(), pictures.filePath("red.png"));

    editor->window()->activateWindow();
    QApplication::setActiveWindow(editor->window());
    QMimeData dropped;
    dropped.setUrls({QUrl::fromLocalFile(pictures.filePath("on.png"))});
    auto* well = editorPopover->activeImageView();
    const QPoint centre = well->rect().center();
    QDragEnterEvent enter(centre, Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(well, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(centre, Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(well, &drop);
    ASSERT_TRUE(editorWindow->isVisible()) << "a drop from elsewhere leaves the editor up";
    EXPECT_EQ(well->userImagePath(), pictures.filePath("on.png"));
    editorPopover->displayNameField()->setText("Red");
    QTest::mouseClick(editorWindow->findChild<QPushButton*>("applyButton"), Qt::LeftButton);

    const auto edited = controller->availableApplicationActions()[2];
    EXPECT_EQ(edited->displayName(), "Red");
    EXPECT_EQ(edited->enabledImageName(), "red.png");
    EXPECT_EQ(edited->activeImageName(), "on.png");
    EXPECT_TRUE(edited->isUserAction());
    EXPECT_TRUE(QFile::exists(images + "/red.png"));
    EXPECT_EQ(QImage(images + "/on.png").pixel(0, 0), qRgb(255, 0, 0)) << "the file already there stays";
    EXPECT_EQ(savedCustomActions().value(0).toMap().value("enabledImageName").toString(), "red.png");
    EXPECT_FALSE(editorPopover->view()->isVisible());
}

TEST_F(PageEditingPaneTest, NewActionIsAddedAsAUserActionOnApply) {
    editClassicPage();
    pane->createNewAction();
    auto* editorPopover = pane->actionEditingViewController();
    ASSERT_NE(editorPopover->editedAction(), nullptr);
    EXPECT_FALSE(pane->indexOfEditedAction());
    editorPopover->displayNameField()->setText("Next");
    editorPopover->selectorNameField()->setText("playNext");
    editorPopover->applyButtonPushed();
    EXPECT_EQ(actionNames(), QStringList({"Play", "Stop", "Next"}));
    EXPECT_EQ(controller->availableApplicationActions()[2]->selectorName(), "playNext");
    EXPECT_EQ(savedCustomActions().size(), 1);
}

// What is typed in the action editor and not applied is kept by a save, a close and a quit (each takes the
// pending edits first), for a renamed action and a new one; an untouched editor is left open.
TEST_F(PageEditingPaneTest, TheActionEditorsTypedTextIsTakenWithEveryPendingEdit) {
    editClassicPage();
    pane->setClickedRow(0);
    pane->duplicateAction();
    auto* actionEditor = pane->actionEditingViewController();
    pane->setClickedRow(2);
    pane->editActionContextualAction();
    ASSERT_TRUE(actionEditor->view()->isVisible());
    platform::PendingEdits::commit();
    EXPECT_TRUE(actionEditor->view()->isVisible()) << "nothing typed, nothing taken";
    EXPECT_EQ(savedCustomActionNames(), QStringList({"Play copy 1"}));

    actionEditor->displayNameField()->selectAll();
    QTest::keyClicks(actionEditor->displayNameField(), "Renamed");
    platform::PendingEdits::commit();
    EXPECT_EQ(savedCustomActionNames(), QStringList({"Renamed"}));
    EXPECT_FALSE(actionEditor->isEditing());

    QTest::mouseClick(pane->view()->findChild<QPushButton*>("newActionButton"), Qt::LeftButton);
    QTest::keyClicks(actionEditor->displayNameField(), "Next");
    QTest::keyClicks(actionEditor->selectorNameField(), "playNext");
    platform::PendingEdits::commit();
    EXPECT_EQ(savedCustomActionNames(), QStringList({"Renamed", "Next"}));
    EXPECT_EQ(controller->availableApplicationActions().last()->selectorName(), "playNext");
}

// The action editor is a tool window of the page editor, wholly on the screen wherever the editor stands.
// (This screen is narrower than the editor, so it cannot stand beside it here; the rule's cases are the
// placement's own tests.)
TEST_F(PageEditingPaneTest, ActionEditorOpensWhollyOnTheScreen) {
    editClassicPage();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget* window = editor->window();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QWidget* popover = pane->actionEditingViewController()->view();
    for (const QPoint& at : {screen.topLeft(), QPoint(screen.right() - 100, screen.top()),
                             QPoint(screen.left() - window->width() + 100, screen.bottom() - 100)}) {
        window->move(at);
        QCoreApplication::processEvents();
        pane->createNewAction();
        ASSERT_TRUE(popover->isVisible());
        const QRect shown = popover->frameGeometry();
        EXPECT_TRUE(screen.contains(shown))
            << at.x() << "," << at.y() << ": " << shown.x() << "," << shown.y();
        pane->actionEditingViewController()->cancelButtonPushed();
    }
}

} // namespace

namespace {

// The editor is a window of its own, so the actions table stays usable under it: deleting there never
// makes Apply land on another action.
TEST_F(PageEditingPaneTest, ApplyChangesOnlyTheEditedActionWhateverTheTableDidMeanwhile) {
    editClassicPage();
    pane->setClickedRow(0);
    for (int copies = 0; copies < 3; ++copies)
        pane->duplicateAction();
    ASSERT_EQ(actionNames(), QStringList({"Play", "Stop", "Play copy 1", "Play copy 2", "Play copy 3"}));
    auto* editorPopover = pane->actionEditingViewController();
    auto* applyButton = editorPopover->view()->findChild<QPushButton*>("applyButton");
    const auto deleteRow = [this](int row) {
        platform::ScriptedAlerts alerts({"Delete"});
        pane->setClickedRow(row);
        pane->deleteActionContextualAction();
    };

    // An action above the edited one deleted in the table.
    pane->setClickedRow(3);
    pane->editActionContextualAction();
    editorPopover->displayNameField()->setText("Red Play copy 2");
    deleteRow(2);
    ASSERT_TRUE(editorPopover->view()->isVisible());
    EXPECT_EQ(pane->indexOfEditedAction(), 2);
    QTest::mouseClick(applyButton, Qt::LeftButton);
    EXPECT_EQ(savedCustomActionNames(), QStringList({"Red Play copy 2", "Play copy 3"}));

    // The edited action itself deleted in the table: the editor closes.
    pane->setClickedRow(3);
    pane->editActionContextualAction();
    editorPopover->displayNameField()->setText("Changed");
    deleteRow(3);
    EXPECT_FALSE(editorPopover->view()->isVisible());
    EXPECT_FALSE(pane->indexOfEditedAction());
    EXPECT_EQ(savedCustomActionNames(), QStringList({"Red Play copy 2"}));

    // Gone some other way while the editor was up: Apply says so and changes nothing.
    pane->setClickedRow(2);
    pane->editActionContextualAction();
    editorPopover->displayNameField()->setText("Changed");
    controller->removeCustomApplicationAction(controller->availableApplicationActions()[2]);
    controller->addCustomApplicationAction(QTRStreamDeckAction::fromDictionary({{"displayName", "Other"}}));
    controller->saveCustomActions();
    QTest::mouseClick(applyButton, Qt::LeftButton);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains("Red Play copy 2"));
    EXPECT_EQ(savedCustomActionNames(), QStringList({"Other"}));
    EXPECT_EQ(actionNames(), QStringList({"Play", "Stop", "Other"}));
    EXPECT_FALSE(editorPopover->view()->isVisible());
}

// OK on the page pane while the action editor is still up: an untouched editor closes with it; one with
// changes asks, and applies them (saved), discards them, or keeps the pane and the editor as they were.
TEST_F(PageEditingPaneTest, ClosingThePaneWithTheActionEditorOpenLosesNothingUnasked) {
    editClassicPage();
    pane->setClickedRow(0);
    pane->duplicateAction();
    auto* actionEditor = pane->actionEditingViewController();
    auto* okButton = pane->view()->findChild<QPushButton*>("okButton");
    const struct {
        const char* name;
        bool newAction; // made with "+", else the duplicate renamed
        QString typed;  // empty: the editor left untouched
        QString answer; // empty: no question expected
        QStringList saved;
        bool paneCloses;
    } cases[] = {
        {"untouched", false, "", "", {"Play copy 1"}, true},
        {"rename applied", false, "Renamed", "Apply", {"Renamed"}, true},
        {"new action applied", true, "Next", "Apply", {"Renamed", "Next"}, true},
        {"new action discarded", true, "Gone", "Discard", {"Renamed", "Next"}, true},
        {"kept open", false, "Kept", "Cancel", {"Renamed", "Next"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!editor->pageBeingEdited())
            editor->editPage(pages->pageAtRow(0));
        if (c.newAction)
            QTest::mouseClick(pane->view()->findChild<QPushButton*>("newActionButton"), Qt::LeftButton);
        else {
            pane->setClickedRow(2);
            pane->editActionContextualAction();
        }
        ASSERT_TRUE(actionEditor->view()->isVisible());
        if (!c.typed.isEmpty()) {
            actionEditor->displayNameField()->selectAll();
            QTest::keyClicks(actionEditor->displayNameField(), c.typed);
        }
        platform::ScriptedAlerts alerts(c.answer.isEmpty() ? QStringList() : QStringList{c.answer});
        QTest::mouseClick(okButton, Qt::LeftButton);
        ASSERT_EQ(alerts.asked().size(), c.answer.isEmpty() ? 0 : 1);
        if (!c.answer.isEmpty()) {
            EXPECT_TRUE(alerts.asked()[0].informativeText.contains(c.typed))
                << alerts.asked()[0].informativeText.toStdString();
            EXPECT_EQ(alerts.asked()[0].buttonTitles, QStringList({"Apply", "Discard", "Cancel"}));
        }
        EXPECT_EQ(savedCustomActionNames(), c.saved);
        EXPECT_EQ(editor->pageBeingEdited() == nullptr, c.paneCloses);
        EXPECT_EQ(actionEditor->view()->isVisible(), !c.paneCloses);
    }
    // Kept open: the editor still holds what was typed, and its Apply saves it.
    EXPECT_EQ(actionEditor->displayNameField()->text(), "Kept");
    QTest::mouseClick(actionEditor->view()->findChild<QPushButton*>("applyButton"), Qt::LeftButton);
    EXPECT_EQ(savedCustomActionNames(), QStringList({"Kept", "Next"}));
}

} // namespace
