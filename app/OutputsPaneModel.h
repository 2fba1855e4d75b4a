// The outputs pane of the preferences window as data: the outputs table, the controls of the selected
// output (filled from it, edited by the window, applied on request) and the pre-listen controls. Edits of
// the selected output's devices and streaming fields wait for apply; the effects, auto-gain and streaming
// switches act at once. Passwords reach only the output and the password store, never the preferences.
// Main thread.
#pragma once

#include "audio/PopUpMenuModel.h"

#include <QString>

#include <functional>
#include <memory>

class AUOutputController;
class ConfiguredOutputsRegistry;
class UserDefaults;

class OutputsPaneModel {
public:
    static inline const QString PrelistenOutputDidChangeNotification =
        QStringLiteral("PrelistenOutputDidChange");

    // What the window shows; the window writes the operator's edits back here before calling an action.
    struct Controls {
        bool removeEnabled = false;
        bool rowControlsEnabled = false; // device, channel, apply, default, effects and streaming controls
        bool mp3Enabled = true;
        bool streamingFieldsEnabled = false;
        bool mountPointEnabled = false;
        bool effectsButtonEnabled = false;
        PopUpMenuModel outputDevices, channels, microphoneDevices, microphoneLeft, microphoneRight;
        PopUpMenuModel bitRates, serverTypes, compressionTypes;
        bool effects = false;
        bool autoGain = false;
        bool streaming = false;
        QString serverAddress, password, stationGenre, stationURL, stationName, stationDescription,
            mountPoint;
        qint64 port = 0;
        PopUpMenuModel prelistenDevices, prelistenChannels;
        bool prelistenAutoGain = false;
    };

    struct Hooks {
        // The critical alert before stopping the output's playout; true for "Stop Playback".
        std::function<bool(const QString& message)> confirmStopPlayout;
        // Leaving an output with unapplied edits; true for "Apply Changes".
        std::function<bool()> askApplyChanges;
        // The schedules pane follows the outputs.
        std::function<void(const QString& outputUniqueID)> outputAdded;
        std::function<void(const QString& outputUniqueID)> outputRemoved;
        // The schedule window's tab label.
        std::function<void(const QString& outputUniqueID)> outputRenamed;
        // The output monitor's content.
        std::function<void()> outputsChanged;
        // Serves the main loop until the output no longer plays; the default waits in 0.5 s slices.
        std::function<void(AUOutputController& output)> waitUntilStopped;
        // Apply waits for a playing output to stop (true), or has stopped waiting (false); the pane takes
        // no edits meanwhile.
        std::function<void(bool waiting)> waitingForOutputToStop;
    };

    // The store defaults to the application's own.
    explicit OutputsPaneModel(ConfiguredOutputsRegistry& registry, UserDefaults* defaults = nullptr,
                              bool hasMP3Encoder = true);
    void setHooks(Hooks hooks);

    Controls& controls() { return mControls; }
    const Controls& controls() const { return mControls; }
    bool isDirty() const { return mCurrentOutputIsDirty; }

    // The outputs table.
    int numberOfRows() const;
    QString nameAtRow(int row) const;
    bool isDefaultAtRow(int row) const;
    // False while the row's output does not play out (its device failed, or it could not start).
    bool isRunningAtRow(int row) const;
    // Renames at once; stored with the next save.
    void setNameAtRow(int row, const QString& name);
    int selectedRow() const { return mSelectedRow; }
    // Leaving an output with unapplied edits asks first; the new row is taken in any case.
    void selectRow(int row);

    void updateUIAccordingToSelectedOutputController();

    // Control actions.
    void outputDeviceSelected(int index);
    void microphoneInputDeviceSelected(int index);
    // A channel or device pop-up changed: only marks the output changed.
    void markChanged() { mCurrentOutputIsDirty = true; }
    void effectsSheetEnded() { mCurrentOutputIsDirty = true; }
    void serverAddressBoxAction(bool on);
    void serverTypeChanged(int index);
    void enableEffectsCheckBoxChanged(bool on);
    void enableAutoGainControlCheckBoxChanged(bool on);

    // Stops and rebuilds the selected output with the controls' settings, then saves; false when there is
    // nothing selected, the operator cancelled, or an apply already waits for its output to stop.
    bool applyOutputChanges();
    bool isWaitingForOutputToStop() const { return mWaitingForOutputToStop; }
    // Adds a running output named by nameOfNewOutput and selects it; answers its row.
    int addOutput();
    // Removes the selected output (at least one always stays); false when it could not.
    bool removeSelectedOutput();
    QString nameOfNewOutput() const;
    void setDefaultPushed();
    void saveConfiguredOutputsToPreferences();

    // Pre-listen controls.
    void loadPrelistenControls();
    void prelistenDeviceSelected(int index);
    void applyPrelistenChanges();
    void enablePreListenAutoGainControlCheckBoxChanged(bool on);
    // The device list changed: the pre-listen pop-ups are refilled, keeping the chosen device when it is
    // still there.
    void audioDevicesChanged();

    static const QList<qint64>& bitRates();

    // The output of the selected row; none without a selection.
    std::shared_ptr<AUOutputController> selectedOutput() const;

private:
    void setStreamingFieldsEnabled(bool streaming);
    void fillChannelsForSelectedOutput(const AUOutputController& output);
    // By index for the selected output, by tag when the microphone device is chosen again.
    void fillMicrophoneChannels(const QString& deviceUniqueID, qint64 left, qint64 right, bool byIndex);
    void refillPrelisten(const QString& deviceUniqueID, qint64 pairTag);
    void savePreListenOutputToPreferences();
    UserDefaults& defaults() const;

    ConfiguredOutputsRegistry& mRegistry;
    UserDefaults* mDefaults;
    bool mHasMP3Encoder;
    Hooks mHooks;
    Controls mControls;
    int mSelectedRow = -1;
    bool mCurrentOutputIsDirty = false;
    bool mWaitingForOutputToStop = false;
};
