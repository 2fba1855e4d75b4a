// The pane editing one page in the page editor: the page's large picture beside the table of application
// actions to drag onto its keys; the table also makes, edits, duplicates and deletes the user's own
// actions, which are saved at once. Main thread only.
#pragma once

#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

class QMenu;
class QPushButton;
class QWidget;
class QTRStreamDeckAction;
class QTRStreamDeckActionEditingViewController;
class QTRStreamDeckActionPage;
class QTRStreamDeckActionsArrayController;
class QTRStreamDeckController;
class QTRStreamDeckCustomTableView;
class QTRStreamDeckDeviceEditingViewController;
class QTRStreamDeckWindowController;

class QTRStreamDeckPageEditingViewController : public QObject {
    Q_OBJECT
public:
    explicit QTRStreamDeckPageEditingViewController(QTRStreamDeckWindowController* windowController);
    ~QTRStreamDeckPageEditingViewController() override;

    QWidget* view() const { return mView; }
    QTRStreamDeckWindowController* windowController() const { return mWindowController; }
    QTRStreamDeckDeviceEditingViewController* deviceEditingViewController() const {
        return mDeviceEditingViewController;
    }
    QTRStreamDeckActionEditingViewController* actionEditingViewController() const {
        return mActionEditingViewController;
    }
    QTRStreamDeckCustomTableView* availableActionsTableView() const { return mAvailableActionsTableView; }
    QTRStreamDeckActionsArrayController* actionsArrayController() const { return mActionsArrayController; }
    QWidget* editActionPopover() const;
    // Where the action open in the editor stands in the list now; none for a new action.
    std::optional<int> indexOfEditedAction() const;

    void setEditedPage(const std::shared_ptr<QTRStreamDeckActionPage>& page);
    const std::shared_ptr<QTRStreamDeckActionPage>& editedPage() const { return mEditedPage; }

    // User actions are saved on every change only while the pane is shown.
    void setShown(bool shown) { mShown = shown; }

    void editAction(const std::shared_ptr<QTRStreamDeckAction>& action, QWidget* fromView);
    void applyActionChangesForAction(const std::shared_ptr<QTRStreamDeckAction>& action);
    void setClickedRow(int row) { mClickedRow = row; }
    void editActionContextualAction();
    void duplicateAction();
    void deleteActionContextualAction();
    // Works on the selection of exactly one row.
    void deleteAction();
    void deleteActionAtIndex(int index);
    void createNewAction();
    void doubleClickOnAvailableActionsTableView(int row);
    // Writes the page's file and closes the pane, after settling what the action editor still holds.
    void okButtonPushed();
    // Items by identifier: "edit", "delete", "duplicate", "new".
    bool validateMenuItem(const QString& identifier) const;

private:
    QTRStreamDeckController* controller() const;
    std::optional<int> indexOfAction(const std::shared_ptr<QTRStreamDeckAction>& action) const;
    void willChangeAvailableActions();
    void didChangeAvailableActions();
    void showPopoverAt(QWidget* anchor);
    void refreshCellViews();
    void showContextMenu(const QPoint& position);
    // Before the pane closes: an untouched editor just closes; one with changes asks whether to apply or
    // discard them, or to keep the pane open (false).
    bool closeActionEditor();

    QTRStreamDeckDeviceEditingViewController* mDeviceEditingViewController = nullptr;
    QTRStreamDeckActionEditingViewController* mActionEditingViewController = nullptr;
    // The listed action open in the editor, kept itself: the table stays usable while the editor is up,
    // so its place can change under it. Null for a new action.
    std::shared_ptr<QTRStreamDeckAction> mEditedAction;
    QTRStreamDeckActionsArrayController* mActionsArrayController = nullptr;
    QTRStreamDeckCustomTableView* mAvailableActionsTableView = nullptr;
    QPushButton* mNewActionButton = nullptr;
    QMenu* mContextMenu = nullptr;
    std::shared_ptr<QTRStreamDeckActionPage> mEditedPage;
    QPointer<QTRStreamDeckWindowController> mWindowController;
    QPointer<QWidget> mView;
    int mClickedRow = -1;
    bool mShown = false;
};
