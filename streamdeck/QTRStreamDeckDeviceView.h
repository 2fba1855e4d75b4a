// The small picture of a connected keypad: the model's picture with the key images of its current page;
// takes pages dropped from the pages table. Main thread only.
#pragma once

#include <QPointF>
#include <QWidget>

#include <memory>

class QMimeData;
class QTRStreamDeckActionPage;
class QTRStreamDeckDeviceViewController;

class QTRStreamDeckDeviceView : public QWidget {
    Q_OBJECT
public:
    static constexpr int viewWidth = 320;
    static constexpr int viewHeight = 180;
    static constexpr double keySize = 18;
    // The slot drawn around each key image.
    static constexpr double slotMargin = 1;

    explicit QTRStreamDeckDeviceView(QTRStreamDeckDeviceViewController* viewController,
                                     QWidget* parent = nullptr);

    // Key origin in the picture, x from the left and y from the bottom.
    static QPointF buttonOriginAtIndex(int index, int deviceType);
    // The same as a rectangle in widget coordinates (top left origin).
    static QRectF buttonRectAtIndex(int index, int deviceType, double viewHeight);
    // The one page of the pasteboard, or null.
    static std::shared_ptr<QTRStreamDeckActionPage> actionPageFromPasteboard(const QMimeData* data);

    bool isSelected() const { return mIsSelected; }
    QTRStreamDeckDeviceViewController* viewController() const { return mViewController; }
    void clearViewController() { mViewController = nullptr; }
    // Taken out of the window (its keypad went): refuses drops from now, is hidden, and deletes itself once
    // no drag is over it. A drag that a widget took goes on dispatching to it until it leaves it or drops
    // there, also from within its own loop.
    void retire();

    // Drop handling, also driven by tests: whether the data may be dropped (and the highlight set).
    bool dragEnteredWithData(const QMimeData* data);
    void dragExited();
    bool performDropWithData(const QMimeData* data);

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QTRStreamDeckDeviceViewController* mViewController;
    bool mIsSelected = false;
    bool mDragInside = false;
    bool mRetired = false;
};
