// The small picture of one connected keypad in the page editor's device pane: keeps the device, follows its
// page, gives it a page dropped from the pages table (undoable) and opens that page on a double click.
// Its two switches put the keypad in use and keep it while another program has the focus. Main thread only.
#pragma once

#include "streamdeck/QTRStreamDeckDeviceView.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <utility>

class QTRStreamDeckActionPage;
class QTRStreamDeckDevice;
class QTRStreamDeckWindowController;
class QCheckBox;
class QWidget;

class QTRStreamDeckDeviceViewController : public QObject {
    Q_OBJECT
public:
    QTRStreamDeckDeviceViewController(const std::shared_ptr<QTRStreamDeckDevice>& device,
                                      QTRStreamDeckWindowController* windowController,
                                      QObject* parent = nullptr);
    ~QTRStreamDeckDeviceViewController() override;

    const std::shared_ptr<QTRStreamDeckDevice>& device() const { return mDevice; }
    QTRStreamDeckDeviceView* view() const { return mView; }
    // The view, which this controller no longer deletes.
    QTRStreamDeckDeviceView* takeView() { return std::exchange(mView, nullptr); }
    QCheckBox* useDeviceCheckBox() const { return mUseDevice; }
    QCheckBox* holdOnToDeviceCheckBox() const { return mHoldOnToDevice; }

    // Whether a dragged page may go to this device: it must be of the device's model.
    bool canAcceptActionPage(const std::shared_ptr<QTRStreamDeckActionPage>& page) const;
    // Gives the device the page and puts it in use or not, with the inverse on the window's undo stack.
    void setActionPage(const std::shared_ptr<QTRStreamDeckActionPage>& page, bool useDevice);
    void doubleClick();

private:
    void applyActionPage(const std::shared_ptr<QTRStreamDeckActionPage>& page, bool useDevice);
    // The page itself while it is listed; else the listed object of that page, if there is one.
    std::shared_ptr<QTRStreamDeckActionPage>
    listedPage(const std::shared_ptr<QTRStreamDeckActionPage>& page) const;
    void showDeviceFlags();

    std::shared_ptr<QTRStreamDeckDevice> mDevice;
    QPointer<QTRStreamDeckWindowController> mWindowController;
    QPointer<QTRStreamDeckDeviceView> mView;
    QCheckBox* mUseDevice = nullptr;
    QCheckBox* mHoldOnToDevice = nullptr;
};
