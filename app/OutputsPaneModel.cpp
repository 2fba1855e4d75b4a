/*
 * Holds the state of the outputs pane, apart from its widgets, and carries it to and from the
 * configured outputs. Selecting a row fills mControls from that output; most edits then stay in
 * mControls until applyOutputChanges() stops the output, writes the settings, prepares and starts
 * it again. The effects, auto gain and default settings reach the output at once. Rows index the
 * registry's list, which is read anew on each use. Optional hooks ask the user questions and
 * report changes, and the pre-listening output has its own controls and its own apply step.
 */
#include "OutputsPaneModel.h"

#include "app/ConfiguredOutputsRegistry.h"
#include "audio/AUOutputController.h"
#include "core/UserDefaults.h"
#include "platform/NotificationCenter.h"

#include <QEventLoop>
#include <QTimer>

namespace {
const QString kPrelistenName = QStringLiteral("prelistenConfiguredOutputName");
const QString kPrelistenAutoGain = QStringLiteral("prelistenConfiguredOutputAutoGainControlKey");
const QString kPrelistenLeft = QStringLiteral("prelistenConfiguredOutputLeftChannelTagKey");
const QString kPrelistenRight = QStringLiteral("prelistenConfiguredOutputRightChannelTagKey");
// In bit/s, like the tags of the bit rate menu.
constexpr qint64 kDefaultBitRate = 96000;

// The last item that stands for that device, else the first.
int indexOfDevice(const PopUpMenuModel& menu, const QString& uniqueID) {
    // An empty menu has nothing to select and gives -1.
    int found = menu.items.isEmpty() ? -1 : 0;
    for (int i = 0; i < menu.items.size(); ++i)
        if (menu.items[i].representedObject.toString() == uniqueID)
            found = i;
    return found;
}

void fillDevices(PopUpMenuModel& menu, const QList<AudioDeviceRef>& devices, const AudioDeviceRef& current) {
    menu.removeAllItems();
    // The title shows the name, while the unique ID travels as the represented object, so devices
    // with equal names can still be told apart.
    for (const AudioDeviceRef& device : devices)
        menu.addItem(device->deviceName(), device->deviceUniqueID());
    menu.selectedIndex = indexOfDevice(menu, current ? current->deviceUniqueID() : QString());
}

// Gives 0 when nothing is selected, which is also the tag of the first channel, the first server
// type and the first compression type. Callers cannot tell these cases apart.
qint64 selectedTag(const PopUpMenuModel& menu) {
    const PopUpMenuItem* item = menu.selectedItem();
    return item ? item->tag : 0;
}

QString selectedTitle(const PopUpMenuModel& menu) {
    const PopUpMenuItem* item = menu.selectedItem();
    return item ? item->title : QString();
}

QString selectedID(const PopUpMenuModel& menu) {
    const PopUpMenuItem* item = menu.selectedItem();
    return item ? item->representedObject.toString() : QString();
}

// An index outside the menu falls back to the first item: 3 in a menu of two items selects 0. An
// empty menu gets -1.
void selectIndexOrFirst(PopUpMenuModel& menu, qint64 index) {
    menu.selectedIndex =
        index >= 0 && index < menu.items.size() ? int(index) : (menu.items.isEmpty() ? -1 : 0);
}

void waitInSlices(AUOutputController& output) {
    // Each pass runs the event loop for half a second and then asks again, so the fades can go on
    // and the return may come up to about 500 ms after the output stops.
    while (output.isPlaying()) {
        QEventLoop slice;
        QTimer::singleShot(500, &slice, &QEventLoop::quit);
        slice.exec();
    }
}
} // namespace

