// What a keypad tells its owner (the controller) and asks of it. Called on the main thread.
#pragma once

#include <QString>

#include <memory>

class QTRStreamDeckActionPage;
class QTRStreamDeckDevice;

class QTRStreamDeckDeviceDelegate {
public:
    virtual ~QTRStreamDeckDeviceDelegate() = default;

    virtual void keyAtIndex(int index, bool pressed, QTRStreamDeckDevice* device) = 0;
    virtual void stepperAtIndexRotatedBy(int index, int amount, QTRStreamDeckDevice* device) = 0;
    virtual void stepperAtIndexPushed(int index, bool pushed, QTRStreamDeckDevice* device) = 0;
    // The page a device's saved settings name.
    virtual std::shared_ptr<QTRStreamDeckActionPage> actionPageWithName(const QString& name,
                                                                        int deviceType) const = 0;
};
