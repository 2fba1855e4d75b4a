/*
 * Builds the pane in which a page is edited, with its keys on the left and the table of available
 * actions on the right, and changes the controller's action list from that table. Editing starts
 * by remembering the listed action, or none for a new one, and giving the action editor a copy or
 * a fresh object. The editor hands its result back through a delegate, which replaces the
 * remembered action or adds a new one. List changes go between willChangeAvailableActions and
 * didChangeAvailableActions, so that the table follows them and they are saved while the pane is
 * shown. OK settles an open action editor first, then writes the page, and closes the pane last.
 */
#include "streamdeck/QTRStreamDeckPageEditingViewController.h"

#include "platform/AlertPresenter.h"
#include "platform/ScreenPlacement.h"
#include "platform/SystemLog.h"
#include "streamdeck/QTRStreamDeckAction.h"
#include "streamdeck/QTRStreamDeckActionEditingViewController.h"
#include "streamdeck/QTRStreamDeckActionPage.h"
#include "streamdeck/QTRStreamDeckActionTableCellView.h"
#include "streamdeck/QTRStreamDeckActionsArrayController.h"
#include "streamdeck/QTRStreamDeckController.h"
#include "streamdeck/QTRStreamDeckCustomTableView.h"
#include "streamdeck/QTRStreamDeckDeviceEditingView.h"
#include "streamdeck/QTRStreamDeckDeviceEditingViewController.h"
#include "streamdeck/QTRStreamDeckWindowController.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QUndoStack>
#include <QVBoxLayout>

#include <utility>

