// The one application controller: runs launch and quit in their order and owns what the application keeps
// for its whole run (outputs, schedules, the playlist duration cache, the document controller, the lazily
// made windows). Reached through safeApplicationDelegate. Main thread, except writeStringToLog.
#pragma once

#include "app/AppDelegateComponents.h"
#include "app/ConfiguredOutputs.h"
#include "app/VelmoriaOmbrelDocumentController.h"
#include "midi/MIDIEvent.h"
#include "platform/ApplicationDelegate.h"
#include "platform/NotificationCenter.h"
#include "schedule/ScheduleWindowController.h"
#include "streamdeck/QTRStreamDeckControllerDelegate.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

class ApplicationMIDIControl;
class CPlaylistDatabase;
class MIDIBindingTargets;
class MIDIBindingsWindowController;
class MIDIController;
class QRect;
class QWidget;
class ConfiguredOutputsRegistry;
class PreferenceWindowController;
class MusicFolders;
class MusicFoldersViewController;
class MusicFoldersWindowController;
class QDialog;
class PlaylistDocument;
class PlaylistWindowController;
class PresetDocument;
class ScheduleInfo;

namespace platform {
class Document;
class DocumentController;
class SerialQueue;
class WindowController;
} // namespace platform

class AppDelegate : public QObject,
                    public platform::ApplicationDelegate,
                    public QTRStreamDeckControllerDelegate {
    Q_OBJECT
public:
    static inline const QString DataFolderName = QStringLiteral("Velmoria Ombrel Data");

    // Class initialisation (the preferences store with its registered defaults), then init.
    explicit AppDelegate(std::unique_ptr<AppDelegateComponents> components = {},
                         std::unique_ptr<ConfiguredOutputs> outputs = {}, QObject* parent = nullptr);
    ~AppDelegate() override;

    static AppDelegate* safeApplicationDelegate();
    static bool hasMP3Encoder() { return true; }
    bool appShouldTerminate() const { return true; }
    bool applicationShouldOpenUntitledFile() const { return false; }

    // After the main window's set-up: MIDI is live from here.
    void awakeFromNib();

    void applicationWillFinishLaunching() override;
    void applicationDidFinishLaunching() override;
    TerminateReply applicationShouldTerminate() override;
    void applicationWillTerminate() override;

    // The as-run log; any thread.
    void writeStringToLog(const QString& message, bool isProblem) const;

    QString ombrelDirectory() const { return mOmbrelDirectory; }
    QList<std::shared_ptr<ScheduleInfo>>& schedulesInfos() { return mSchedulesInfos; }
    std::shared_ptr<ScheduleInfo> scheduleInfoWithConfiguredOutputUniqueID(const QString& uniqueID) const;
    ConfiguredOutputs& configuredOutputs() { return *mConfiguredOutputs; }
    // The outputs registry takes its place here.
    void setConfiguredOutputs(std::unique_ptr<ConfiguredOutputs> outputs);
    std::optional<QString> configuredOutputNameWithUniqueID(const QString& uniqueID) const;
    QStringList configuredOutputUniqueIDs() const { return mConfiguredOutputs->configuredOutputUniqueIDs(); }
    // The outputs registry when it is the one in place; none in tests that give other outputs.
    ConfiguredOutputsRegistry* configuredOutputsRegistry() const;

    // Made on first use and kept for the run.
    PreferenceWindowController* preferenceWindowController();
    void showPreferenceWindowController();

    ScheduleWindowController* scheduleWindowController();
    // The schedule window controller when it was made, else none.
    ScheduleWindowController* existingScheduleWindowController() const { return mScheduleWindowController; }
    void showSchedule();
    void readSchedule();
    void disableAllSchedules();
    void enableDisableButtonPushed();

    // The shared document controller, with the playlist and preset types registered.
    static platform::DocumentController* sharedDocumentController();
    void createNewPlaylistDocument();
    // With one preset at a time, the open presets are asked to close first; the new one is made only once
    // they all have closed.
    void createNewPresetDocument();

    PlaylistDocument* frontPlaylistDocument() const;
    PresetDocument* frontPresetDocument() const;
    platform::WindowController* frontWindowController() const;
    platform::Document* documentWithUniqueID(const QString& uniqueID) const;
    platform::WindowController* windowControllerWithDocumentUniqueID(const QString& uniqueID) const;
    PlaylistWindowController* playlistWindowControllerWithDocumentUniqueID(const QString& uniqueID) const;

    // Menu commands passed to the front playlist's window, when it answers them.
    void currentlyPlaying();
    void randomize();
    void showSearchView();
    void findNextSoundClip();
    void findPreviousSoundClip();
    // Invokes the target's Q_INVOKABLE method of that name, with no sender when it takes one; false when
    // the target does not answer it.
    static bool sendActionIfAnswered(QObject* target, const char* name);
    VelmoriaOmbrelDocumentController* documentController() const { return mDocumentController; }
    platform::SerialQueue* hashSerialQueue() const { return mHashSerialQueue.get(); }
    bool isLearningMIDI() const;

    // MIDI: the bindings ("MIDIBindings"), learning, dispatch to the bound windows and feedback. Windows
    // answer receiveMIDIEvent(MIDIEvent, QString) and positionOfItemWithUniqueID(QString) -> QRect as
    // Q_INVOKABLE methods.
    void initializeMIDIBindingsFromPreferences();
    void createLearnMIDIViewController();
    void saveMIDIBindingsToPreferences();
    // Termination: the bindings window, the MIDI controller and the learn popover go.
    void releaseMIDI();
    MIDIBindingsWindowController* bindingsWindowController() const;
    void showMIDIBindingsWindowController();
    MIDIController* midiController() const;
    ApplicationMIDIControl& midiControl() { return *mMIDI; }
    // Target type 3 (this playlist), 5 (this preset) or 1 (output monitor, empty target ID); the rectangle is
    // in view's coordinates.
    void learnNewMIDIMappingInView(QWidget* view, const QRect& positionRect, const QString& targetUniqueID,
                                   const QString& itemUniqueID, int targetType);
    void cancelMIDIAssignment();
    void receivedMIDIEvent(const MIDIEvent& event);
    // A bound control changed in a window (value 0 to 1): feedback to the controller, and the other targets
    // bound to the same control follow.
    void sendActionWidthMIDIBindingUniqueID(const QString& itemUniqueID, const QString& targetUniqueID,
                                            float floatValue);
    void sendMIDIEvent(const MIDIEvent& event, const QString& targetUniqueID, const QString& itemUniqueID);
    // The output monitor, once made, receives output-panel bindings.
    void setOutputMonitoringWindowController(QObject* controller);
    QObject* outputMonitoringWindowController() const { return mOutputMonitoringWindowController; }

    // Stream Deck delegate: a key's action runs on the front document's window when that window answers
    // it; a new device gets the front window's key states.
    void streamDeckPerformAction(const std::shared_ptr<QTRStreamDeckAction>& action,
                                 QTRStreamDeckDevice* device) override;
    void streamDeckDeviceDidConnect(QTRStreamDeckDevice* device) override;
    void streamDeckDeviceDidDisconnect(QTRStreamDeckDevice* device) override;
    // The framework's page editor.
    void showStreamDeckWindow();

    // The music folders list and the one table that edits it, in a window of its own or modally at start-up.
    MusicFolders& musicFolders() { return *mMusicFolders; }
    MusicFoldersViewController* musicFoldersViewController() const {
        return mMusicFoldersViewController.get();
    }
    void saveMusicFoldersToPreferences();
    MusicFoldersWindowController* musicFoldersWindowController();
    void showMusicFoldersWindowController();
    void showStartupMusicFoldersWindow();
    void closeMusicFoldersWindow();

    static QString startLine();
    static QString stopLine();

private:
    void createDataFolders();
    void startSchedules();

    std::unique_ptr<AppDelegateComponents> mComponents;
    std::unique_ptr<ConfiguredOutputs> mConfiguredOutputs;
    QString mOmbrelDirectory;
    QList<std::shared_ptr<ScheduleInfo>> mSchedulesInfos;
    std::shared_ptr<CPlaylistDatabase> mPlaylistDatabase;
    QPointer<ScheduleWindowController> mScheduleWindowController;
    QPointer<PreferenceWindowController> mPreferenceWindowController;
    std::unique_ptr<MusicFolders> mMusicFolders;
    std::unique_ptr<MusicFoldersViewController> mMusicFoldersViewController;
    QPointer<MusicFoldersWindowController> mMusicFoldersWindowController;
    QPointer<QDialog> mMusicFoldersStartupWindow;
    QPointer<VelmoriaOmbrelDocumentController> mDocumentController;
    std::unique_ptr<platform::SerialQueue> mHashSerialQueue;
    platform::ObserverToken mShowBindingObserver;
    bool mHasMP3Encoder = false;
    QPointer<QObject> mOutputMonitoringWindowController;
    std::unique_ptr<MIDIBindingTargets> mMIDITargets;
    std::unique_ptr<ApplicationMIDIControl> mMIDI;
};