OutputsPaneModel::OutputsPaneModel(ConfiguredOutputsRegistry& registry, UserDefaults* store,
                                   bool hasMP3Encoder)
    : mRegistry(registry), mDefaults(store), mHasMP3Encoder(hasMP3Encoder) {
    // Installs the default wait, so that applyOutputChanges() can call that hook without testing
    // it. Must stay ahead of any use of the model.
    setHooks({});
    // The tags are the values passed to setServerType() and setCompressionType(), so they must not
    // follow a change in the order or the titles of the items.
    mControls.serverTypes.addItem(QStringLiteral("SHOUTcast"), {}, 0);
    mControls.serverTypes.addItem(QStringLiteral("Icecast"), {}, 1);
    mControls.compressionTypes.addItem(QStringLiteral("AAC"), {}, 0);
    mControls.compressionTypes.addItem(QStringLiteral("MP3"), {}, 1);
    // The tag keeps the full rate for the output: 48000 is shown as "48 kbit/s".
    for (qint64 rate : bitRates())
        mControls.bitRates.addItem(QStringLiteral("%1 kbit/s").arg(rate / 1000), {}, rate);
}

void OutputsPaneModel::setHooks(Hooks hooks) {
    mHooks = std::move(hooks);
    // The only hook with a default; the others may be empty and are tested where they are called.
    if (!mHooks.waitUntilStopped)
        mHooks.waitUntilStopped = waitInSlices;
}

const QList<qint64>& OutputsPaneModel::bitRates() {
    static const QList<qint64> rates = {48000, 64000, 96000, 128000, 192000, 256000, 320000};
    return rates;
}

UserDefaults& OutputsPaneModel::defaults() const {
    return mDefaults ? *mDefaults : UserDefaults::sharedUserDefaults();
}

int OutputsPaneModel::numberOfRows() const {
    return int(mRegistry.configuredOutputs().size());
}

QString OutputsPaneModel::nameAtRow(int row) const {
    return row >= 0 && row < numberOfRows() ? mRegistry.configuredOutputs()[size_t(row)]->name() : QString();
}

bool OutputsPaneModel::isDefaultAtRow(int row) const {
    return row >= 0 && row < numberOfRows() && mRegistry.configuredOutputs()[size_t(row)]->isDefault();
}

bool OutputsPaneModel::isRunningAtRow(int row) const {
    return row >= 0 && row < numberOfRows() && mRegistry.configuredOutputs()[size_t(row)]->isRunning();
}

void OutputsPaneModel::setNameAtRow(int row, const QString& name) {
    if (row < 0 || row >= numberOfRows())
        return;
    const auto& output = mRegistry.configuredOutputs()[size_t(row)];
    // The name goes to the output directly and does not count as a pending change. The hook gets
    // the unique ID, which does not depend on the name or the row.
    output->setName(name);
    if (mHooks.outputRenamed)
        mHooks.outputRenamed(output->uniqueID());
}

std::shared_ptr<AUOutputController> OutputsPaneModel::selectedOutput() const {
    // The registry can shrink while a row is selected, so the row is checked against the present
    // count each time.
    if (mSelectedRow < 0 || mSelectedRow >= numberOfRows())
        return nullptr;
    return mRegistry.configuredOutputs()[size_t(mSelectedRow)];
}

void OutputsPaneModel::selectRow(int row) {
    // Has to run before the selected row changes, because applyOutputChanges() writes the controls
    // to the output selected at that moment.
    if (mCurrentOutputIsDirty && mHooks.askApplyChanges && mHooks.askApplyChanges())
        applyOutputChanges();
    // Cleared whatever the answer was: changes not applied are dropped when the controls are
    // refilled below.
    mCurrentOutputIsDirty = false;
    mSelectedRow = row >= 0 && row < numberOfRows() ? row : -1;
    updateUIAccordingToSelectedOutputController();
}

void OutputsPaneModel::setStreamingFieldsEnabled(bool streaming) {
    mControls.streamingFieldsEnabled = streaming;
    // The mount point needs both streaming and the server type with tag 1, Icecast.
    mControls.mountPointEnabled = streaming && selectedTag(mControls.serverTypes) == 1;
}

