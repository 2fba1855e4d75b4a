#include "streamdeck/QTRStreamDeckDevice.h"

#include "platform/SystemLog.h"
#include "platform/hid/HidTransport.h"
#include "streamdeck/QTRStreamDeckAction.h"
#include "streamdeck/QTRStreamDeckActionPage.h"
#include "streamdeck/QTRStreamDeckDeviceDelegate.h"
#include "streamdeck/QTRStreamDeckNotifications.h"
#include "streamdeck/QTRStreamDeckUserDefaults.h"
#include "streamdeck/drivers/QTRStreamDeckDeviceClassic.h"
#include "streamdeck/drivers/QTRStreamDeckDeviceClassicV2.h"
#include "streamdeck/drivers/QTRStreamDeckDeviceMini.h"
#include "streamdeck/drivers/QTRStreamDeckDeviceNeo.h"
#include "streamdeck/drivers/QTRStreamDeckDeviceStudioUSB.h"
#include "streamdeck/drivers/QTRStreamDeckDeviceXL.h"

#include <QGuiApplication>
#include <QPainter>

#include <chrono>
#include <cstring>

namespace {
constexpr auto kReleaseTimeout = std::chrono::seconds(10);
constexpr int kRecaptureDelayMs = 300;
constexpr int kBlinkIntervalMs = 500;
// After a read error: 0.1, 0.2, 0.4, 0.8 and 1.6 s. A keypad that fails again within the stable time
// after a reopening goes on counting, so one that fails at once every time is given up, not retried forever.
constexpr int kMaxReopenAttempts = 5;
constexpr int kFirstReopenDelayMs = 100;
constexpr qint64 kStableAfterReopenMs = 10000;

struct DeleteOnMainThread {
    void operator()(QTRStreamDeckDevice* device) const { device->deleteLater(); }
};
} // namespace

std::shared_ptr<QTRStreamDeckDevice>
QTRStreamDeckDevice::deviceWithType(int type, std::shared_ptr<platform::HidTransport> transport,
                                    uint32_t location, const QString& usbSerial) {
    QTRStreamDeckDevice* device = nullptr;
    switch (type) {
    case Classic:
        device = new QTRStreamDeckDeviceClassic(std::move(transport), location);
        break;
    case Mini:
        device = new QTRStreamDeckDeviceMini(std::move(transport), location);
        break;
    case XL:
        device = new QTRStreamDeckDeviceXL(std::move(transport), location);
        break;
    case ClassicV2:
        device = new QTRStreamDeckDeviceClassicV2(std::move(transport), location);
        break;
    case Neo:
        device = new QTRStreamDeckDeviceNeo(std::move(transport), location);
        break;
    case Studio:
        device = new QTRStreamDeckDeviceStudioUSB(std::move(transport), location);
        break;
    default:
        return nullptr;
    }
    std::shared_ptr<QTRStreamDeckDevice> shared(device, DeleteOnMainThread());
    shared->setUp(usbSerial);
    return shared;
}

QString QTRStreamDeckDevice::deviceTypeNameForDeviceType(int type) {
    switch (type) {
    case Classic:
    case ClassicV2:
        return QStringLiteral("Classic");
    case Mini:
        return QStringLiteral("Mini");
    case XL:
        return QStringLiteral("XL");
    case Neo:
        return QStringLiteral("Neo");
    case Studio:
        return QStringLiteral("Studio");
    default:
        return QStringLiteral("Unknown");
    }
}

QStringList QTRStreamDeckDevice::deviceTypeNames() {
    QStringList names;
    for (int type : {Mini, Classic, ClassicV2, XL, Neo, Studio})
        names.append(deviceTypeNameForDeviceType(type));
    return names;
}

int QTRStreamDeckDevice::numberOfKeysOnDeviceType(int type) {
    switch (type) {
    case Classic:
    case ClassicV2:
        return 15;
    case Mini:
        return 6;
    case XL:
    case Studio:
        return 32;
    case Neo:
        return 10;
    default:
        return 0;
    }
}

QImage QTRStreamDeckDevice::deviceImageWithType(int type) {
    return QImage(
        QStringLiteral(":/QTRStreamDeck/Stream Deck %1 Image.png").arg(deviceTypeNameForDeviceType(type)));
}

