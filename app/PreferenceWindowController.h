// The preferences window: six panes chosen from a toolbar (general, fades, outputs, the GPI box, schedules,
// streaming), each a thin view over PreferencesModel, OutputsPaneModel and SchedulesPaneModel. Made once by
// the application controller and kept for the run. Main thread.
#pragma once

#include "app/OutputsPaneModel.h"
#include "app/PreferencesModel.h"
#include "app/SchedulesPaneModel.h"
#include "platform/NotificationCenter.h"
#include "platform/WindowController.h"

#include <QHash>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class AppDelegate;
class ConfiguredOutputsRegistry;
class QAbstractButton;
class QAction;
class QActionGroup;
class QCheckBox;
class QComboBox;
class QDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QTableWidget;
class QToolBar;
class QToolButton;
class ScheduleInfo;

class PreferenceWindowController : public platform::WindowController {
    Q_OBJECT
public:
    struct Services {
        ConfiguredOutputsRegistry* registry = nullptr; // none: the outputs pane is empty
        QList<std::shared_ptr<ScheduleInfo>>* schedulesInfos = nullptr;
        SchedulesPaneModel::Hooks scheduleHooks;
        std::function<void(const QString& outputUniqueID)> outputRenamed;
        std::function<void()> outputsChanged;
        bool hasMP3Encoder = true;
    };
    explicit PreferenceWindowController(Services services, QObject* parent = nullptr);
    // Over the application controller's outputs, schedules and schedule window.
    static Services applicationServices(AppDelegate& application);
    ~PreferenceWindowController() override;

    PreferencesModel& preferences() { return mPreferences; }
    OutputsPaneModel* outputs() { return mOutputs.get(); }
    SchedulesPaneModel& schedules() { return *mSchedules; }

    // Shows the pane of that tag (1 to 6) and remembers it; any other tag shows nothing.
    void changePanes(int tag);
    int currentPaneTag() const { return mCurrentPaneTag; }
    QWidget* paneView(int tag) const { return mPanes.value(tag); }
    QAction* toolbarItem(int tag) const;

    void loadDefaultValues();
    void savePreferences();

    // Folder and file choosers; tests replace them. Empty when cancelled.
    using PathChooser = std::function<QString(QWidget* parent, const QString& startFolder)>;
    void setFolderChooser(PathChooser chooser) { mFolderChooser = std::move(chooser); }
    void setScheduleFileChooser(PathChooser chooser) { mScheduleFileChooser = std::move(chooser); }

    // Widgets by the names of their settings or roles, for the window's tests.
    template <typename T>
    T* control(const QString& name) {
        return window()->findChild<T*>(name);
    }

protected:
    QWidget* makeWindow() override;
    void windowDidLoad() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* makeGeneralPane();
    QWidget* makeFadesPane();
    QWidget* makeOutputsPane();
    QWidget* makeGpiPane();
    QWidget* makeSchedulesPane();
    QWidget* makeStreamingPane();
    QCheckBox* checkBox(QWidget* parent, const QString& key, const QString& title);
    QLineEdit* numberField(QWidget* parent, const QString& key);
    QString storedNumberText(const QString& key) const;
    void showStoredNumber(const QString& key);
    QComboBox* popUp(QWidget* parent, const QString& name);
    QLineEdit* textField(QWidget* parent, const QString& name);
    void setPreferencePaneView(int tag);
    // The window's smallest size for the shown pane and, when asked, its size fitted to the pane.
    void fitWindowToPane(QWidget* pane, int tag, bool resize);

    void checkBoxChanged(const QString& key, bool on);
    void duckingLevelChanged();
    void selectAsRunLogFolder();
    void setDefaultValues();

    // Outputs pane.
    void reloadOutputsTable();
    // A row whose output does not play out is red, with a warning and a tip that says so.
    void showOutputsRunningState();
    void showOutputControls();
    void showPrelistenControls();
    void readOutputFields();
    // The port typed, when it is one, else the port kept; the field shows which.
    void readPortField();
    void outputsTableRowChanged();
    void addRemoveConfiguredOutput(int segment);
    void applyOutputChanges();
    void effectsButtonPushed();

    // Schedules pane.
    void reloadSchedulesTable();
    void chooseScheduleFile();

    Services mServices;
    PreferencesModel mPreferences;
    std::unique_ptr<OutputsPaneModel> mOutputs;
    std::unique_ptr<SchedulesPaneModel> mSchedules;
    QList<std::shared_ptr<ScheduleInfo>> mOwnSchedules;
    PathChooser mFolderChooser;
    PathChooser mScheduleFileChooser;
    platform::ObserverToken mDevicesObserver;
    platform::ObserverToken mRunningStateObserver;

    QToolBar* mToolBar = nullptr;
    QActionGroup* mPaneActions = nullptr;
    QWidget* mContent = nullptr;
    QHash<int, QPointer<QWidget>> mPanes;
    QHash<int, QSize> mMinimumPanelSizes;
    int mCurrentPaneTag = 0;
    bool mSizedToFirstPane = false;
    bool mFilling = false;

    QHash<QString, QCheckBox*> mCheckBoxes;
    QHash<QString, QLineEdit*> mNumberFields;
    QComboBox* mStartUpAction = nullptr;
    QLineEdit* mAsRunFolder = nullptr;
    QComboBox* mPlaylistFadeOutMode = nullptr;
    QComboBox* mPresetFadeOutMode = nullptr;
    QSlider* mDuckingLevel = nullptr;
    QLabel* mDuckLevelField = nullptr;

    QTableWidget* mOutputsTable = nullptr;
    QToolButton* mAddOutput = nullptr;
    QToolButton* mRemoveOutput = nullptr;
    QPushButton* mSetDefault = nullptr;
    QPushButton* mApply = nullptr;
    QPushButton* mEffects = nullptr;
    QPointer<QDialog> mEffectsPanel;
    QCheckBox* mEnableEffects = nullptr;
    QCheckBox* mEnableAutoGain = nullptr;
    QComboBox* mOutputDevice = nullptr;
    QComboBox* mChannels = nullptr;
    QComboBox* mMicrophoneDevice = nullptr;
    QComboBox* mMicrophoneLeft = nullptr;
    QComboBox* mMicrophoneRight = nullptr;
    QComboBox* mPrelistenDevice = nullptr;
    QComboBox* mPrelistenChannels = nullptr;
    QCheckBox* mPrelistenAutoGain = nullptr;
    QPushButton* mPrelistenApply = nullptr;

    QCheckBox* mStreaming = nullptr;
    QLineEdit* mServerAddress = nullptr;
    QLineEdit* mPort = nullptr;
    QLineEdit* mPassword = nullptr;
    QLineEdit* mStationGenre = nullptr;
    QLineEdit* mStationURL = nullptr;
    QLineEdit* mStationName = nullptr;
    QLineEdit* mStationDescription = nullptr;
    QLineEdit* mMountPoint = nullptr;
    QComboBox* mBitRate = nullptr;
    QComboBox* mServerType = nullptr;
    QComboBox* mCompressionType = nullptr;

    QTableWidget* mSchedulesTable = nullptr;
};