void OutputsPaneModel::updateUIAccordingToSelectedOutputController() {
    if (mSelectedRow >= numberOfRows())
        mSelectedRow = -1;
    const int row = mSelectedRow;
    // One output always remains.
    mControls.removeEnabled = row >= 0 && numberOfRows() >= 2;
    mControls.rowControlsEnabled = row >= 0;
    mControls.mp3Enabled = mHasMP3Encoder;
    const std::shared_ptr<AUOutputController> output = selectedOutput();
    // Without an output only the enabled states change; the menus and texts keep their last
    // contents.
    if (!output) {
        mControls.mountPointEnabled = false;
        mControls.streamingFieldsEnabled = false;
        mControls.effectsButtonEnabled = false;
        return;
    }
    // The current pre-listen choice is read from the menus and passed back in, so its lists are
    // renewed without losing the selection.
    refillPrelisten(selectedID(mControls.prelistenDevices), selectedTag(mControls.prelistenChannels));

    const AudioDevicesController& devices = mRegistry.audioDevicesController();
    fillDevices(mControls.outputDevices, devices.availableOutputDevices(), output->outputDevice());
    fillChannelsForSelectedOutput(*output);
    fillDevices(mControls.microphoneDevices, devices.availableInputDevices(),
                output->microphoneInputDevice());
    const AudioDeviceRef microphone = output->microphoneInputDevice();
    // The output stores channel numbers, so the menus are filled by index here rather than by
    // keeping an earlier choice.
    fillMicrophoneChannels(microphone ? microphone->deviceUniqueID() : QString(),
                           output->microphoneLeftInputChannel(), output->microphoneRightInputChannel(), true);

    mControls.effects = output->isCompressorAudioUnitEnabled();
    mControls.effectsButtonEnabled = mControls.effects;
    mControls.autoGain = output->isAutoGainControllerEnabled();

    mControls.streaming = output->streamingEnabled();
    mControls.serverTypes.selectItemWithTag(output->serverType());
    // Without the encoder the stored type is not even tried. In that case, and for a type the menu
    // does not have, AAC with tag 0 is selected.
    if (!mHasMP3Encoder || !mControls.compressionTypes.selectItemWithTag(output->compressionType()))
        mControls.compressionTypes.selectItemWithTag(0);
    // Has to follow the selection of the server type above, since it reads that tag to enable the
    // mount point.
    setStreamingFieldsEnabled(mControls.streaming);
    mControls.mountPoint = output->serverMountPoint();
    mControls.password = output->password();
    mControls.serverAddress = output->serverAdress();
    mControls.stationURL = output->stationURL();
    mControls.stationName = output->stationName();
    mControls.stationDescription = output->stationDescription();
    mControls.stationGenre = output->stationGenre();
    mControls.port = qint64(output->streamPort());
    const qint64 rate = qint64(output->streamingBitRate());
    // A rate under 48000 or missing from the menu shows as 96 kbit/s: both 32000 and 160000 end
    // there.
    if (rate < 48000 || !mControls.bitRates.selectItemWithTag(rate))
        mControls.bitRates.selectItemWithTag(kDefaultBitRate);
}

void OutputsPaneModel::fillChannelsForSelectedOutput(const AUOutputController& output) {
    PopUpMenuModel& menu = mControls.channels;
    menu.removeAllItems();
    // The output's device is looked up again by ID among the devices known now. If it is not
    // found, the menu stays empty and nothing is selected.
    const AudioDeviceRef device = output.outputDevice()
                                      ? mRegistry.audioDevicesController().outputDeviceWithUniqueID(
                                            output.outputDevice()->deviceUniqueID())
                                      : nullptr;
    if (!device)
        return;
    const qint64 count = device->outputChannelsCount();
    // The tag is the pair's left channel, counted from 0, while titles count from 1. Five channels
    // give " 1 -  2", " 3 -  4" and " 5", with tags 0, 2 and 4; an odd last channel stands alone.
    for (qint64 c = 0; c < count; c += 2) {
        if (c + 1 < count)
            menu.addItem(QStringLiteral("%1 - %2").arg(c + 1, 2).arg(c + 2, 2), {}, c);
        else
            menu.addItem(QStringLiteral("%1").arg(c + 1, 2), {}, c);
    }
    // Two channels share an item, so half the left channel is the index: channel 2 selects item 1,
    // " 3 -  4".
    selectIndexOrFirst(menu, output.leftOutputChannel() / 2);
}