QImage QTRStreamDeckDevice::genericDeviceImage() {
    return QImage(QStringLiteral(":/QTRStreamDeck/Stream Deck Editing Image.png"));
}

QTRStreamDeckDevice::QTRStreamDeckDevice(int type, std::shared_ptr<platform::HidTransport> transport,
                                         uint32_t location)
    : mDeviceType(type), mTransport(std::move(transport)), mDeviceLocation(location),
      mUploadQueue(std::make_unique<platform::SerialQueue>(QStringLiteral("com.quintarmedia.streamDeck"))) {
    mBlinkTimer.setInterval(kBlinkIntervalMs);
    connect(&mBlinkTimer, &QTimer::timeout, this, &QTRStreamDeckDevice::blink);
    mReopenTimer.setSingleShot(true);
    connect(&mReopenTimer, &QTimer::timeout, this, &QTRStreamDeckDevice::reopen);
}

void QTRStreamDeckDevice::setUp(const QString& usbSerial) {
    mUsbSerial = usbSerial;
    mKeyBlinkingStates.assign(size_t(numberOfKeys()), 0);
    mWaitingImages.assign(size_t(numberOfKeys()), std::nullopt);
    mLastReport = QByteArray(reportSizeInBytes(), '\0');
    mSerialNumber = getSerialNumber();

    auto* notifications = QTRStreamDeckNotifications::instance();
    connect(notifications, &QTRStreamDeckNotifications::actionPageDidChange, this,
            &QTRStreamDeckDevice::actionPageDidChange);
    connect(notifications, &QTRStreamDeckNotifications::actionPageWasDeleted, this,
            &QTRStreamDeckDevice::actionPageWasDeleted);
    connect(notifications, &QTRStreamDeckNotifications::actionStatusDidChange, this,
            &QTRStreamDeckDevice::actionStatusDidChange);
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(application, &QGuiApplication::applicationStateChanged, this,
                [this](Qt::ApplicationState state) {
                    if (state == Qt::ApplicationActive)
                        applicationDidActivate();
                    else
                        applicationWillDeactivate();
                });
    }
    // After the controller has taken the device in and become its delegate.
    QMetaObject::invokeMethod(this, &QTRStreamDeckDevice::loadSettingsFromPreferences, Qt::QueuedConnection);
}

QTRStreamDeckDevice::~QTRStreamDeckDevice() {
    // Every upload task holds the device, so none is left; the controller blanks devices before it drops
    // them, so here the handle is only closed, never left open, and by its one owner, the worker.
    if (auto transport = mTransport)
        mUploadQueue->async([transport] { transport->close(); });
    mUploadQueue.reset();
}

// ---- Model hook defaults.

void QTRStreamDeckDevice::drawImage(const QImage&, int) {}

void QTRStreamDeckDevice::writeImage(const QByteArray& data, int index) {
    sendImageReports(data, index);
}

void QTRStreamDeckDevice::writeFillImageCommandHeader(char*, int, int, int, bool) const {}

int QTRStreamDeckDevice::commandHeaderSizeWithPartIndex(int) const {
    return 0;
}

void QTRStreamDeckDevice::setBrightness(double brightness) {
    mBrightness = qBound(0.0, brightness, 1.0);
}

void QTRStreamDeckDevice::setTouchLineColor(const QColor&, int) {}

void QTRStreamDeckDevice::drawLCDImage(const QImage&) {}

QString QTRStreamDeckDevice::description() const {
    return QStringLiteral("Unknown Model (%1)").arg(identity());
}

void QTRStreamDeckDevice::sendImageReports(const QByteArray& data, int keyIndex) {
    const int size = pageBufferSize();
    if (data.isEmpty() || size <= 0 || !mTransport)
        return;
    QByteArray buffer(size, '\0');
    int offset = 0;
    for (int part = 0; offset < data.size(); ++part) {
        const int header = commandHeaderSizeWithPartIndex(part);
        const int length = qMin(size - header, int(data.size()) - offset);
        if (length <= 0)
            return;
        buffer.fill('\0');
        writeFillImageCommandHeader(buffer.data(), keyIndex, part, length, offset + length == data.size());
        std::memcpy(buffer.data() + header, data.constData() + offset, size_t(length));
        mTransport->writeOutput(buffer);
        offset += length;
    }
}