// Creates the child controllers before the widgets that show them, then the menu, and fills the
// edit cells last. A null window controller is accepted: the keys then get no undo stack and no
// page list, and the methods that need a controller return early.
QTRStreamDeckPageEditingViewController::QTRStreamDeckPageEditingViewController(
    QTRStreamDeckWindowController* windowController)
    : QObject(windowController), mWindowController(windowController) {
    mDeviceEditingViewController = new QTRStreamDeckDeviceEditingViewController(
        windowController ? windowController->undoManager() : nullptr, this);
    if (windowController && windowController->streamDeckController())
        mDeviceEditingViewController->setPageList(windowController->streamDeckController()->pages());
    mActionEditingViewController = new QTRStreamDeckActionEditingViewController(this);
    // The way back from the action editor: what it hands over here is put into the controller's
    // list. Until then the editor's work does not touch that list.
    mActionEditingViewController->setDelegate(
        [this](const std::shared_ptr<QTRStreamDeckAction>& action) { applyActionChangesForAction(action); });

    mView = new QWidget;
    mView->setObjectName(QStringLiteral("QTRStreamDeckPageEditingViewController"));
    auto* layout = new QHBoxLayout(mView);

    auto* left = new QVBoxLayout;
    auto* container = new QWidget(mView);
    container->setObjectName(QStringLiteral("streamDeckDeviceContainerView"));
    // The key view is placed by hand, not by a layout, so the container does not grow with it. Its
    // minimum size must therefore include the 40 pixel offset on the left and top, or the last
    // keys would be cut off.
    container->setMinimumSize(QTRStreamDeckDeviceEditingView::viewWidth + 40,
                              QTRStreamDeckDeviceEditingView::viewHeight + 40);
    // Set 40 in from the container's corner.
    mDeviceEditingViewController->view()->setParent(container);
    mDeviceEditingViewController->view()->move(40, 40);
    left->addWidget(container);
    left->addStretch();
    auto* ok = new QPushButton(tr("OK"), mView);
    ok->setObjectName(QStringLiteral("okButton"));
    ok->setDefault(true);
    auto* okRow = new QHBoxLayout;
    okRow->addStretch();
    okRow->addWidget(ok);
    left->addLayout(okRow);
    layout->addLayout(left, 1);
    connect(ok, &QPushButton::clicked, this, &QTRStreamDeckPageEditingViewController::okButtonPushed);

    auto* right = new QVBoxLayout;
    right->addWidget(new QLabel(tr("Drag actions onto the keys:"), mView));
    // The table's model reads its actions from the window's controller. Its rows are what
    // actionAtRow is asked for below.
    mActionsArrayController = new QTRStreamDeckActionsArrayController(controller(), this);
    mAvailableActionsTableView = new QTRStreamDeckCustomTableView(mView);
    mAvailableActionsTableView->setObjectName(QStringLiteral("availableActionsTableView"));
    mAvailableActionsTableView->setModel(mActionsArrayController);
    mAvailableActionsTableView->setSelectionMode(QAbstractItemView::SingleSelection);
    mAvailableActionsTableView->setDragDropMode(QAbstractItemView::DragOnly);
    mAvailableActionsTableView->setAcceptDrops(false);
    // Dragging to a key is a copy by default: the action must stay in the table so that it can be
    // put on further keys.
    mAvailableActionsTableView->setDefaultDropAction(Qt::CopyAction);
    mAvailableActionsTableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    mAvailableActionsTableView->horizontalHeader()->hide();
    mAvailableActionsTableView->horizontalHeader()->setSectionResizeMode(
        QTRStreamDeckActionsArrayController::NameColumn, QHeaderView::Stretch);
    mAvailableActionsTableView->horizontalHeader()->setSectionResizeMode(
        QTRStreamDeckActionsArrayController::EditColumn, QHeaderView::ResizeToContents);
    mAvailableActionsTableView->setIconSize(QSize(24, 24));
    mAvailableActionsTableView->setMinimumWidth(260);
    right->addWidget(mAvailableActionsTableView);
    auto* buttons = new QHBoxLayout;
    mNewActionButton = new QPushButton(QStringLiteral("+"), mView);
    mNewActionButton->setObjectName(QStringLiteral("newActionButton"));
    mNewActionButton->setToolTip(tr("New Action"));
    buttons->addWidget(mNewActionButton);
    buttons->addStretch();
    right->addLayout(buttons);
    layout->addLayout(right, 1);
    connect(mNewActionButton, &QPushButton::clicked, this,
            &QTRStreamDeckPageEditingViewController::createNewAction);
    connect(mAvailableActionsTableView, &QTRStreamDeckCustomTableView::rowDoubleClicked, this,
            &QTRStreamDeckPageEditingViewController::doubleClickOnAvailableActionsTableView);
    connect(mAvailableActionsTableView, &QWidget::customContextMenuRequested, this,
            &QTRStreamDeckPageEditingViewController::showContextMenu);
    // Connected after setModel on purpose. Slots run in the order of connection, so the table
    // first handles the reset, in which it drops its index widgets, and the new cells are set
    // afterwards. The other way round they would be lost at once.
    connect(mActionsArrayController, &QAbstractItemModel::modelReset, this,
            &QTRStreamDeckPageEditingViewController::refreshCellViews);

    mContextMenu = new QMenu(mView);
    // The order matters: the connections below pick the entries by position, 0 for edit to 3 for
    // new. An entry put in between shifts those after it. The first string becomes the object
    // name, by which validateMenuItem tells the entries apart; it is not translated.
    const QList<std::pair<const char*, QString>> items{{"edit", tr("Edit")},
                                                       {"duplicate", tr("Duplicate")},
                                                       {"delete", tr("Delete")},
                                                       {"new", tr("New Action")}};
    for (const auto& [identifier, title] : items)
        mContextMenu->addAction(title)->setObjectName(QString::fromLatin1(identifier));
    const auto actions = mContextMenu->actions();
    connect(actions.at(0), &QAction::triggered, this,
            &QTRStreamDeckPageEditingViewController::editActionContextualAction);
    connect(actions.at(1), &QAction::triggered, this,
            &QTRStreamDeckPageEditingViewController::duplicateAction);
    connect(actions.at(2), &QAction::triggered, this,
            &QTRStreamDeckPageEditingViewController::deleteActionContextualAction);
    connect(actions.at(3), &QAction::triggered, this,
            &QTRStreamDeckPageEditingViewController::createNewAction);
    // Rows the model already has sent no reset to this object, so their cells are made here.
    refreshCellViews();
}

QTRStreamDeckPageEditingViewController::~QTRStreamDeckPageEditingViewController() {
    // The view was created without a parent, so it is deleted here, and its child widgets and the
    // menu go with it. This happens before QObject deletes the child controllers, so the table's
    // model is still there while the table goes.
    delete mView.data();
}

QTRStreamDeckController* QTRStreamDeckPageEditingViewController::controller() const {
    return mWindowController ? mWindowController->streamDeckController() : nullptr;
}

QWidget* QTRStreamDeckPageEditingViewController::editActionPopover() const {
    return mActionEditingViewController->view();
}

