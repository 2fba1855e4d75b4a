// What the application hears from the Stream Deck framework. Every call arrives on the main thread;
// the framework does not own its delegate.
#pragma once

#include "streamdeck/QTRStreamDeckExport.h"

#include <memory>

class QTRStreamDeckAction;
class QTRStreamDeckDevice;

class QTRSTREAMDECK_EXPORT QTRStreamDeckControllerDelegate {
public:
    virtual ~QTRStreamDeckControllerDelegate();

    virtual void streamDeckDeviceDidConnect(QTRStreamDeckDevice* device) = 0;
    virtual void streamDeckDeviceDidDisconnect(QTRStreamDeckDevice* device) = 0;

    // Optional: the defaults do nothing.
    // Every key change of a device in use, press and release, before any page switch or action.
    virtual void streamDeckKeyAtIndex(int index, bool pressed, QTRStreamDeckDevice* device);
    virtual void streamDeckStepperAtIndexRotatedBy(int index, int amount, QTRStreamDeckDevice* device);
    virtual void streamDeckStepperAtIndexPushed(int index, bool pushed, QTRStreamDeckDevice* device);
    // A key press whose action is not a page switch; the action is null when the key has none.
    virtual void streamDeckPerformAction(const std::shared_ptr<QTRStreamDeckAction>& action,
                                         QTRStreamDeckDevice* device);
};