QByteArray QTRStreamDeckDevice::readFeatureWhileOpen(uint8_t reportId, int length) {
    if (!mTransport)
        return {};
    QByteArray reply;
    // On the worker, the one thread that opens and closes the handle.
    mUploadQueue->sync([&] {
        const bool wasOpen = mTransport->isOpen();
        if (!wasOpen && !mTransport->open())
            return;
        reply = mTransport->getFeature(reportId, length);
        if (!wasOpen)
            mTransport->close();
    });
    return reply;
}

bool QTRStreamDeckDevice::openOnUploadQueue() {
    // Opened on the worker, after whatever it still has to blank or close, so an earlier release can never
    // close the handle of this capture. A worker stuck on a write makes the capture fail, not hang.
    auto abandoned = std::make_shared<std::atomic<bool>>(false);
    auto opened = std::make_shared<std::promise<bool>>();
    std::future<bool> result = opened->get_future();
    auto transport = mTransport;
    mUploadQueue->async([transport, abandoned, opened] {
        bool ok = !*abandoned && transport->open();
        if (ok && *abandoned) {
            transport->close();
            ok = false;
        }
        opened->set_value(ok);
    });
    if (result.wait_for(kReleaseTimeout) != std::future_status::ready) {
        *abandoned = true;
        return false;
    }
    return result.get();
}

// ---- Input.

void QTRStreamDeckDevice::deviceInputReport(const QByteArray& report) {
    if (report.size() < 5)
        return;
    const int length = qMin(int(report.size()), int(mLastReport.size()));
    for (int position = 1; position < length; ++position) {
        if (report[position] == mLastReport[position])
            continue;
        mLastReport[position] = report[position];
        const int key = convertedKeyIndex(position);
        // Bytes past the model's keys are padding, never keys.
        if (key >= 0 && key < numberOfKeys())
            deviceKeyAtIndex(key, int8_t(report[position]) != 0);
    }
}

void QTRStreamDeckDevice::deviceKeyAtIndex(int index, bool pressed) {
    if (mShouldUseDevice && mDelegate)
        mDelegate->keyAtIndex(index, pressed, this);
}

void QTRStreamDeckDevice::stepperAtIndexRotatedBy(int index, int amount) {
    if (mShouldUseDevice && mDelegate)
        mDelegate->stepperAtIndexRotatedBy(index, amount, this);
}

void QTRStreamDeckDevice::stepperAtIndexPushed(int index, bool pushed) {
    if (mShouldUseDevice && mDelegate)
        mDelegate->stepperAtIndexPushed(index, pushed, this);
}

// ---- Capture and release.

bool QTRStreamDeckDevice::captureDevice() {
    if (!capture(true)) {
        // A keypad in use that cannot be opened now (its node gone for a moment at a quick replug, still
        // held, not yet open to this user) is tried again as after a failed read, and once those tries are
        // over while its node is gone, whenever the watcher lists it.
        if (mShouldUseDevice && mIsConnected && mTransport &&
            mTransport->lastOpenError() != platform::HidTransport::OpenError::Mismatch) {
            mReopenAttempts = 0;
            mSinceReopen.invalidate();
            scheduleReopen();
        }
        return false;
    }
    // Captured for the user or an activation: a later read error starts a fresh count.
    mReopenAttempts = 0;
    mSinceReopen.invalidate();
    return true;
}