void QTRStreamDeckPageEditingViewController::setEditedPage(
    const std::shared_ptr<QTRStreamDeckActionPage>& page) {
    mEditedPage = page;
    // The keys are switched to the page first; the table is then refreshed separately, as its
    // actions do not belong to the page.
    mDeviceEditingViewController->setEditedPage(page);
    // The list may have changed while the pane was away.
    mActionsArrayController->willChange();
    // Completes the refresh on the model directly. didChangeAvailableActions would also save the
    // custom actions, though nothing in them was changed here.
    mActionsArrayController->didChange();
}

// Gives each row a new edit cell. The table owns the cells and replaces an earlier one in the same
// place. A cell's callback passes the action object and not a row number, so it still means the
// same action after rows have moved.
void QTRStreamDeckPageEditingViewController::refreshCellViews() {
    for (int row = 0; row < mActionsArrayController->rowCount(); ++row)
        mAvailableActionsTableView->setIndexWidget(
            mActionsArrayController->index(row, QTRStreamDeckActionsArrayController::EditColumn),
            new QTRStreamDeckActionTableCellView(mActionsArrayController->actionAtRow(row),
                                                 [this](const std::shared_ptr<QTRStreamDeckAction>& action,
                                                        QWidget* from) { editAction(action, from); }));
}

// Must come before the controller's list is changed, and be followed by didChangeAvailableActions
// once it has been.
void QTRStreamDeckPageEditingViewController::willChangeAvailableActions() {
    mActionsArrayController->willChange();
}

// Ends the change begun by willChangeAvailableActions. While the pane is shown the custom actions
// are saved at each change, without waiting for OK, so leaving the page unsaved does not take them
// back.
void QTRStreamDeckPageEditingViewController::didChangeAvailableActions() {
    mActionsArrayController->didChange();
    if (mShown && controller())
        controller()->saveCustomActions();
}

// Shows the one action editor view, which is used again for each action. It gets a new parent only
// when the anchor is in another window; setParent hides a widget, so show must follow. Without an
// anchor it keeps its parent and position.
void QTRStreamDeckPageEditingViewController::showPopoverAt(QWidget* anchor) {
    QWidget* popover = editActionPopover();
    // Kept above the page editor's window, as a tool window of it.
    if (anchor && popover->parentWidget() != anchor->window())
        popover->setParent(anchor->window(), Qt::Tool);
    popover->adjustSize();
    if (anchor) {
        // Beside the page editor, level with the anchor, so that it covers none of the keys it edits for.
        const QRect window = anchor->window()->frameGeometry();
        // As wide as the whole window but only as high as the anchor. With a window from x 100 to
        // 900 and an anchor at y 300, 24 high, this is the strip at (100, 300) of 800 by 24. Being
        // beside it means being beside the window.
        const QRect at(QPoint(window.left(), anchor->mapToGlobal(QPoint(0, 0)).y()),
                       QSize(window.width(), anchor->height()));
        popover->move(platform::ScreenPlacement::beside(at, popover->frameGeometry().size(), Qt::LeftEdge,
                                                        platform::ScreenPlacement::availableArea(at, anchor))
                          .topLeft());
    }
    popover->show();
    popover->raise();
    popover->activateWindow();
}

void QTRStreamDeckPageEditingViewController::editAction(const std::shared_ptr<QTRStreamDeckAction>& action,
                                                        QWidget* fromView) {
    if (!action || !controller())
        return;
    // The list is searched for this very object, since shared pointers compare by address. An
    // action that has left the list is not opened.
    if (!controller()->availableApplicationActions().contains(action))
        return;
    // The listed object is remembered, to be found again when the changes are applied, while the
    // editor works on a copy. Cancelling thus leaves the listed action as it was.
    mEditedAction = action;
    mActionEditingViewController->editAction(action->copy());
    showPopoverAt(fromView);
}

