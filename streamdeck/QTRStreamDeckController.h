// The process-wide object of the Stream Deck framework: finds the keypads, keeps the devices, the pages
// and the application actions, and talks to the application through its delegate. Main thread only.
#pragma once

#include "streamdeck/QTRStreamDeckDeviceDelegate.h"
#include "streamdeck/QTRStreamDeckExport.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QFileDialog;
class QTRStreamDeckAction;
class QTRStreamDeckActionPage;
class QTRStreamDeckControllerDelegate;
class QTRStreamDeckDevice;
class QTRStreamDeckPageList;
class QTRStreamDeckWindowController;
namespace platform {
class HidWatcher;
struct HidDeviceInfo;
} // namespace platform

class QTRSTREAMDECK_EXPORT QTRStreamDeckController : public QObject, public QTRStreamDeckDeviceDelegate {
    Q_OBJECT
public:
    // Made on the first call and never freed; discovery starts then.
    static QTRStreamDeckController* sharedController();

    // Not owned: the application clears it before the delegate goes away.
    void setDelegate(QTRStreamDeckControllerDelegate* delegate);
    QTRStreamDeckControllerDelegate* delegate() const { return mDelegate; }

    // The page editor, made on the first call.
    QTRStreamDeckWindowController* windowController();

    // The actions of the application's resource list, then the user-made ones.
    const QList<std::shared_ptr<QTRStreamDeckAction>>& availableApplicationActions() const {
        return mAvailableApplicationActions;
    }

    // Sets the status on every action with that selector name (and that parameter, when one is given),
    // then on every page key that shows such an action, and has the devices redraw those keys.
    void setKeyStatus(int status, const QString& selectorName, const std::optional<QString>& parameter);

    // At termination: stops discovery, blanks and closes the devices, drops pages, actions and the editor.
    void close();

    // ---- The rest is for the framework itself and its tests.

    // Where the application's resources (Available Actions, Default Pages, Images) are; set before the
    // first sharedController(). QTRSTREAMDECK_RESOURCES overrides it.
    static void setApplicationResourceRoot(const QString& path);
    static QString applicationResourceRoot();

    static QString pathToStreamDeckFolder();
    static QString pathToStreamDeckUserPagesFolder();
    static QString pathToStreamDeckUserPagesFolderForDeviceWithType(int deviceType);
    static QString pathToStreamDeckImagesFolder();
    static QList<std::shared_ptr<QTRStreamDeckActionPage>> pagesForDeviceWithType(int deviceType);
    // Returns whether the installation ran (false when the user folder could not be had).
    static bool installOrUpdateStreamDeckDefaultActionPages();
    // The first-launch step: installs unless "StreamDeckDefaultPagesCopied" is set, and sets it only when
    // the installation ran.
    static void installDefaultActionPagesUnlessCopied();
    static QImage imageWithName(const QString& name, int deviceType = 1);
    static QImage imageWithAlpha(const QImage& image, double alpha);

    // A controller over any watcher; sharedController() gives it the hidapi/udev one.
    explicit QTRStreamDeckController(std::unique_ptr<platform::HidWatcher> watcher,
                                     QObject* parent = nullptr);
    ~QTRStreamDeckController() override;

    const QList<std::shared_ptr<QTRStreamDeckDevice>>& connectedDevices() const { return mConnectedDevices; }
    QTRStreamDeckPageList* pages() const { return mPages; }
    std::shared_ptr<QTRStreamDeckActionPage> actionPageWithName(const QString& name,
                                                                int deviceType) const override;

    void loadActionPages();
    void loadAvailableActions();
    void loadCustomActions();
    bool saveCustomActions() const;
    void addCustomApplicationAction(const std::shared_ptr<QTRStreamDeckAction>& action);
    void removeCustomApplicationAction(const std::shared_ptr<QTRStreamDeckAction>& action);
    void replaceCustomApplicationAction(const std::shared_ptr<QTRStreamDeckAction>& action, int index);

    double brightness() const { return mBrightness; }
    void setBrightness(double brightness) { mBrightness = brightness; }
    bool autoStartStop() const { return mAutoStartStop; }
    void setAutoStartStop(bool autoStartStop) { mAutoStartStop = autoStartStop; }

    // Messages of the devices (the controller is every device's delegate).
    void keyAtIndex(int index, bool pressed, QTRStreamDeckDevice* device) override;
    void stepperAtIndexRotatedBy(int index, int amount, QTRStreamDeckDevice* device) override;
    void stepperAtIndexPushed(int index, bool pushed, QTRStreamDeckDevice* device) override;

    // How errors reach the user (a failed default page copy); a warning box unless replaced.
    static void setErrorPresenter(std::function<void(const QString& message)> presenter);
    static void presentError(const QString& message);
    // The application's way of limiting an open panel to content types (its panel category); without
    // one, image name filters are set.
    static void setOpenPanelCustomizer(
        std::function<void(QFileDialog* panel, const QStringList& contentTypeIdentifiers)> customizer);
    static void customizeOpenPanel(QFileDialog* panel, const QStringList& contentTypeIdentifiers);
    // The product ids of the supported keypads and the factory type of each; 0 for any other.
    static QList<uint16_t> supportedProductIds();
    static int deviceTypeForProductId(uint16_t productId);

private:
    void deviceAdded(const platform::HidDeviceInfo& info);
    void deviceRemoved(const QString& path);
    void actionPageDidChange(const std::shared_ptr<QTRStreamDeckActionPage>& page);
    // Gives the page's keys the statuses the application set last, announcing each change.
    void applyKeyStatuses(const std::shared_ptr<QTRStreamDeckActionPage>& page);
    void postKeyStatus(const QTRStreamDeckActionPage& page, int index, int status);
    void pagesRemoved(const QList<std::shared_ptr<QTRStreamDeckActionPage>>& pages);

    std::unique_ptr<platform::HidWatcher> mWatcher;
    QHash<QString, std::shared_ptr<QTRStreamDeckDevice>> mDevicesByPath;
    QList<std::shared_ptr<QTRStreamDeckDevice>> mConnectedDevices;
    QTRStreamDeckPageList* mPages = nullptr;
    QList<std::shared_ptr<QTRStreamDeckAction>> mAvailableApplicationActions;
    // Each status the application set, once per selector name and parameter, the latest last: pages and
    // keys dropped in the editor come with the statuses of their files and take these on.
    struct KeyStatus {
        QString selectorName;
        std::optional<QString> parameter;
        int status;
    };
    QList<KeyStatus> mKeyStatuses;
    QTRStreamDeckWindowController* mWindowController = nullptr;
    QTRStreamDeckControllerDelegate* mDelegate = nullptr;
    double mBrightness = 1.0;
    bool mAutoStartStop = true;
    bool mClosed = false;
};