bool QTRStreamDeckDevice::capture(bool logFailure) {
    if (!mTransport)
        return false;
    if (mIsCaptured)
        return true;
    if (!mIsConnected)
        return false;
    // The queued calls hold the device weakly: the application deletes what is still queued at its end
    // under its event lock, and a last reference let go there would post the deletion under that lock.
    std::weak_ptr<QTRStreamDeckDevice> weak = weak_from_this();
    mTransport->setReadErrorSink([weak](const QString& reason) {
        if (const auto self = weak.lock())
            QMetaObject::invokeMethod(
                self.get(),
                [weak, reason] {
                    if (const auto device = weak.lock())
                        device->readFailed(reason);
                },
                Qt::QueuedConnection);
    });
    mTransport->setInputSink([weak](const QByteArray& report) {
        if (report.isEmpty() || uint8_t(report[0]) != 1)
            return;
        const auto self = weak.lock();
        if (!self)
            return;
        QMetaObject::invokeMethod(
            self.get(),
            [weak, report] {
                const auto device = weak.lock();
                if (device && device->mIsCaptured)
                    device->deviceInputReport(report);
            },
            Qt::QueuedConnection);
    });
    if (!openOnUploadQueue()) {
        if (!logFailure)
            return false;
        const auto error = mTransport->lastOpenError();
        if (error == platform::HidTransport::OpenError::PermissionDenied ||
            error == platform::HidTransport::OpenError::Mismatch ||
            error == platform::HidTransport::OpenError::NotFound)
            platform::SystemLog::write(QStringLiteral("Stream Deck: ") +
                                       platform::describeOpenError(error, description()));
        else
            platform::SystemLog::write(
                QStringLiteral("Could not connect to Stream Deck. Make sure that Elgato's "
                               "Stream Deck application is not running."));
        return false;
    }
    if (mLastReport.size() > 1)
        std::memset(mLastReport.data() + 1, 0, size_t(mLastReport.size() - 1));
    mIsCaptured = true;
    mAwaitingListing = false;
    mBlanked = false;
    updateButtons();
    return true;
}

void QTRStreamDeckDevice::readFailed(const QString& reason) {
    // Released or unplugged meanwhile: nothing to bring back.
    if (!mIsCaptured || !mIsConnected)
        return;
    if (!mSinceReopen.isValid() || mSinceReopen.elapsed() > kStableAfterReopenMs)
        mReopenAttempts = 0;
    platform::SystemLog::write(
        QStringLiteral("Stream Deck: reading from %1 failed (%2); opening it again")
            .arg(description(), reason.isEmpty() ? QStringLiteral("no reason") : reason));
    // Closed on the worker, so the reader that failed is joined off the main thread's way.
    finishRelease();
    scheduleReopen();
}

void QTRStreamDeckDevice::scheduleReopen() {
    if (mReopenAttempts >= kMaxReopenAttempts) {
        if (mTransport->lastOpenError() == platform::HidTransport::OpenError::NotFound) {
            // Gone for longer than the tries: back when the watcher lists the node again.
            mAwaitingListing = true;
            platform::SystemLog::write(
                QStringLiteral("Stream Deck: %1 is gone; it is opened again when it is back")
                    .arg(description()));
            return;
        }
        platform::SystemLog::write(
            QStringLiteral(
                "Stream Deck: %1 could not be opened again after %2 tries; unplug it and plug it in "
                "again")
                .arg(description())
                .arg(mReopenAttempts));
        return;
    }
    const int delay = kFirstReopenDelayMs << mReopenAttempts;
    ++mReopenAttempts;
    // One reopening waits at a time.
    mReopenTimer.start(delay);
}

void QTRStreamDeckDevice::reopen() {
    // Unplugged, let go by the user, captured again by an activation, or waiting in the background for one.
    if (!mIsConnected || !mShouldUseDevice || mIsCaptured || (mInBackground && !mShouldHoldOnToDevice))
        return;
    if (capture(false)) {
        mSinceReopen.start();
        platform::SystemLog::write(QStringLiteral("Stream Deck: %1 is open again").arg(description()));
        return;
    }
    const auto error = mTransport->lastOpenError();
    if (error == platform::HidTransport::OpenError::Mismatch) {
        // Another device has the node now: the watcher reports it as that one.
        platform::SystemLog::write(QStringLiteral("Stream Deck: ") +
                                   platform::describeOpenError(error, description()));
        return;
    }
    // Not found is tried again too: a replug quicker than the watcher's poll is never reported, so the
    // node coming back is this keypad coming back.
    scheduleReopen();
}

void QTRStreamDeckDevice::deviceListedAgain() {
    if (!mAwaitingListing || mReopenTimer.isActive())
        return;
    mAwaitingListing = false;
    mReopenAttempts = 0;
    mSinceReopen.invalidate();
    reopen();
}