void OutputsPaneModel::fillMicrophoneChannels(const QString& deviceUniqueID, qint64 left, qint64 right,
                                              bool byIndex) {
    const AudioDevicesController& devices = mRegistry.audioDevicesController();
    if (!byIndex) {
        // Chosen again: keep each pop-up's channel where the new device has it.
        const AudioDeviceRef device = devices.inputDeviceWithUniqueID(deviceUniqueID);
        const QString name = device ? device->deviceName() : QStringLiteral("");
        devices.fillInputChannelsPopUpButton(mControls.microphoneLeft, name, left);
        devices.fillInputChannelsPopUpButton(mControls.microphoneRight, name, right);
        return;
    }
    mControls.microphoneLeft.removeAllItems();
    mControls.microphoneRight.removeAllItems();
    const AudioDeviceRef device = devices.inputDeviceWithUniqueID(deviceUniqueID);
    if (!device)
        return;
    // One item per channel in ascending order, so the item's index equals its tag and the stored
    // channel can select by index below. Channel 0 is shown as "1".
    for (qint64 c = 0; c < device->inputChannelsCount(); ++c) {
        mControls.microphoneLeft.addItem(QString::number(c + 1), {}, c);
        mControls.microphoneRight.addItem(QString::number(c + 1), {}, c);
    }
    selectIndexOrFirst(mControls.microphoneLeft, left);
    selectIndexOrFirst(mControls.microphoneRight, right);
}

void OutputsPaneModel::outputDeviceSelected(int index) {
    mControls.outputDevices.selectedIndex = index;
    // The selected tag is read before the menu is refilled, so the earlier pair is what the fill
    // is given for the new device.
    mRegistry.audioDevicesController().fillOutputChannelsPopUpButton(
        mControls.channels, selectedTitle(mControls.outputDevices), selectedTag(mControls.channels));
    mCurrentOutputIsDirty = true;
}

void OutputsPaneModel::microphoneInputDeviceSelected(int index) {
    mControls.microphoneDevices.selectedIndex = index;
    // Both tags are read as values before the refill changes the menus. The last argument asks to
    // keep these channels rather than to use stored indexes.
    fillMicrophoneChannels(selectedID(mControls.microphoneDevices), selectedTag(mControls.microphoneLeft),
                           selectedTag(mControls.microphoneRight), false);
}

void OutputsPaneModel::serverAddressBoxAction(bool on) {
    mControls.streaming = on;
    setStreamingFieldsEnabled(on);
    // The switch reaches the output at once, but the other stream fields wait for the apply, so
    // the change is still marked as pending.
    if (const auto output = selectedOutput())
        output->setStreamingEnabled(on);
    defaults().setBool(on, QStringLiteral("hasServerTrackInfo"));
    defaults().synchronize();
    mCurrentOutputIsDirty = true;
}

void OutputsPaneModel::serverTypeChanged(int index) {
    mControls.serverTypes.selectedIndex = index;
    // The same rule as in setStreamingFieldsEnabled(), evaluated again because the server type can
    // change while streaming stays on.
    mControls.mountPointEnabled = mControls.streaming && selectedTag(mControls.serverTypes) == 1;
}

void OutputsPaneModel::enableEffectsCheckBoxChanged(bool on) {
    const auto output = selectedOutput();
    if (!output)
        return;
    // Takes effect and is saved without the apply step, so the playout is not stopped for it and
    // no pending change is marked.
    output->enableCompressorAudioUnit(on);
    mControls.effects = on;
    mControls.effectsButtonEnabled = on;
    saveConfiguredOutputsToPreferences();
}

