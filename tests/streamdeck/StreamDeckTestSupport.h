// Helpers of the Stream Deck tests: a delegate that records what it hears, page files and event pumping.
#pragma once

#include "platform/PropertyList.h"
#include "platform/hid/FakeHidWatcher.h"
#include "streamdeck/QTRStreamDeckAction.h"
#include "streamdeck/QTRStreamDeckActionPage.h"
#include "streamdeck/QTRStreamDeckController.h"
#include "streamdeck/QTRStreamDeckControllerDelegate.h"
#include "streamdeck/QTRStreamDeckDevice.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QImage>
#include <QMap>
#include <QStringList>

#include <memory>
#include <ostream>

// Readable failures for Qt strings.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace streamdecktest {

// Runs queued calls and deferred deletions until nothing is left.
inline void pump() {
    for (int round = 0; round < 5; ++round) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

class RecordingDelegate : public QTRStreamDeckControllerDelegate {
public:
    QStringList events;
    QList<std::shared_ptr<QTRStreamDeckAction>> performed;
    QTRStreamDeckController* controller = nullptr;
    // Whether the device was still listed when the disconnect came.
    bool listedAtDisconnect = false;

    void streamDeckDeviceDidConnect(QTRStreamDeckDevice* device) override {
        events.append(QStringLiteral("connect %1").arg(device->deviceType()));
    }
    void streamDeckDeviceDidDisconnect(QTRStreamDeckDevice* device) override {
        events.append(QStringLiteral("disconnect %1").arg(device->deviceType()));
        if (controller)
            for (const auto& listed : controller->connectedDevices())
                if (listed.get() == device)
                    listedAtDisconnect = true;
    }
    void streamDeckKeyAtIndex(int index, bool pressed, QTRStreamDeckDevice*) override {
        events.append(QStringLiteral("key %1 %2").arg(index).arg(pressed ? "down" : "up"));
    }
    void streamDeckStepperAtIndexRotatedBy(int index, int amount, QTRStreamDeckDevice*) override {
        events.append(QStringLiteral("rotate %1 %2").arg(index).arg(amount));
    }
    void streamDeckStepperAtIndexPushed(int index, bool pushed, QTRStreamDeckDevice*) override {
        events.append(QStringLiteral("push %1 %2").arg(index).arg(pushed ? "yes" : "no"));
    }
    void streamDeckPerformAction(const std::shared_ptr<QTRStreamDeckAction>& action,
                                 QTRStreamDeckDevice*) override {
        events.append(
            QStringLiteral("perform %1").arg(action ? action->selectorName() : QStringLiteral("none")));
        performed.append(action);
    }
};

inline QVariantMap actionDictionary(const QString& selector, const QString& parameter = QString(),
                                    bool withParameter = false) {
    QVariantMap dictionary{{QStringLiteral("selectorName"), selector},
                           {QStringLiteral("enabled"), qint64(1)}};
    if (withParameter)
        dictionary.insert(QStringLiteral("parameter"), parameter);
    return dictionary;
}

// Writes a page file of that model into the user folder; the actions padded with empty ones.
inline QString writePageFile(int deviceType, const QString& name, const QVariantList& actions) {
    const QString folder =
        QTRStreamDeckController::pathToStreamDeckUserPagesFolderForDeviceWithType(deviceType);
    const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".plist");
    QVariantMap page{{QStringLiteral("displayName"), name},
                     {QStringLiteral("deviceType"), qint64(deviceType)},
                     {QStringLiteral("actions"), actions},
                     {QStringLiteral("filePath"), path},
                     {QStringLiteral("sortOrder"), qint64(0)}};
    platform::PropertyList::writeFile(path, page);
    return path;
}

inline platform::HidDeviceInfo deviceInfo(const QString& path, uint16_t productId,
                                          const QString& serial = {}) {
    platform::HidDeviceInfo info;
    info.path = path;
    info.vendorId = 0x0FD9;
    info.productId = productId;
    info.location = 0x1000 + productId;
    info.usbSerial = serial;
    return info;
}

// A serial number reply in the first-generation form (id 3, text from byte 5).
inline QByteArray classicSerialReply(const QByteArray& serial) {
    QByteArray reply(17, '\0');
    reply[0] = 3;
    reply.replace(5, qMin(12, int(serial.size())), serial.left(12));
    return reply;
}

} // namespace streamdecktest

namespace streamdecktest {

// A driver over an opened fake transport; the serial reply, when given, answers the creation's read.
struct DriverFixture {
    std::shared_ptr<platform::FakeHidTransport> transport = std::make_shared<platform::FakeHidTransport>();
    std::shared_ptr<QTRStreamDeckDevice> device;

    explicit DriverFixture(int type, const QByteArray& serialReply = {}, uint8_t serialId = 3) {
        if (!serialReply.isEmpty())
            transport->setFeatureReply(serialId, serialReply);
        device = QTRStreamDeckDevice::deviceWithType(type, transport, 0x1234);
        pump();
        transport->open();
        transport->clearRecords();
    }
    ~DriverFixture() {
        device.reset();
        pump();
    }
};

// Four coloured quadrants (red, green / blue, white) and one marked pixel.
inline QImage quadrantImage(const QSize& size, const QPoint& marked, QRgb mark = qRgb(1, 2, 3)) {
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            const bool right = x >= size.width() / 2;
            const bool bottom = y >= size.height() / 2;
            image.setPixel(x, y,
                           bottom ? (right ? qRgb(255, 255, 255) : qRgb(0, 0, 255))
                                  : (right ? qRgb(0, 255, 0) : qRgb(255, 0, 0)));
        }
    image.setPixel(marked, mark);
    return image;
}

// Whether two colours are within a tolerance per channel (JPEG is lossy).
inline bool near(QRgb a, QRgb b, int tolerance = 40) {
    return qAbs(qRed(a) - qRed(b)) <= tolerance && qAbs(qGreen(a) - qGreen(b)) <= tolerance &&
           qAbs(qBlue(a) - qBlue(b)) <= tolerance;
}

// The colour a Mini key was last drawn with, from the centre pixel of each key's twenty reports.
inline QMap<int, QRgb> drawnKeys(const QList<QByteArray>& reports) {
    QMap<int, QRgb> keys;
    for (int first = 0; first + 20 <= reports.size(); first += 20) {
        const int key = uint8_t(reports[first][5]) - 1;
        QByteArray stream = reports[first].mid(70, 954);
        for (int part = 1; part < 20; ++part)
            stream += reports[first + part].mid(16, part == 19 ? 102 : 1008);
        const int at = (80 * (79 - 40) + 40) * 3;
        keys[key] = qRgb(uint8_t(stream[at + 2]), uint8_t(stream[at + 1]), uint8_t(stream[at]));
    }
    return keys;
}

} // namespace streamdecktest