std::shared_future<void> QTRStreamDeckDevice::beginRelease() {
    auto done = std::make_shared<std::promise<void>>();
    std::shared_future<void> future = done->get_future().share();
    const int keys = numberOfKeys();
    auto self = weak_from_this().lock();
    if (!self) {
        // Dropped already and waiting for its deletion on the main thread: nothing is left to blank.
        done->set_value();
        return future;
    }
    // The images still waiting would only be drawn over: the blank keys come next.
    mBlanked = true;
    {
        std::lock_guard lock(mWaitingImagesMutex);
        for (auto& waiting : mWaitingImages)
            waiting.reset();
    }
    mUploadQueue->async([self, done, keys] {
        for (int index = 0; index < keys; ++index)
            self->drawImage(QImage(), index);
        done->set_value();
    });
    return future;
}

std::shared_future<void> QTRStreamDeckDevice::finishRelease() {
    mIsCaptured = false;
    mBlinkTimer.stop();
    // Closed on the worker after the blanking, so a blanking that outlived the wait never writes to a
    // closed handle.
    auto closed = std::make_shared<std::promise<void>>();
    std::shared_future<void> future = closed->get_future().share();
    auto transport = mTransport;
    mUploadQueue->async([transport, closed] {
        if (transport)
            transport->close();
        closed->set_value();
    });
    return future;
}

