// The large picture of the edited page: the generic keypad drawing with one key view per action.
// Main thread only.
#pragma once

#include <QList>
#include <QPoint>
#include <QRgb>
#include <QWidget>

class QTRStreamDeckDeviceButtonView;
class QTRStreamDeckDeviceEditingViewController;

class QTRStreamDeckDeviceEditingView : public QWidget {
    Q_OBJECT
public:
    static constexpr int viewWidth = 540;
    static constexpr int viewHeight = 300;
    static constexpr int keySize = 46;
    // The key slots drawn on the keypad body, as in the model pictures.
    static constexpr QRgb slotColour = 0xFF5C6068;
    static constexpr int slotMargin = 3;

    explicit QTRStreamDeckDeviceEditingView(QTRStreamDeckDeviceEditingViewController* viewController,
                                            QWidget* parent = nullptr);

    // Key origin, x from the left and y from the bottom of the view.
    static QPoint buttonOriginAtIndex(int index, int deviceType);
    // The same as a widget rectangle (top left origin).
    static QRect buttonRectAtIndex(int index, int deviceType);

    void createButtonViews();
    void updateButtonAtIndex(int index, bool display);
    void updateButtons();
    const QList<QTRStreamDeckDeviceButtonView*>& deviceButtonViews() const { return mDeviceButtonViews; }
    QTRStreamDeckDeviceEditingViewController* viewController() const { return mViewController; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTRStreamDeckDeviceEditingViewController* mViewController;
    QList<QTRStreamDeckDeviceButtonView*> mDeviceButtonViews;
};