void QTRStreamDeckPageEditingViewController::applyActionChangesForAction(
    const std::shared_ptr<QTRStreamDeckAction>& action) {
    // Taken and cleared in one step, so that the next apply cannot hit this action again. Null
    // here means that a new action was being made. With a null result the editor is just hidden
    // and the list stays as it is.
    const auto edited = std::exchange(mEditedAction, nullptr);
    editActionPopover()->hide();
    if (!action || !controller())
        return;
    // Looked up now and not when editing began, as the list may have changed meanwhile. If the
    // action was at 5 and one before it was deleted, it is now replaced at 4.
    const std::optional<int> index = edited ? indexOfAction(edited) : std::nullopt;
    if (edited && !index) {
        // Its place may hold another action by now: that one must stay.
        QTRStreamDeckController::presentError(
            tr("The action \"%1\" was deleted while it was being edited; the changes were not kept.")
                .arg(edited->displayName()));
        return;
    }
    willChangeAvailableActions();
    if (index)
        controller()->replaceCustomApplicationAction(action, *index);
    else
        controller()->addCustomApplicationAction(action);
    didChangeAvailableActions();
}

// The position of this very object in the controller's list; a copy with the same contents is not
// found. Without a controller the result is empty, the same as for an action that is not listed.
std::optional<int> QTRStreamDeckPageEditingViewController::indexOfAction(
    const std::shared_ptr<QTRStreamDeckAction>& action) const {
    const int index = controller() ? int(controller()->availableApplicationActions().indexOf(action)) : -1;
    return index < 0 ? std::nullopt : std::optional<int>(index);
}

// Empty for a new action too, since createNewAction clears the remembered one.
std::optional<int> QTRStreamDeckPageEditingViewController::indexOfEditedAction() const {
    return mEditedAction ? indexOfAction(mEditedAction) : std::nullopt;
}

// Editing and deleting need a user action in the clicked row. Duplicating is offered for any row,
// and duplicateAction itself does nothing where there is no action. An unknown identifier is
// refused.
bool QTRStreamDeckPageEditingViewController::validateMenuItem(const QString& identifier) const {
    if (identifier == QLatin1String("edit") || identifier == QLatin1String("delete")) {
        const auto action = mActionsArrayController->actionAtRow(mClickedRow);
        return action && action->isUserAction();
    }
    return identifier == QLatin1String("duplicate") || identifier == QLatin1String("new");
}

void QTRStreamDeckPageEditingViewController::showContextMenu(const QPoint& position) {
    // Set before the entries are validated, since validateMenuItem reads it; the entries' handlers
    // use it afterwards.
    mClickedRow = mAvailableActionsTableView->rowAtPoint(position);
    for (QAction* item : mContextMenu->actions())
        item->setEnabled(validateMenuItem(item->objectName()));
    mContextMenu->exec(mAvailableActionsTableView->viewport()->mapToGlobal(position));
}

void QTRStreamDeckPageEditingViewController::editActionContextualAction() {
    // Checked again here because the menu runs its own event loop, in which the list can change
    // after the entries were enabled.
    if (!validateMenuItem(QStringLiteral("edit")))
        return;
    // The editor opens level with the row's cell, or with the table's viewport if the row has
    // none.
    QWidget* cell = mAvailableActionsTableView->indexWidget(
        mActionsArrayController->index(mClickedRow, QTRStreamDeckActionsArrayController::EditColumn));
    editAction(mActionsArrayController->actionAtRow(mClickedRow),
               cell ? cell : mAvailableActionsTableView->viewport());
}

void QTRStreamDeckPageEditingViewController::duplicateAction() {
    const auto original = mActionsArrayController->actionAtRow(mClickedRow);
    if (!original || !controller())
        return;
    // A new object made from the original's dictionary, so later edits of one do not reach the
    // other.
    auto duplicate = QTRStreamDeckAction::fromDictionary(original->dictionary());
    QStringList names;
    for (const auto& action : controller()->availableApplicationActions())
        names.append(action->displayName());
    duplicate->setDisplayName(QTRStreamDeckActionPage::generateUniqueDisplayName(
        original->displayName(), names, true, QStringLiteral(" ")));
    // Set whatever the original was: a duplicate of one of the application's own actions can then
    // be edited and deleted.
    duplicate->setIsUserAction(true);
    willChangeAvailableActions();
    controller()->addCustomApplicationAction(duplicate);
    didChangeAvailableActions();
}

void QTRStreamDeckPageEditingViewController::deleteActionContextualAction() {
    if (validateMenuItem(QStringLiteral("delete")))
        deleteActionAtIndex(mClickedRow);
}

// Works on the selected row, unlike the menu entry, which works on the clicked one. Nothing
// happens without a selection.
void QTRStreamDeckPageEditingViewController::deleteAction() {
    const QModelIndexList rows = mAvailableActionsTableView->selectionModel()->selectedRows();
    if (rows.size() == 1)
        deleteActionAtIndex(rows.first().row());
}