void OutputsPaneModel::enableAutoGainControlCheckBoxChanged(bool on) {
    const auto output = selectedOutput();
    if (!output)
        return;
    output->enableAutoGainControl(on);
    mControls.autoGain = on;
    saveConfiguredOutputsToPreferences();
}

bool OutputsPaneModel::applyOutputChanges() {
    const auto output = selectedOutput();
    // The second test turns away a call that arrives through the event loop while an earlier apply
    // still waits for its output to stop.
    if (!output || mWaitingForOutputToStop)
        return false;
    // The question comes only if something could be heard: a player that is not stopped or a
    // microphone volume above 0. Without the hook the apply goes ahead unasked. Declining returns
    // before anything on the output is touched.
    if (!output->playbackIsStoppedForAllPlayers() || output->microphoneVolume() > 0) {
        const QString message = QStringLiteral("Applying these output settings will stop the playout for the "
                                               "output '%1'. Are you sure you want to do this?")
                                    .arg(output->name());
        if (mHooks.confirmStopPlayout && !mHooks.confirmStopPlayout(message))
            return false;
    }
    const AudioDevicesController& devices = mRegistry.audioDevicesController();
    // The device and channel choices are copied before the stop, because the wait below handles
    // events that could change the menus.
    const AudioDeviceRef outputDevice = devices.outputDeviceWithName(selectedTitle(mControls.outputDevices));
    const AudioDeviceRef microphone =
        devices.inputDeviceWithUniqueID(selectedID(mControls.microphoneDevices));
    const qint64 microphoneLeft = selectedTag(mControls.microphoneLeft);
    const qint64 microphoneRight = selectedTag(mControls.microphoneRight);
    const qint64 pair = selectedTag(mControls.channels);
    // Taken before the output is stopped and prepared again, then put back on the prepared output.
    const QVariantMap compressor = output->copyCompressorAudioUnitSettings();

    mRegistry.stopPlaybackForOutputWithUniqueID(output->uniqueID());
    // An output that is already silent skips the wait and both hook calls.
    if (output->isPlaying()) {
        // The main loop runs while the fades end: nothing else may edit or apply meanwhile.
        mWaitingForOutputToStop = true;
        if (mHooks.waitingForOutputToStop)
            mHooks.waitingForOutputToStop(true);
        mHooks.waitUntilStopped(*output);
        mWaitingForOutputToStop = false;
        if (mHooks.waitingForOutputToStop)
            mHooks.waitingForOutputToStop(false);
    }
    // Its stream goes on through the rebuild, with silence, unless the settings below change it: a new
    // device or channels keep every listener.
    output->stopKeepingStream();

    output->setServerAdress(mControls.serverAddress);
    output->setPassword(mControls.password);
    // A negative port becomes 0 first; converted directly, -1 would wrap to the largest unsigned
    // value.
    output->setStreamPort(quint64(std::max<qint64>(0, mControls.port)));
    output->setStreamingEnabled(mControls.streaming);
    output->setStationGenre(mControls.stationGenre);
    output->setStationURL(mControls.stationURL);
    output->setStationName(mControls.stationName);
    output->setStationDescription(mControls.stationDescription);
    output->setServerType(int(selectedTag(mControls.serverTypes)));
    output->setCompressionType(int(selectedTag(mControls.compressionTypes)));
    output->setStreamingBitRate(quint64(selectedTag(mControls.bitRates)));
    output->setServerMountPoint(mControls.mountPoint);

    output->setMicrophoneInputDevice(microphone);
    output->setOutputDevice(outputDevice);
    // The tag is the left channel and the right one follows it: the item " 3 -  4" has tag 2 and
    // sets channels 2 and 3.
    output->setOutputLeftChannel(quint32(pair), quint32(pair + 1));
    // The output device and its channels are set before prepare(). The microphone channels and the
    // compressor settings are set on the prepared output, still ahead of start().
    output->prepare();
    output->setMicrophoneInputLeftChannel(quint32(microphoneLeft), quint32(microphoneRight));
    if (!compressor.isEmpty())
        output->setCompressorAudioUnitSettings(compressor);
    output->start();

    // Saved before the notification and the hook, so an observer that reads the stored outputs
    // finds the new settings.
    saveConfiguredOutputsToPreferences();
    platform::NotificationCenter::defaultCenter().post(
        ConfiguredOutputsRegistry::ConfiguredOutputChangedNotification, output->uniqueID());
    if (mHooks.outputsChanged)
        mHooks.outputsChanged();
    mCurrentOutputIsDirty = false;
    return true;
}