void QTRStreamDeckDevice::releaseDevice() {
    if (!mIsConnected) {
        // Unplugged: nothing to blank, but the handle is still closed, by the worker that may be sending.
        mIsCaptured = false;
        mBlinkTimer.stop();
        if (auto transport = mTransport)
            mUploadQueue->async([transport] { transport->close(); });
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + kReleaseTimeout;
    beginRelease().wait_until(deadline);
    finishRelease().wait_until(deadline);
}

// ---- Flags and settings.

void QTRStreamDeckDevice::setShouldUseDevice(bool use) {
    if (use == mShouldUseDevice)
        return;
    mShouldUseDevice = use;
    if (use && !mIsCaptured)
        captureDevice();
    else if (!use && mIsCaptured)
        releaseInBackground();
    saveSettingsToPreferences();
    emit flagsChanged();
}

void QTRStreamDeckDevice::setShouldHoldOnToDevice(bool hold) {
    if (hold == mShouldHoldOnToDevice)
        return;
    mShouldHoldOnToDevice = hold;
    saveSettingsToPreferences();
    emit flagsChanged();
}

QString QTRStreamDeckDevice::identity() const {
    // A keypad that could not be opened when it came has no serial number of its own yet.
    if (!mSerialNumber.isEmpty())
        return mSerialNumber;
    if (!mUsbSerial.isEmpty())
        return mUsbSerial;
    return QStringLiteral("location-%1").arg(mDeviceLocation, 8, 16, QLatin1Char('0'));
}

QString QTRStreamDeckDevice::settingsKey() const {
    return identity() + QStringLiteral("_Settings");
}

void QTRStreamDeckDevice::saveSettingsToPreferences() {
    QVariantMap settings;
    settings.insert(QStringLiteral("shouldUse"), mShouldUseDevice);
    settings.insert(QStringLiteral("shouldHold"), mShouldHoldOnToDevice);
    if (mActionPage && !mActionPage->displayName().isEmpty())
        settings.insert(QStringLiteral("actionPageName"), mActionPage->displayName());
    QTRStreamDeckUserDefaults::setValue(settingsKey(), settings);
}

void QTRStreamDeckDevice::loadSettingsFromPreferences() {
    const QVariantMap settings = QTRStreamDeckUserDefaults::value(settingsKey()).toMap();
    if (settings.contains(QStringLiteral("shouldUse")))
        setShouldUseDevice(settings.value(QStringLiteral("shouldUse")).toBool());
    if (settings.contains(QStringLiteral("shouldHold")))
        setShouldHoldOnToDevice(settings.value(QStringLiteral("shouldHold")).toBool());
    const QString pageName = settings.value(QStringLiteral("actionPageName")).toString();
    if (!pageName.isEmpty() && mDelegate) {
        if (auto page = mDelegate->actionPageWithName(pageName, mDeviceType))
            setActionPage(page);
    }
}

bool QTRStreamDeckDevice::setActionPage(const std::shared_ptr<QTRStreamDeckActionPage>& page) {
    if (page && page->deviceType() != mDeviceType)
        return false;
    if (page && !mIsCaptured && mShouldUseDevice)
        captureDevice();
    mActionPage = page;
    updateButtons();
    saveSettingsToPreferences();
    emit actionPageChanged();
    return true;
}

// ---- Drawing.

void QTRStreamDeckDevice::drawImageAsynchronously(const QImage& image, int index) {
    auto self = weak_from_this().lock();
    // Blanked for a release: nothing is drawn over the blank keys until the next capture draws them all.
    if (index < 0 || index >= numberOfKeys() || !self || mBlanked)
        return;
    {
        // A key's newer image takes the place of one still waiting there, so a slow keypad draws what is
        // to be seen now, never a backlog of what was.
        std::lock_guard lock(mWaitingImagesMutex);
        const bool waiting = mWaitingImages[size_t(index)].has_value();
        mWaitingImages[size_t(index)] = image;
        if (waiting)
            return;
    }
    mUploadQueue->async([self, index] {
        std::optional<QImage> latest;
        {
            std::lock_guard lock(self->mWaitingImagesMutex);
            latest = std::exchange(self->mWaitingImages[size_t(index)], std::nullopt);
        }
        // Images queued before an unplug are dropped: nothing goes to a node that may be another's now.
        if (latest && self->mIsConnected)
            self->drawImage(*latest, index);
    });
}

void QTRStreamDeckDevice::updateButtons() {
    const int keys = numberOfKeys();
    const int shown = mActionPage ? qMin(int(mActionPage->actions().size()), keys) : 0;
    for (int index = 0; index < shown; ++index)
        updateButtonAtIndex(index);
    // Keys past the end of a short page (or of no page) would keep stale images.
    for (int index = shown; index < keys; ++index)
        drawImageAsynchronously(QImage(), index);
    updateLCD();
    updateBlinkTimer();
}

void QTRStreamDeckDevice::updateButtonAtIndex(int index) {
    updateActionButtonAtIndex(index, mActionPage ? mActionPage->actionAtIndex(index) : nullptr);
}

void QTRStreamDeckDevice::updateActionButtonAtIndex(int index,
                                                    const std::shared_ptr<QTRStreamDeckAction>& action) {
    if (index < 0 || index >= numberOfKeys())
        return;
    const int status = action ? action->status() : QTRStreamDeckAction::Disabled;
    QImage image;
    switch (status) {
    case QTRStreamDeckAction::Disabled:
        if (action)
            image = action->imageWithEnabled(false, false, mDeviceType);
        break;
    case QTRStreamDeckAction::Enabled:
        image = action->imageWithEnabled(true, false, mDeviceType);
        break;
    case QTRStreamDeckAction::Active:
        image = action->imageWithEnabled(true, true, mDeviceType);
        break;
    case QTRStreamDeckAction::Blinking:
        // Off phase: the key keeps what it shows until the blink timer turns it on.
        if (!mKeyBlinkingStates[size_t(index)])
            return;
        image = action->imageWithEnabled(true, true, mDeviceType);
        break;
    default:
        break;
    }
    drawImageAsynchronously(image, index);
}

void QTRStreamDeckDevice::updateLCD() {}

void QTRStreamDeckDevice::updateBlinkTimer() {
    bool blinking = false;
    if (mActionPage) {
        const int keys = qMin(int(mActionPage->actions().size()), numberOfKeys());
        for (int index = 0; index < keys && !blinking; ++index) {
            const auto action = mActionPage->actionAtIndex(index);
            blinking = action && action->status() == QTRStreamDeckAction::Blinking;
        }
    }
    if (blinking && !mBlinkTimer.isActive())
        mBlinkTimer.start();
    else if (!blinking && mBlinkTimer.isActive())
        mBlinkTimer.stop();
}

void QTRStreamDeckDevice::blink() {
    if (!mActionPage) {
        mBlinkTimer.stop();
        return;
    }
    const int keys = qMin(int(mActionPage->actions().size()), numberOfKeys());
    for (int index = 0; index < keys; ++index) {
        const auto action = mActionPage->actionAtIndex(index);
        if (!action || action->status() != QTRStreamDeckAction::Blinking) {
            mKeyBlinkingStates[size_t(index)] = 0;
            continue;
        }
        mKeyBlinkingStates[size_t(index)] ^= 1;
        drawImageAsynchronously(
            mKeyBlinkingStates[size_t(index)] ? action->imageWithEnabled(true, true, mDeviceType) : QImage(),
            index);
    }
    updateBlinkTimer();
}

int QTRStreamDeckDevice::keyStatusAtIndex(int index) const {
    const auto action = mActionPage ? mActionPage->actionAtIndex(index) : nullptr;
    return action ? action->status() : 0;
}

void QTRStreamDeckDevice::setKeyStatus(int status, int index) {
    const auto action = mActionPage ? mActionPage->actionAtIndex(index) : nullptr;
    if (!action)
        return;
    action->setStatus(status);
    updateActionButtonAtIndex(index, action);
    updateBlinkTimer();
}

void QTRStreamDeckDevice::enableAllKeys() {
    if (!mActionPage)
        return;
    for (int index = 0; index < mActionPage->actions().size(); ++index)
        setKeyStatus(QTRStreamDeckAction::Enabled, index);
}

// ---- Notifications and activation.

void QTRStreamDeckDevice::actionPageDidChange(const std::shared_ptr<QTRStreamDeckActionPage>& page) {
    if (!page || !mActionPage)
        return;
    if (page == mActionPage) {
        // Possibly renamed: the saved settings follow the page's name.
        updateButtons();
        saveSettingsToPreferences();
    } else if (page->displayName() == mActionPage->displayName() &&
               page->deviceType() == mActionPage->deviceType()) {
        mActionPage = page;
        updateButtons();
    }
}

void QTRStreamDeckDevice::actionPageWasDeleted(const std::shared_ptr<QTRStreamDeckActionPage>& page) {
    // The same page of the same model: another model's page of that name is not this one.
    if (page && mActionPage &&
        (page == mActionPage || (page->displayName() == mActionPage->displayName() &&
                                 page->deviceType() == mActionPage->deviceType())))
        setActionPage(nullptr);
}

void QTRStreamDeckDevice::actionStatusDidChange(const QVariantMap& info) {
    if (!mActionPage || !info.contains(QStringLiteral("actionPageName")) ||
        !info.contains(QStringLiteral("indexInPage")) || !info.contains(QStringLiteral("deviceType")))
        return;
    if (info.value(QStringLiteral("actionPageName")).toString() != mActionPage->displayName() ||
        info.value(QStringLiteral("deviceType")).toInt() != mDeviceType)
        return;
    bool ok = false;
    const int index = info.value(QStringLiteral("indexInPage")).toInt(&ok);
    if (!ok || index < 0 || index >= numberOfKeys() || index >= mActionPage->actions().size())
        return;
    updateButtonAtIndex(index);
    updateBlinkTimer();
}

void QTRStreamDeckDevice::applicationWillDeactivate() {
    mInBackground = true;
    if (mIsCaptured && !mShouldHoldOnToDevice)
        releaseInBackground();
}

void QTRStreamDeckDevice::releaseInBackground() {
    // Blanked and closed on the worker: the focus moving to another program, or the user letting the
    // keypad go, never waits for the keypad.
    beginRelease();
    finishRelease();
}

void QTRStreamDeckDevice::applicationDidActivate() {
    mInBackground = false;
    // A held keypad is still captured; one whose opening failed (held by another program, or given up
    // after read errors) is tried again.
    if (!mShouldUseDevice || mIsCaptured)
        return;
    QTimer::singleShot(kRecaptureDelayMs, this, [this] {
        // The node may have gone, or been handed to another device, in the meantime.
        if (mIsConnected && mShouldUseDevice && !mIsCaptured)
            captureDevice();
    });
}

void QTRStreamDeckDevice::runOnUploadQueue(std::function<void()> task) {
    auto self = weak_from_this().lock();
    if (!self)
        return;
    mUploadQueue->async([self, task = std::move(task)] {
        if (self->mIsConnected)
            task();
    });
}

QImage QTRStreamDeckDevice::renderKeyImage(const QImage& image, const QSize& size) {
    QImage canvas(size, QImage::Format_RGB32);
    canvas.fill(Qt::black);
    if (!image.isNull()) {
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(QPoint(0, 0), size), image);
    }
    return canvas;
}

void QTRStreamDeckDevice::flushUploads() {
    mUploadQueue->sync([] {});
}