void QTRStreamDeckPageEditingViewController::deleteActionAtIndex(int index) {
    // The object is held while the question is open, and it is removed by object and not by row,
    // so a row that moves meanwhile does not lead to another action being deleted.
    const auto action = mActionsArrayController->actionAtRow(index);
    // The application's own actions cannot be deleted.
    if (!action || !action->isUserAction() || !controller())
        return;
    const int answer = platform::AlertPresenter::runModal(
        {platform::Alert::Style::Warning,
         QStringLiteral("Warning !"),
         QStringLiteral("Deleting this action cannot be undone. Are you sure you want to do this ?"),
         {QStringLiteral("Cancel"), QStringLiteral("Delete")}});
    // The answer is the button's position in the list above: 0 is Cancel, 1 is Delete. Anything
    // but 1 keeps the action.
    if (answer != 1) {
        platform::SystemLog::write(QStringLiteral("Deletion Cancelled"));
        return;
    }
    willChangeAvailableActions();
    controller()->removeCustomApplicationAction(action);
    didChangeAvailableActions();
    // The editor of a deleted action has nothing left to apply to.
    if (action == mEditedAction)
        mActionEditingViewController->cancelButtonPushed();
}

void QTRStreamDeckPageEditingViewController::createNewAction() {
    auto action = std::make_shared<QTRStreamDeckAction>();
    action->setIsUserAction(true);
    action->setStatus(QTRStreamDeckAction::Disabled);
    // With no action remembered, applying adds this one to the list. A leftover from an earlier
    // edit would be replaced by it instead.
    mEditedAction.reset();
    mActionEditingViewController->editAction(action);
    // The button's parent is the pane itself, so the editor is placed level with the pane's top
    // and not with the button.
    showPopoverAt(mNewActionButton->parentWidget());
}

void QTRStreamDeckPageEditingViewController::doubleClickOnAvailableActionsTableView(int row) {
    // editAction does not ask whether the action is the user's, so that is tested here; a double
    // click on one of the application's own actions does nothing.
    const auto action = mActionsArrayController->actionAtRow(row);
    if (action && action->isUserAction())
        editAction(action, mAvailableActionsTableView->viewport());
}

// Settles an open action editor before the pane closes. True means that closing may go on, false
// that the operator chose to stay.
bool QTRStreamDeckPageEditingViewController::closeActionEditor() {
    // The editor is a window of its own that outlives the pane; applied after the pane has gone, its
    // changes would not be saved.
    auto* actionEditor = mActionEditingViewController;
    if (!actionEditor->isEditing())
        return true;
    // Without changes there is nothing to ask about, so the editor is simply cancelled.
    if (!actionEditor->hasChanges()) {
        actionEditor->cancelButtonPushed();
        return true;
    }
    // Read from the field, so that the question shows the name as typed so far, even if it was not
    // applied yet.
    const QString name = actionEditor->displayNameField()->text();
    const int answer = platform::AlertPresenter::runModal(
        {platform::Alert::Style::Warning,
         QStringLiteral("Warning !"),
         tr("The action \"%1\" has changes in the action editor that were not applied. Apply them, or "
            "discard them?")
             .arg(name.isEmpty() ? tr("Untitled") : name),
         {tr("Apply"), tr("Discard"), QStringLiteral("Cancel")}});
    // 0 applies and 1 discards; any other answer leaves the editor open with its changes.
    if (answer == 0)
        actionEditor->applyButtonPushed();
    else if (answer == 1)
        actionEditor->cancelButtonPushed();
    else
        return false;
    return true;
}

void QTRStreamDeckPageEditingViewController::okButtonPushed() {
    // Comes before the page is written, because the operator can still cancel here; the page is
    // then neither saved nor closed.
    if (!mWindowController || !closeActionEditor())
        return;
    // With no page being edited there is nothing to write and the pane just closes. A failed write
    // returns before closeEditPane is reached.
    if (const auto page = mWindowController->pageBeingEdited(); page && !page->writePage()) {
        // The pane stays with its edits, so they can be saved once the file can be written again.
        QTRStreamDeckController::presentError(
            tr("The page \"%1\" could not be saved.").arg(page->displayName()));
        return;
    }
    mWindowController->closeEditPane();
}