void OutputsPaneModel::saveConfiguredOutputsToPreferences() {
    mRegistry.saveConfiguredOutputs();
}

QString OutputsPaneModel::nameOfNewOutput() const {
    const auto taken = [this](const QString& name) {
        for (const auto& output : mRegistry.configuredOutputs())
            if (output->name() == name)
                return true;
        return false;
    };
    QString name = QStringLiteral("New Output");
    // Counts up until a name is free: with "New Output" and "New Output 1" taken, the result is
    // "New Output 2".
    for (qint64 n = 1; taken(name); ++n)
        name = QStringLiteral("New Output %1").arg(n);
    return name;
}

int OutputsPaneModel::addOutput() {
    const QString uniqueID = mRegistry.uniqueIDOfNewOutputControllerWithName(nameOfNewOutput());
    if (mHooks.outputAdded)
        mHooks.outputAdded(uniqueID);
    // The new output is expected in the last row. Changing the row can first ask about pending
    // changes of the output selected before.
    selectRow(numberOfRows() - 1);
    saveConfiguredOutputsToPreferences();
    // Posted without an ID because the list itself changed; applyOutputChanges() names the one
    // output it touched.
    platform::NotificationCenter::defaultCenter().post(
        ConfiguredOutputsRegistry::ConfiguredOutputChangedNotification);
    if (mHooks.outputsChanged)
        mHooks.outputsChanged();
    return mSelectedRow;
}

bool OutputsPaneModel::removeSelectedOutput() {
    const int count = numberOfRows();
    const int row = mSelectedRow;
    // The last remaining output cannot be removed, whatever the state of the button.
    if (row < 0 || count < 2)
        return false;
    // The playout on the output stops first, with its confirmation; "Cancel" keeps the output.
    if (!applyOutputChanges())
        return false;
    // Read before the removal, after which this row holds the next output or none.
    const QString uniqueID = mRegistry.configuredOutputs()[size_t(row)]->uniqueID();
    mRegistry.removeOutputControllerAtIndex(row);
    if (mHooks.outputRemoved)
        mHooks.outputRemoved(uniqueID);
    // The selection stays in place and so moves to the following output, except at the end: of
    // three outputs, removing row 2 selects row 1, while removing row 0 keeps 0.
    mSelectedRow = row == count - 1 ? row - 1 : row;
    updateUIAccordingToSelectedOutputController();
    saveConfiguredOutputsToPreferences();
    platform::NotificationCenter::defaultCenter().post(
        ConfiguredOutputsRegistry::ConfiguredOutputChangedNotification);
    if (mHooks.outputsChanged)
        mHooks.outputsChanged();
    return true;
}

void OutputsPaneModel::setDefaultPushed() {
    const auto selected = selectedOutput();
    // The other outputs lose the mark before the selected one gets it, so two are not marked at
    // the same time.
    for (const auto& output : mRegistry.configuredOutputs())
        if (output != selected && output->isDefault())
            output->setIsDefault(false);
    if (selected)
        selected->setIsDefault(true);
}

