// One key of the edited page's large picture: draws the key's action, is dragged to another key or off
// the device, and takes actions dropped from the actions table or another key. Main thread only.
#pragma once

#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QMimeData;
class QTRStreamDeckAction;
class QTRStreamDeckDeviceEditingViewController;

class QTRStreamDeckDeviceButtonView : public QWidget {
    Q_OBJECT
public:
    static const QString originButtonIndexPasteboardType;
    static QString originButtonIndexMimeType();

    QTRStreamDeckDeviceButtonView(QTRStreamDeckDeviceEditingViewController* viewController, unsigned index,
                                  QWidget* parent = nullptr);

    const std::shared_ptr<QTRStreamDeckAction>& action() const { return mAction; }
    void setAction(const std::shared_ptr<QTRStreamDeckAction>& action);
    unsigned index() const { return mIndex; }
    bool isSelected() const { return mIsSelected; }
    QTRStreamDeckDeviceEditingViewController* viewController() const { return mViewController; }

    // The one action of the pasteboard, or null.
    static std::shared_ptr<QTRStreamDeckAction> actionFromPasteboard(const QMimeData* data);
    static std::optional<unsigned> originButtonIndexFromPasteboard(const QMimeData* data);
    // What a drag from this key carries: the action and the key's index.
    QMimeData* draggedData() const;

    // Drop handling, also driven by tests.
    bool dragEnteredWithData(const QMimeData* data);
    void dragExited();
    bool performDropWithData(const QMimeData* data, Qt::DropActions allowedActions);
    // A drag from this key ended; with no operation the key is cleared.
    void draggingSessionEndedWithOperation(Qt::DropAction operation);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QPointer<QTRStreamDeckDeviceEditingViewController> mViewController;
    std::shared_ptr<QTRStreamDeckAction> mAction;
    unsigned mIndex;
    bool mIsSelected = false;
    QPoint mPressPosition;
};
