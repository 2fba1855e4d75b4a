// The small picture of one connected keypad in the page editor's device pane: keeps the device, follows its
// page, gives it a page dropped from the pages table (undoable) and opens that page on a double click.
// Main thread only.
#pragma once

#include "streamdeck/QTRStreamDeckDeviceView.h"

#include <QObject>
#include <QPointer>

#include <memory>

class QTRStreamDeckActionPage;
class QTRStreamDeckDevice;
class QTRStreamDeckWindowController;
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

    // Whether a dragged page may go to this device: it must be of the device's model.
    bool canAcceptActionPage(const std::shared_ptr<QTRStreamDeckActionPage>& page) const;
    // Gives the device the page and puts it in use or not, with the inverse on the window's undo stack.
    void setActionPage(const std::shared_ptr<QTRStreamDeckActionPage>& page, bool useDevice);
    void doubleClick();

private:
    void applyActionPage(const std::shared_ptr<QTRStreamDeckActionPage>& page, bool useDevice);

    std::shared_ptr<QTRStreamDeckDevice> mDevice;
    QPointer<QTRStreamDeckWindowController> mWindowController;
    QPointer<QTRStreamDeckDeviceView> mView;
};
