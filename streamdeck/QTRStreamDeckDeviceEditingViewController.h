// The large editable picture of the page being edited: actions dropped on keys, moved between keys or
// dragged off to clear a key, each change undoable and shown at once on the devices. Main thread only.
#pragma once

#include "streamdeck/QTRStreamDeckDeviceEditingView.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

class QUndoStack;
class QTRStreamDeckAction;
class QTRStreamDeckActionPage;
class QTRStreamDeckPageList;

class QTRStreamDeckDeviceEditingViewController : public QObject {
    Q_OBJECT
public:
    // The undo stack is the window's; not owned.
    explicit QTRStreamDeckDeviceEditingViewController(QUndoStack* undoManager, QObject* parent = nullptr);
    ~QTRStreamDeckDeviceEditingViewController() override;

    QTRStreamDeckDeviceEditingView* view() const { return mView; }
    // The controller's pages: an undo or redo leaves a page alone once it is deleted. Not owned.
    void setPageList(QTRStreamDeckPageList* pages);

    void setEditedPage(const std::shared_ptr<QTRStreamDeckActionPage>& page);
    const std::shared_ptr<QTRStreamDeckActionPage>& editedPage() const { return mEditedPage; }

    // Puts the action on the key, with the inverse on the undo stack under the name.
    void setAction(const std::shared_ptr<QTRStreamDeckAction>& action, unsigned index, const QString& name);
    // An action dropped on a key, from another key (origin) or from the actions table (no origin).
    void buttonAtIndexDidReceiveAction(unsigned target, const std::shared_ptr<QTRStreamDeckAction>& action,
                                       std::optional<unsigned> origin, bool copy);
    // A key's action dragged off the device.
    void buttonHasBeenRemovedAtIndex(unsigned index);

private:
    int keyCount() const;

    std::shared_ptr<QTRStreamDeckActionPage> mEditedPage;
    QPointer<QUndoStack> mUndoManager;
    QPointer<QTRStreamDeckPageList> mPages;
    QPointer<QTRStreamDeckDeviceEditingView> mView;
};
