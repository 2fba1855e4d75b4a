// One connected keypad, the model-independent part: opening and closing, input reports down to key
// changes, the page shown with its saved settings, and the key images by action status. A QObject of the
// main thread; key images are rendered and sent on the device's own upload worker, the only writer of
// image reports and the one thread that opens and closes the handle. The model drivers supply the hooks.
#pragma once

#include "platform/SerialQueue.h"

#include <QByteArray>
#include <QColor>
#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace platform {
class HidTransport;
}
class QTRStreamDeckAction;
class QTRStreamDeckActionPage;
class QTRStreamDeckDeviceDelegate;

class QTRStreamDeckDevice : public QObject, public std::enable_shared_from_this<QTRStreamDeckDevice> {
    Q_OBJECT
public:
    enum DeviceType { Unknown = 0, Classic = 1, Mini = 2, XL = 3, ClassicV2 = 4, Neo = 5, Studio = 6 };

    // The driver for a factory type (1 to 6), made and set up; null for any other type. The deleter
    // hands the object to the main thread, whoever drops the last reference.
    static std::shared_ptr<QTRStreamDeckDevice>
    deviceWithType(int type, std::shared_ptr<platform::HidTransport> transport, uint32_t location,
                   const QString& usbSerial = {});
    static QString deviceTypeNameForDeviceType(int type);
    // Mini, Classic, Classic, XL, Neo, Studio: the names of types 2, 1, 4, 3, 5, 6.
    static QStringList deviceTypeNames();
    static int numberOfKeysOnDeviceType(int type);
    static QImage deviceImageWithType(int type);
    static QImage genericDeviceImage();

    ~QTRStreamDeckDevice() override;

    // ---- Model hooks.
    virtual int numberOfKeys() const { return 0; }
    virtual int reportSizeInBytes() const { return 0; }
    virtual int pageBufferSize() const { return 0; }
    virtual QSize pixelDimensions() const { return {}; }
    // Opens the transport, reads the serial number and closes it again; empty when it cannot.
    virtual QString getSerialNumber() { return {}; }
    // Upload worker: renders the image (a blank key for a null one) and sends it.
    virtual void drawImage(const QImage& image, int index);
    virtual void writeImage(const QByteArray& data, int index);
    virtual void writeFillImageCommandHeader(char* buffer, int keyIndex, int partIndex, int bodyLength,
                                             bool isLast) const;
    virtual int commandHeaderSizeWithPartIndex(int partIndex) const;
    // Input byte position to key index; negative for a byte that is no key.
    virtual int convertedKeyIndex(int position) const { return position; }
    virtual void setBrightness(double brightness);
    virtual void setTouchLineColor(const QColor& color, int index);
    virtual void drawLCDImage(const QImage& image);
    virtual QString description() const;
    // Main thread: one input report, id in byte 0.
    virtual void deviceInputReport(const QByteArray& report);

    // ---- State.
    int deviceType() const { return mDeviceType; }
    uint32_t deviceLocation() const { return mDeviceLocation; }
    const QString& serialNumber() const { return mSerialNumber; }
    // What names the keypad in its settings and the log: its serial number, else the one the system
    // lists for it, else its place on the bus.
    QString identity() const;
    double brightness() const { return mBrightness; }
    bool isConnected() const { return mIsConnected; }
    void setIsConnected(bool connected) { mIsConnected = connected; }
    bool isCaptured() const { return mIsCaptured; }
    bool shouldUseDevice() const { return mShouldUseDevice; }
    void setShouldUseDevice(bool use);
    bool shouldHoldOnToDevice() const { return mShouldHoldOnToDevice; }
    void setShouldHoldOnToDevice(bool hold);
    const std::shared_ptr<QTRStreamDeckActionPage>& actionPage() const { return mActionPage; }
    // A page of another model is refused; returns whether the page was taken.
    bool setActionPage(const std::shared_ptr<QTRStreamDeckActionPage>& page);
    QTRStreamDeckDeviceDelegate* delegate() const { return mDelegate; }
    void setDelegate(QTRStreamDeckDeviceDelegate* delegate) { mDelegate = delegate; }
    platform::HidTransport* transport() const { return mTransport.get(); }
    QImage deviceImage() const { return deviceImageWithType(mDeviceType); }

