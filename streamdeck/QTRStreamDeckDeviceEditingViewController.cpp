/*
 * Turns drops and removals on keys into undoable changes of the edited page. Both paths end in
 * setAction(), which wraps the old and new action in a command; running that command writes the
 * page, refreshes the key if the page is still shown and announces the change. The commands hold
 * weak references, since they can outlive the page, this controller and the page list.
 */
#include "streamdeck/QTRStreamDeckDeviceEditingViewController.h"

#include "streamdeck/QTRStreamDeckAction.h"
#include "streamdeck/QTRStreamDeckActionPage.h"
#include "streamdeck/QTRStreamDeckDeviceButtonView.h"
#include "streamdeck/QTRStreamDeckDeviceEditingView.h"
#include "streamdeck/QTRStreamDeckNotifications.h"
#include "streamdeck/QTRStreamDeckPageList.h"
#include "streamdeck/QTRStreamDeckUndoCommand.h"

#include <QUndoStack>

QTRStreamDeckDeviceEditingViewController::QTRStreamDeckDeviceEditingViewController(QUndoStack* undoManager,
                                                                                   QObject* parent)
    : QObject(parent), mUndoManager(undoManager), mView(new QTRStreamDeckDeviceEditingView(this)) {}

// The view is created without a parent, so it is deleted here. If a parent widget has deleted it
// already, the QPointer is null and the delete does nothing.
QTRStreamDeckDeviceEditingViewController::~QTRStreamDeckDeviceEditingViewController() {
    delete mView.data();
}

void QTRStreamDeckDeviceEditingViewController::setEditedPage(
    const std::shared_ptr<QTRStreamDeckActionPage>& page) {
    mEditedPage = page;
    if (mView)
        mView->createButtonViews();
}

void QTRStreamDeckDeviceEditingViewController::setPageList(QTRStreamDeckPageList* pages) {
    mPages = pages;
}

// Counts the key views, not the page's actions. With no view or no page it is 0, which makes the
// drop and removal handlers change nothing.
int QTRStreamDeckDeviceEditingViewController::keyCount() const {
    return mView ? int(mView->deviceButtonViews().size()) : 0;
}

void QTRStreamDeckDeviceEditingViewController::setAction(const std::shared_ptr<QTRStreamDeckAction>& action,
                                                         unsigned index, const QString& name) {
    if (!mEditedPage || !action)
        return;
    const auto previous = mEditedPage->actionAtIndex(int(index));
    // The undo stack outlives the page being edited: undo works on the page it was made for.
    const std::weak_ptr<QTRStreamDeckActionPage> page = mEditedPage;
    QPointer<QTRStreamDeckDeviceEditingViewController> self(this);
    const QPointer<QTRStreamDeckPageList> pages = mPages;
    const auto apply = [self, page, pages, index](const std::shared_ptr<QTRStreamDeckAction>& to) {
        const auto target = page.lock();
        if (!target || !to || (pages && pages->wasRemoved(*target)))
            return;
        target->setActionAtIndex(to, int(index));
        // The key is redrawn just while its page is the one being edited; the notification below
        // goes out for another page too.
        if (self && self->mEditedPage == target && self->mView)
            self->mView->updateButtonAtIndex(int(index), true);
        emit QTRStreamDeckNotifications::instance()->actionPageDidChange(target);
    };
    auto* command = new QTRStreamDeckUndoCommand(
        name, [apply, action] { apply(action); }, [apply, previous] { apply(previous); });
    if (mUndoManager) {
        // QUndoStack::push() takes ownership and calls redo() at once, which is what applies the
        // change. Applying it before the push would do it twice.
        mUndoManager->push(command);
    } else {
        command->redo();
        delete command;
    }
}

void QTRStreamDeckDeviceEditingViewController::buttonAtIndexDidReceiveAction(
    unsigned target, const std::shared_ptr<QTRStreamDeckAction>& action, std::optional<unsigned> origin,
    bool copy) {
    // Without this return, a move onto the same key would set the action and then clear it again.
    if (origin && *origin == target)
        return;
    const bool clearsOrigin = !copy && origin && int(*origin) < keyCount();
    // A move is one step to undo.
    if (mUndoManager && clearsOrigin)
        mUndoManager->beginMacro(tr("Remove Action"));
    if (int(target) < keyCount())
        setAction(action, target, tr("Replace Action"));
    // Moving from key 2 to key 5 sets key 5 and then empties key 2. Undoing the macro runs
    // backwards: key 2 gets its action back, then key 5 its former one.
    if (clearsOrigin)
        setAction(QTRStreamDeckAction::emptyAction(), *origin, tr("Remove Action"));
    if (mUndoManager && clearsOrigin)
        mUndoManager->endMacro();
}

void QTRStreamDeckDeviceEditingViewController::buttonHasBeenRemovedAtIndex(unsigned index) {
    if (int(index) < keyCount())
        setAction(QTRStreamDeckAction::emptyAction(), index, tr("Remove Action"));
}