void OutputsPaneModel::refillPrelisten(const QString& deviceUniqueID, qint64 pairTag) {
    const AudioDevicesController& devices = mRegistry.audioDevicesController();
    // Fills the menu and tries to select the device asked for. The comparison below shows whether
    // that worked; if not, the default output device is selected where the menu has it.
    devices.fillOutputDevicesPopUpButton(mControls.prelistenDevices, deviceUniqueID);
    if (selectedID(mControls.prelistenDevices) != deviceUniqueID) {
        const QString fallback = devices.defaultOutputDeviceUniqueID();
        for (int i = 0; i < mControls.prelistenDevices.items.size(); ++i)
            if (mControls.prelistenDevices.items[i].representedObject.toString() == fallback)
                mControls.prelistenDevices.selectedIndex = i;
    }
    // The channels of the device shown, so that the pair always belongs to it.
    devices.fillOutputChannelsPopUpButton(mControls.prelistenChannels,
                                          selectedTitle(mControls.prelistenDevices), pairTag);
}

void OutputsPaneModel::loadPrelistenControls() {
    // The preference holds the device's name, while the menus are matched by unique ID, so the
    // name is resolved first. The stored left channel serves as the tag of the pair.
    const AudioDeviceRef device =
        mRegistry.audioDevicesController().outputDeviceWithName(defaults().stringForKey(kPrelistenName));
    refillPrelisten(device ? device->deviceUniqueID() : QString(), defaults().integerForKey(kPrelistenLeft));
    mControls.prelistenAutoGain = defaults().boolForKey(kPrelistenAutoGain);
}

void OutputsPaneModel::audioDevicesChanged() {
    // The ID and the tag are copied out of the menus before the refill, so a device that is still
    // there stays selected with its pair.
    refillPrelisten(selectedID(mControls.prelistenDevices), selectedTag(mControls.prelistenChannels));
}

void OutputsPaneModel::prelistenDeviceSelected(int index) {
    mControls.prelistenDevices.selectedIndex = index;
    // The same refill as after a device change: it keeps the device just selected and renews the
    // channel menu for it.
    audioDevicesChanged();
}

void OutputsPaneModel::applyPrelistenChanges() {
    const qint64 pair = selectedTag(mControls.prelistenChannels);
    // There may be no pre-listening output; the choice is then only stored. Otherwise the output
    // is stopped before its device and channels change, and prepared before it starts again.
    if (const auto prelisten = mRegistry.preListeningConfiguredOutput()) {
        prelisten->stop();
        prelisten->setOutputDevice(mRegistry.audioDevicesController().outputDeviceWithName(
            selectedTitle(mControls.prelistenDevices)));
        prelisten->setOutputLeftChannel(quint32(pair), quint32(pair + 1));
        prelisten->prepare();
        prelisten->start();
    }
    savePreListenOutputToPreferences();
}

void OutputsPaneModel::savePreListenOutputToPreferences() {
    const qint64 pair = selectedTag(mControls.prelistenChannels);
    defaults().setString(selectedTitle(mControls.prelistenDevices), kPrelistenName);
    // Both channels are stored, though only the left one is read back as the pair's tag: tag 2
    // stores 2 and 3.
    defaults().setInteger(pair, kPrelistenLeft);
    defaults().setInteger(pair + 1, kPrelistenRight);
    defaults().synchronize();
    // Comes after the values are written, so that observers can read them from the store.
    platform::NotificationCenter::defaultCenter().post(PrelistenOutputDidChangeNotification);
}

void OutputsPaneModel::enablePreListenAutoGainControlCheckBoxChanged(bool on) {
    // Works at once on a running pre-listening output, without the apply step; the preference is
    // written even when there is none.
    if (const auto prelisten = mRegistry.preListeningConfiguredOutput())
        prelisten->enableAutoGainControl(on);
    mControls.prelistenAutoGain = on;
    defaults().setBool(on, kPrelistenAutoGain);
    defaults().synchronize();
}