    // A keypad whose read or open fails is closed and opened again, a few times at growing intervals, and
    // then given up until it is plugged in again or the program is activated (one whose node was gone:
    // until the watcher lists it); every step is logged.
    bool captureDevice();
    // Blanks every key and closes; waits for the upload worker until the deadline at most.
    void releaseDevice();
    // The blanking half of a release, for closing many devices against one deadline: queues the blank
    // keys and answers a future that is ready once they (and everything queued before) are out.
    std::shared_future<void> beginRelease();
    // The closing half: marks not captured and closes on the upload worker, after the blanking; the
    // future is ready once the handle is closed.
    std::shared_future<void> finishRelease();
    // Both halves without waiting: marked not captured at once, blanked and closed on the worker.
    void releaseInBackground();

    void updateButtons();
    void updateButtonAtIndex(int index);
    void updateActionButtonAtIndex(int index, const std::shared_ptr<QTRStreamDeckAction>& action);
    // Only the Neo has a strip and touch lines.
    virtual void updateLCD();
    // Queues the key's image for the upload worker; a newer image of a key replaces one still waiting.
    void drawImageAsynchronously(const QImage& image, int index);

    void saveSettingsToPreferences();
    void loadSettingsFromPreferences();
    // The key of the saved settings: the serial number, else the USB serial, else the location.
    QString settingsKey() const;

    int keyStatusAtIndex(int index) const;
    void setKeyStatus(int status, int index);
    void enableAllKeys();

    // The watcher lists the node again: a keypad in use that was gone when its reopening gave up is
    // opened again.
    void deviceListedAgain();

    void applicationWillDeactivate();
    void applicationDidActivate();

    // Tests: waits until everything queued on the upload worker has run.
    void flushUploads();

signals:
    void actionPageChanged();
    void flagsChanged();

protected:
    QTRStreamDeckDevice(int type, std::shared_ptr<platform::HidTransport> transport, uint32_t location);

    // Hands an input event to the delegate, only while the device is in use.
    void deviceKeyAtIndex(int index, bool pressed);
    void stepperAtIndexRotatedBy(int index, int amount);
    void stepperAtIndexPushed(int index, bool pushed);
    // The general sending loop: parts of at most pageBufferSize minus the header, zero-filled.
    void sendImageReports(const QByteArray& data, int keyIndex);
    // Reads feature report id of length bytes with the transport opened for it and closed after.
    QByteArray readFeatureWhileOpen(uint8_t reportId, int length);
    QByteArray& lastReport() { return mLastReport; }
    // Runs on the upload worker, keeping the device alive until it has run.
    void runOnUploadQueue(std::function<void()> task);
    // The image scaled to fill the key, over black, as RGB32; all black for a null image.
    static QImage renderKeyImage(const QImage& image, const QSize& size);

    int mDeviceType = 0;

private:
    void setUp(const QString& usbSerial);
    void actionPageDidChange(const std::shared_ptr<QTRStreamDeckActionPage>& page);
    void actionPageWasDeleted(const std::shared_ptr<QTRStreamDeckActionPage>& page);
    void actionStatusDidChange(const QVariantMap& info);
    void updateBlinkTimer();
    void blink();
    // Opens the transport on the upload worker and waits for it, at most the release deadline.
    bool openOnUploadQueue();
    bool capture(bool logFailure);
    void readFailed(const QString& reason);
    void scheduleReopen();
    // Opens the keypad in use again after a failed read or open.
    void reopen();

    std::shared_ptr<platform::HidTransport> mTransport;
    uint32_t mDeviceLocation = 0;
    QString mSerialNumber;
    QString mUsbSerial;
    QByteArray mLastReport;
    double mBrightness = 1.0;
    std::unique_ptr<platform::SerialQueue> mUploadQueue;
    std::vector<uint8_t> mKeyBlinkingStates;
    // The latest image of each key not yet taken by the upload worker; one task waits for each.
    std::mutex mWaitingImagesMutex;
    std::vector<std::optional<QImage>> mWaitingImages;
    // Blanked by a release and not captured since.
    bool mBlanked = false;
    // Read by the upload worker, which drops the images of an unplugged keypad.
    std::atomic<bool> mIsConnected{true};
    bool mIsCaptured = false;
    bool mShouldUseDevice = false;
    bool mShouldHoldOnToDevice = false;
    std::shared_ptr<QTRStreamDeckActionPage> mActionPage;
    QTRStreamDeckDeviceDelegate* mDelegate = nullptr;
    QTimer mBlinkTimer;
    QTimer mReopenTimer;
    // Reopenings since the last read error that the keypad outlived for a while.
    int mReopenAttempts = 0;
    QElapsedTimer mSinceReopen;
    // The reopening gave up on a node that was not there.
    bool mAwaitingListing = false;
    bool mInBackground = false;
};
