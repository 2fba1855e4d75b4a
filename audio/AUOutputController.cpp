/*
 * Builds and runs one audio output: file players and an optional microphone feed a mixer, whose
 * mix goes through a compressor to the output device and, if streaming is on, to a server.
 * prepare() builds the graph from the devices and channel tags set before it, start() sets it
 * going, and stop() takes it down and lets the devices go. The device callbacks share atomics with
 * the control code: the streamer in use, the run number of the microphone, and the times audio was
 * last taken and streamed. A mixed slice is held until the device asks for the next one, so the
 * stream follows what the device really took. When a device fails, its restarter calls back here:
 * clips hold, a timer feeds the stream silence by the clock, and both go on once the device is
 * back.
 */
#include "AUOutputController.h"

#include "AudioDevicesController.h"

#include "platform/NotificationCenter.h"
#include "platform/SystemLog.h"
#include "platform/audio/AudioSystem.h"
#include "ui/GenerateUniqueID.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace platform;

namespace {
void logError(const char* what, int status) {
    SystemLog::writeError(what, status);
}

// A plain integer, so that the callbacks can leave moments in atomics (mTakenAt, mStreamedUntil);
// the outage code turns them back into time points of the same steady clock.
int64_t steadyNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Counts one float per frame in each buffer, so it suits lists that keep one channel to a buffer;
// each buffer must have room for that many samples.
void zeroBuffers(AudioBufferList* data, uint32_t frames) {
    for (uint32_t c = 0; c < data->numberBuffers; ++c)
        std::memset(data->buffers[c].data, 0, frames * sizeof(float));
}
} // namespace

// The buffers for the held slice get their full size here, so that the render callback has only to
// copy into them.
AUOutputController::AUOutputController()
    : mUniqueID(GenerateUniqueID::generateUniqueID()), mHeldStreamLeft(kHeldStreamFrames),
      mHeldStreamRight(kHeldStreamFrames) {
    // The render callback raises this signal rather than writing to the log itself.
    mMissingStreamBuffersSignal = std::make_unique<RealtimeSignal>(
        [] { SystemLog::write("Problem: we do not have enough buffers for the channels we need"); });
    // Callbacks that may come late hold this weakly. The destructor resets it before it stops
    // anything, and the two state posts also read a null mLifetime as "going away".
    mLifetime = std::make_shared<AUOutputController*>(this);
    std::weak_ptr<AUOutputController*> lifetime = mLifetime;
    // The first handler is true only while a unit exists, has stopped and has a device; after
    // tearDownGraph() the unit pointer is null, so nothing is left to restart. The raw this is
    // held by a member that goes with the object.
    mOutputRestarter = std::make_unique<DeviceRestarter>(DeviceRestarter::Handler{
        [this] { return mOutputAudioUnit && !mOutputAudioUnit->isRunning() && mOutputDevice; },
        [this](bool afterStall) { return restartOutputDevice(afterStall); },
        [this](int status, bool first) { outputDeviceDidFail(status, first); },
        [this] { outputDeviceIsBack(); },
        [this] { logDeviceLine("device", mOutputDevice, slowerPaceText()); },
        [this] { postRunningStateIfChanged(); }});
    // Whether a stall came before does not matter here: the microphone has neither clips nor a
    // stream to hold, so restartMicrophone() does the same in both cases.
    mMicrophoneRestarter = std::make_unique<DeviceRestarter>(DeviceRestarter::Handler{
        [this] { return mMicrophoneInputAudioUnit && !mMicrophoneInputAudioUnit->isRunning(); },
        [this](bool) { return restartMicrophone(); },
        [this](int status, bool first) {
            // The state is looked at on each report, but the line is written just for the first
            // one, so repeated attempts do not fill the log.
            postMicrophoneStateIfChanged();
            if (first)
                logDeviceLine(
                    "microphone", mMicrophoneInputDevice,
                    QStringLiteral("stopped (%1); it starts again when the device is back").arg(status));
        },
        [this] {
            postMicrophoneStateIfChanged();
            logDeviceLine("microphone", mMicrophoneInputDevice, QStringLiteral("is back"));
        },
        [this] { logDeviceLine("microphone", mMicrophoneInputDevice, slowerPaceText()); },
        [this] { postMicrophoneStateIfChanged(); }});
    mStreamSilenceTimer = std::make_unique<QTimer>();
    // The interval need not be exact: feedStreamSilence() works out what is due from the time
    // passed, so a late tick simply pushes more.
    mStreamSilenceTimer->setInterval(100);
    QObject::connect(mStreamSilenceTimer.get(), &QTimer::timeout, [this] { feedStreamSilence(); });
    // The device inventory tells of hot-plug, and the audio system of a device that let go of a stream it
    // held (which changes no list): a failed device may be back.
    const auto devicesChanged = [lifetime] {
        // News that arrives after the destructor has reset mLifetime finds the pointer expired and
        // does nothing.
        if (auto self = lifetime.lock()) {
            (*self)->mOutputRestarter->devicesChanged();
            (*self)->mMicrophoneRestarter->devicesChanged();
        }
    };
    mDevicesChangedToken = NotificationCenter::defaultCenter().addObserver(
        AudioDevicesController::AudioDevicesChangedNotification, nullptr,
        [devicesChanged](const Notification&) { devicesChanged(); });
    mDevicesChangedSignal = std::make_shared<RealtimeSignal>(devicesChanged);
    // The listener only raises the signal, and holds it weakly, so a call that outlives the signal
    // has no effect; the restarters are reached from the signal's own handler.
    mDevicesChangedListener = AudioSystem::shared().addDevicesChangedListener(
        [signal = std::weak_ptr<RealtimeSignal>(mDevicesChangedSignal)] {
            if (auto raised = signal.lock())
                raised->raise();
        });
}

QString AUOutputController::slowerPaceText() {
    return QStringLiteral("did not come back yet; it is tried again every %1 s while it is listed")
        .arg(DeviceRestarter::kSlowRestartIntervalSeconds);
}

// The order matters. First the sources of device news go, then mLifetime, so that stop() posts no
// state changes, and only when stop() has ended the callbacks do the streamer and the ring buffer
// they use go.
AUOutputController::~AUOutputController() {
    AudioSystem::shared().removeDevicesChangedListener(mDevicesChangedListener);
    mDevicesChangedToken.reset();
    mLifetime.reset();
    stop();
    mStreamer.reset();
    mMicrophoneRingBuffer.releaseBuffers();
}

// MARK: configuration

void AUOutputController::setOutputDevice(AudioDeviceRef device) {
    if (device == mOutputDevice)
        return;
    mOutputDevice = std::move(device);
    // Without a graph the device is just remembered, and setupGraph() binds it in the next
    // prepare().
    if (!mOutputAudioUnit || !mOutputDevice)
        return;
    StreamFormat graph;
    const bool knowsGraphRate = mStereoMixerAudioUnit &&
                                mStereoMixerAudioUnit->getStreamFormat(AudioUnitScope::Output, 0, graph) == 0;
    StreamFormat opened; // the rate the device really opened at
    // The device must be bound first, so that getDeviceFormat() speaks of the new one. The mixer
    // still has the rate the graph was built for: 44100 against 48000 rebuilds, while a difference
    // of up to half a hertz counts as the same rate.
    if (bindOutputDevice() == 0 && knowsGraphRate && mOutputAudioUnit->getDeviceFormat(opened) == 0 &&
        std::abs(graph.sampleRate - opened.sampleRate) > 0.5)
        rebuildAtDeviceRate();
}

void AUOutputController::rebuildAtDeviceRate() {
    // Every unit and the streamer were set up for the old rate: build them again for the new one, as an
    // apply of the settings would, or the mix would play (and stream) at the wrong pitch.
    const bool wasRunning = isRunning() || outputDeviceHasFailed(); // a failed output keeps trying
    // stopKeepingStream() lets go of both device members, so they are kept here and put back for
    // prepare(), which needs them.
    AudioDeviceRef output = mOutputDevice;
    AudioDeviceRef microphone = mMicrophoneInputDevice;
    stopKeepingStream(); // the stream is the same at any device rate: its listeners stay
    mOutputDevice = std::move(output);
    mMicrophoneInputDevice = std::move(microphone);
    if (prepare() != 0) {
        // The stream has carried silence since the teardown; with no working graph to take it over
        // again, it ends.
        endStream();
        return;
    }
    // prepare() made a new input unit without a channel map, so the remembered tags are applied
    // again.
    setMicrophoneInputLeftChannel(mMicrophoneInputLeftChannelTag, mMicrophoneInputRightChannelTag);
    // The new mixer starts with an output level of 1.0, so the level last asked for is set again.
    setOutputVolume(static_cast<float>(mOutputVolume));
    // start() picks up the stream that is still live; an output that was not running has nothing
    // to put into it.
    if (wasRunning)
        start();
    else
        endStream();
}

// Looks the device ID up from the unique ID at each call, so that a restart binds the ID the
// device has by then. Needs both the device and its unit to be set.
int AUOutputController::bindOutputDevice() {
    const uint32_t deviceID = AudioDevice::audioDeviceIDWithDeviceUniqueID(mOutputDevice->deviceUniqueID());
    const int status = mOutputAudioUnit->setCurrentDevice(deviceID);
    if (status)
        SystemLog::writeFormat("AudioUnitSetProperty Error (kAudioOutputUnitProperty_CurrentDevice = %i): %i",
                               static_cast<int>(deviceID), status);
    return status;
}

void AUOutputController::setMicrophoneInputDevice(AudioDeviceRef device) {
    if (device == mMicrophoneInputDevice)
        return;
    mMicrophoneInputDevice = std::move(device);
    if (mMicrophoneInputAudioUnit && mMicrophoneInputDevice) {
        const uint32_t deviceID =
            AudioDevice::audioDeviceIDWithDeviceUniqueID(mMicrophoneInputDevice->deviceUniqueID());
        if (int status = mMicrophoneInputAudioUnit->setCurrentDevice(deviceID))
            SystemLog::writeFormat(
                "AudioUnitSetProperty Error (kAudioOutputUnitProperty_CurrentDevice = %i): %i",
                static_cast<int>(deviceID), status);
        // The map is as long as the device's channel count and depends on which channels exist, so
        // another device needs it made anew.
        setMicrophoneInputLeftChannel(mMicrophoneInputLeftChannelTag, mMicrophoneInputRightChannelTag);
    }
}

// Takes effect at the next prepare(), which turns the two tags into the output unit's channel map;
// a graph already built keeps its map.
void AUOutputController::setOutputLeftChannel(quint32 left, quint32 right) {
    mOutputLeftChannelTag = left;
    mOutputRightChannelTag = right;
}

void AUOutputController::setMicrophoneInputLeftChannel(quint32 left, quint32 right) {
    // Without a device there is no channel count to judge the tags by, so the earlier tags stay.
    if (!mMicrophoneInputDevice)
        return;
    const qint64 channels = mMicrophoneInputDevice->inputChannelsCount();
    // A mono microphone feeds both sides: with one channel, tags 0 and 1 become 0 and 0, and the
    // map below is {0, 0}.
    if (channels == 1)
        right = left;
    mMicrophoneInputLeftChannelTag = left;
    mMicrophoneInputRightChannelTag = right;
    if (!mMicrophoneInputAudioUnit)
        return;
    // Entry i names the device channel that channel i of the unit's output gets, and -1 means
    // none. A device with four channels and tags 2 and 5 gives {2, -1, -1, -1}: the right side is
    // silent. The map has at least two entries, so both writes below fit.
    std::vector<int32_t> map(static_cast<size_t>(std::max<qint64>(channels, 2)), -1);
    // A channel the device does not have stays silent rather than being read past its end.
    map[0] = left < channels ? static_cast<int32_t>(left) : -1;
    map[1] = right < channels ? static_cast<int32_t>(right) : -1;
    if (int status = mMicrophoneInputAudioUnit->setChannelMap(map))
        logError("AudioUnitSetProperty (kAudioOutputUnitProperty_ChannelMap)", status);
}

void AUOutputController::enableCompressorAudioUnit(bool enable) {
    // Kept also when there is no unit yet: addNodesToGraph() applies it to the compressor of the
    // next graph.
    mEnableCompressorAudioUnit = enable;
    if (!mCompressorAudioUnit)
        return;
    if (int status = mCompressorAudioUnit->setBypass(!enable))
        SystemLog::writeFormat("Error: %s (%s)", "Couldn't set bypassed status",
                               QByteArray::number(status).constData());
}

QVariantMap AUOutputController::copyCompressorAudioUnitSettings() {
    if (!mCompressorAudioUnit)
        return {};
    QVariantMap settings;
    // Settings that cannot be read, or are empty, leave the ones remembered earlier alone. Those
    // are what start() puts back on the compressor, which is a new unit after each prepare().
    if (mCompressorAudioUnit->getSettings(settings) != 0 || settings.isEmpty())
        return {};
    mCompressorAudioUnitSettings = settings;
    return settings;
}

void AUOutputController::setStationGenre(const QString& genre) {
    // Kept for a streamer made later as well as told to the present one. Like the other station
    // fields it is part of streamSettings(), by which startStream() decides whether the connection
    // can go on.
    mStationGenre = genre;
    if (mStreamer)
        mStreamer->setStationGenre(genre);
}

void AUOutputController::setStationURL(const QString& url) {
    mStationURL = url;
    if (mStreamer)
        mStreamer->setStationURL(url);
}

void AUOutputController::setStationName(const QString& name) {
    mStationName = name;
    if (mStreamer)
        mStreamer->setStationName(name);
}

void AUOutputController::setStationDescription(const QString& description) {
    mStationDescription = description;
    if (mStreamer)
        mStreamer->setStationDescription(description);
}

// MARK: graph

int AUOutputController::makeMicrophoneInputUnit() {
    // Built in a local and moved to the member only when every step has worked, so a failure
    // leaves no half-made unit for the callbacks to find.
    auto unit = std::make_unique<DeviceInputUnit>();
    if (int status = unit->initialize()) {
        logError("AudioUnitInitialize", status);
        return status;
    }
    // On a device unit element 1 is the capture side and element 0 the playback side: this one
    // unit only captures, and the graph's own output node plays.
    int status = unit->enableIO(AudioUnitScope::Input, 1, true);
    if (status)
        logError("AudioUnitSetProperty (mMicrophoneInputAudioUnit - kAudioOutputUnitProperty_EnableIO "
                 "kAudioUnitScope_Input TRUE)",
                 status);
    else if ((status = unit->enableIO(AudioUnitScope::Output, 0, false)))
        logError("AudioUnitSetProperty (mMicrophoneInputAudioUnit - kAudioOutputUnitProperty_EnableIO "
                 "kAudioUnitScope_Output FALSE)",
                 status);
    if (status) {
        logError("enableMicrophoneInputIO", status);
        return status;
    }
    const uint32_t deviceID =
        AudioDevice::audioDeviceIDWithDeviceUniqueID(mMicrophoneInputDevice->deviceUniqueID());
    if ((status = unit->setCurrentDevice(deviceID))) {
        SystemLog::writeFormat("AudioUnitSetProperty Error (kAudioOutputUnitProperty_CurrentDevice = %i): %i",
                               static_cast<int>(deviceID), status);
        logError("setMicrophoneInputDevice", status);
        return status;
    }
    // Both callbacks get this as their context, so the object must outlive the unit;
    // tearDownGraph() stops the unit and lets it go.
    unit->setDeviceFailedCallback(&AUOutputController::microphoneFailed, this);
    if ((status = unit->setInputCallback(&AUOutputController::microphoneInput, this))) {
        logError("AudioUnitSetProperty (kAudioOutputUnitProperty_SetInputCallback)", status);
        logError("setupCallback", status);
        return status;
    }
    if ((status = unit->initialize())) {
        logError("AudioUnitInitialize", status);
        return status;
    }
    mMicrophoneInputAudioUnit = std::move(unit);
    return 0;
}

// Adds the nodes first and then asks the graph for their units. A failure returns at once with
// some members already set, which setupGraph() cleans up through tearDownGraph().
int AUOutputController::addNodesToGraph() {
    int status = mGraph->addNode(AudioUnitKind::DeviceOutput, mOutputNode);
    if (status) {
        logError("AUGraphAddNode (mOutputNode)", status);
        return status;
    }
    // Without a microphone there is no varispeed node, and mVarispeedAudioUnit stays null.
    if (mMicrophoneInputDevice && (status = mGraph->addNode(AudioUnitKind::Varispeed, mVarispeedNode))) {
        logError("AUGraphAddNode (mVarispeedNode)", status);
        return status;
    }
    for (int i = 0; i < kNumberOfSoundPlayers; ++i) {
        auto player = AUSoundPlayer::create(static_cast<quint64>(i));
        player->setDelegate(this);
        AudioNode node = 0;
        status = mGraph->addNode(AudioUnitKind::FilePlayer, node);
        // A player whose node cannot be made is left out and the graph goes on with the rest, so
        // the vector may hold fewer players than kNumberOfSoundPlayers.
        if (status == 0) {
            player->setNode(node);
            mAUSoundPlayers.push_back(player);
        }
    }
    if ((status = mGraph->addNode(AudioUnitKind::Mixer, mStereoMixerNode))) {
        logError("AUGraphAddNode (mMultiChannelMixerNode)", status);
        return status;
    }
    if ((status = mGraph->addNode(AudioUnitKind::Compressor, mCompressorNode))) {
        logError("AUGraphAddNode (mCompressorNode)", status);
        return status;
    }
    // Each cast below relies on the kind its node was added with. The pointers are borrowed from
    // the graph: they hold until tearDownGraph() resets it and sets them to null.
    AudioUnit* unit = nullptr;
    if (mMicrophoneInputDevice) {
        if ((status = mGraph->nodeInfo(mVarispeedNode, unit))) {
            logError("AUGraphNodeInfo (mVarispeedNode)", status);
            return status;
        }
        mVarispeedAudioUnit = static_cast<VarispeedUnit*>(unit);
    }
    if ((status = mGraph->nodeInfo(mOutputNode, unit))) {
        logError("AUGraphNodeInfo (mOutputNode)", status);
        return status;
    }
    mOutputAudioUnit = static_cast<DeviceOutputUnit*>(unit);
    mOutputAudioUnit->setDeviceFailedCallback(&AUOutputController::deviceFailed, this);
    if ((status = mGraph->nodeInfo(mStereoMixerNode, unit))) {
        logError("AUGraphNodeInfo (mStereoMixerNode)", status);
        return status;
    }
    mStereoMixerAudioUnit = static_cast<MixerUnit*>(unit);
    // Mixer bus 0 is for the microphone, and the player at index i has bus i + 1. prepare(), the
    // level setters and the meters all count on this layout.
    if (int s = mStereoMixerAudioUnit->setElementCount(AudioUnitScope::Input, kMixerInputBusCount))
        logError("AudioUnitSetProperty (mMultiChannelMixerAudioUnit)", s);
    if (int s = mStereoMixerAudioUnit->setParameter(MixerUnit::kMixerParamVolume, AudioUnitScope::Output, 0,
                                                    1.0f))
        logError("AudioUnitSetParameter (kMultiChannelMixerParam_Volume)", s);
    if ((status = mGraph->nodeInfo(mCompressorNode, unit))) {
        logError("AUGraphNodeInfo (mCompressorNode)", status);
        return status;
    }
    mCompressorAudioUnit = static_cast<CompressorUnit*>(unit);
    mCompressorAudioUnit->setBypass(!mEnableCompressorAudioUnit);
    for (const auto& player : mAUSoundPlayers) {
        if ((status = mGraph->nodeInfo(player->node(), unit)))
            return status;
        player->setAudioUnit(static_cast<FilePlayerUnit*>(unit));
    }
    return 0;
}

// Runs the steps in order and stops at the first that fails, since the later ones use the units
// found by addNodesToGraph(). Whatever fails, the whole graph is taken down again, so the caller
// gets either a complete graph or none.
int AUOutputController::setupGraph() {
    int status = AudioGraph::create(mGraph);
    if (status) {
        logError("NewAUGraph", status);
        return status;
    }
    if ((status = mGraph->open()))
        logError("AUGraphOpen", status);
    else if ((status = addNodesToGraph()))
        logError("addNodesToGraph", status);
    else if (!mOutputDevice || (status = bindOutputDevice()))
        logError("setOutputDevice", status ? status : kAudioDeviceUnavailableError);
    else if ((status = mOutputAudioUnit->setStartTimestampsAtZero(false)))
        logError("AudioUnitSetProperty (kAudioOutputUnitProperty_StartTimestampsAtZero)", status);
    else if (mMicrophoneInputDevice &&
             (status = mVarispeedAudioUnit->setRenderCallback(0, &AUOutputController::microphonePull, this)))
        logError("AudioUnitSetProperty (kAudioUnitProperty_SetRenderCallback)", status);
    // A missing device ends the chain above with status still 0; without this line the caller
    // would take that for success.
    if (!mOutputDevice && status == 0)
        status = kAudioDeviceUnavailableError;
    // This also drops the microphone unit that prepare() made before calling here.
    if (status)
        tearDownGraph();
    return status;
}

// Sets the formats along the microphone's way: input unit, ring buffer, varispeed, mixer bus 0.
// Needs a microphone device and a graph that has its varispeed unit, but copes with an input unit
// that could not be made.
void AUOutputController::setupMicrophoneBuffers() {
    StreamFormat micDeviceFormat, micClientFormat, outputDeviceFormat;
    if (mMicrophoneInputAudioUnit) {
        mMicrophoneInputAudioUnit->getStreamFormat(AudioUnitScope::Input, 1, micDeviceFormat);
        mMicrophoneInputAudioUnit->getStreamFormat(AudioUnitScope::Output, 1, micClientFormat);
    }
    mOutputAudioUnit->getDeviceFormat(outputDeviceFormat);
    const char* formatError =
        "AudioUnitSetProperty (mMicrophoneInputAudioUnit - kAudioUnitProperty_StreamFormat)";
    if (int s = mOutputAudioUnit->setBufferFrameSize(kMicrophoneBufferFrames))
        logError(formatError, s);
    if (mMicrophoneInputAudioUnit)
        if (int s = mMicrophoneInputAudioUnit->setBufferFrameSize(kMicrophoneBufferFrames))
            logError(formatError, s);
    // The smallest of the microphone's channels, the output's channels and two, but at least one;
    // an unknown microphone format counts as one channel. An eight-channel microphone on a stereo
    // output gives 2, a mono one gives 1.
    const uint32_t micChannels = std::max<uint32_t>(
        1, std::min<uint32_t>({micDeviceFormat.channelsPerFrame ? micDeviceFormat.channelsPerFrame : 1,
                               outputDeviceFormat.channelsPerFrame, 2}));
    StreamFormat client;
    client.channelsPerFrame = micChannels;
    // The rate the device object reports comes first, and the unit's own format fills in when that
    // is not known.
    client.sampleRate = mMicrophoneInputDevice->format().sampleRate > 0
                            ? mMicrophoneInputDevice->format().sampleRate
                            : micDeviceFormat.sampleRate;
    if (mMicrophoneInputAudioUnit)
        if (int s = mMicrophoneInputAudioUnit->setStreamFormat(AudioUnitScope::Output, 1, client))
            logError(formatError, s);
    if (int s = mVarispeedAudioUnit->setStreamFormat(AudioUnitScope::Input, 0, client))
        logError("AudioUnitSetProperty (mVarispeedAudioUnit - kAudioUnitProperty_StreamFormat)", s);
    // The graph runs at the output device's rate; the varispeed takes the microphone to it.
    StreamFormat graph = client;
    graph.sampleRate = outputDeviceFormat.sampleRate;
    if (int s = mStereoMixerAudioUnit->setStreamFormat(AudioUnitScope::Input, 0, graph))
        logError("AudioUnitSetProperty (mStereoMixerAudioUnit - kAudioUnitProperty_StreamFormat)", s);
    if (int s = mVarispeedAudioUnit->setStreamFormat(AudioUnitScope::Output, 0, graph))
        logError("AudioUnitSetProperty (mOutputAudioUnit - kAudioUnitProperty_StreamFormat)", s);
    // Room for the largest block a device may hand over (one that refuses 96 frames gives more).
    const uint32_t blockFrames = 8192;
    // One block of memory serves all channels: channel c starts at sample c * 8192.
    // microphoneInput() caps its blocks at the same 8192 frames, so the two numbers must change
    // together.
    mMicrophoneInputStorage.assign(static_cast<size_t>(micChannels) * blockFrames, 0.0f);
    mMicrophoneInputBuffer.numberBuffers = micChannels;
    // The byte size set here is only a start; microphoneInput() sets the real one before each
    // render.
    for (uint32_t c = 0; c < micChannels; ++c)
        mMicrophoneInputBuffer.buffers[c] = {1, kMicrophoneBufferFrames * 4u,
                                             mMicrophoneInputStorage.data() +
                                                 static_cast<size_t>(c) * blockFrames};
    // The ring holds six blocks of the larger size, so a device that delivers 512 frames gets
    // 3072. microphonePull() reads an input block and an output block behind the writer, and needs
    // this room for that distance and for jitter.
    const uint32_t deviceBlock =
        std::max(kMicrophoneBufferFrames, mMicrophoneInputDevice->bufferSizeInFrames());
    mMicrophoneRingBuffer.allocateBuffers(static_cast<int>(micChannels), sizeof(float),
                                          std::max(kMicrophoneBufferFrames * 6, deviceBlock * 6));
}

void AUOutputController::dropPlayers() {
    // Players and their instances hold each other: let go of the instances first.
    for (const auto& player : mAUSoundPlayers) {
        player->setReferenceObject(nullptr);
        player->setAudioUnit(nullptr);
        player->setDelegate(nullptr);
    }
    mAUSoundPlayers.clear();
}

void AUOutputController::tearDownGraph() {
    // Fade threads set levels on the mixer through the players: none may still run when either goes.
    for (const auto& player : mAUSoundPlayers)
        player->endFade();
    // Capture stops before the ring buffer's reader goes with the graph, but the unit itself is
    // kept until the graph has let go of it: microphonePull() asks it for its time.
    if (mMicrophoneInputAudioUnit)
        mMicrophoneInputAudioUnit->stop();
    // From here a render callback finds no streamer, as the silence fed further down takes over
    // the stream.
    mRenderStreamer.store(nullptr);
    if (mGraph) {
        mGraph->stop();
        // The notification goes while the unit still exists, and only if it was added; the flag is
        // cleared below so that start() adds it to the next unit.
        if (mOutputAudioUnit && mRenderNotifyInstalled)
            mOutputAudioUnit->removeRenderNotify(&AUOutputController::renderNotify, this);
        mGraph->uninitialize();
        mGraph->close();
        mGraph.reset();
    }
    mRenderNotifyInstalled = false;
    mClipsHeld.store(false);
    mOutputRestarter->reset();
    mMicrophoneRestarter->reset();
    // A stream that lives on without its graph carries silence, from the last audio the device took.
    continueStreamOutage();
    // A new run number makes everything stored so far stale: microphonePull() gives silence until
    // a block of the new run has been stored.
    mMicrophoneRun.fetch_add(1);
    if (mMicrophoneInputAudioUnit) {
        mMicrophoneInputAudioUnit->uninitialize();
        mMicrophoneInputAudioUnit.reset();
    }
    mOutputNode = mStereoMixerNode = mCompressorNode = mVarispeedNode = 0;
    mOutputAudioUnit = nullptr;
    mStereoMixerAudioUnit = nullptr;
    mCompressorAudioUnit = nullptr;
    mVarispeedAudioUnit = nullptr;
    dropPlayers();
}

int AUOutputController::prepare() {
    // A repeated or failed prepare starts from nothing: no graph, no players of an earlier one.
    tearDownGraph();
    // The result is not checked on purpose of the flow below: without an input unit the graph is
    // still built with its varispeed, and microphonePull() fills that with silence.
    if (mMicrophoneInputDevice)
        makeMicrophoneInputUnit();
    int status = setupGraph();
    if (status)
        return status;
    if (mMicrophoneInputDevice)
        setupMicrophoneBuffers();
    for (size_t i = 0; i < mAUSoundPlayers.size(); ++i) {
        if ((status = mGraph->connectNodeInput(mAUSoundPlayers[i]->node(), 0, mStereoMixerNode,
                                               static_cast<uint32_t>(i + 1)))) {
            logError("AUGraphConnectNodeInput (mAUSoundPlayers -> mStereoMixerNode)", status);
            tearDownGraph();
            return status;
        }
    }
    if (int s = mGraph->connectNodeInput(mStereoMixerNode, 0, mCompressorNode, 0))
        logError("AUGraphInitialize", s);
    // The microphone starts closed in each new graph. The call also posts the volume, so that
    // observers learn of it.
    setMicrophoneVolume(0.0f);
    if (int s = mGraph->connectNodeInput(mCompressorNode, 0, mOutputNode, 0))
        logError("AUGraphInitialize", s);
    if (mMicrophoneInputDevice && mVarispeedAudioUnit)
        if ((status = mGraph->connectNodeInput(mVarispeedNode, 0, mStereoMixerNode, 0))) {
            logError("AUGraphConnectNodeInput (mVarispeedNode -> mStereoMixerNode)", status);
            tearDownGraph();
            return status;
        }
    if ((status = mGraph->initialize())) {
        logError("AUGraphInitialize", status);
        tearDownGraph();
        return status;
    }
    mInToOutSampleOffset.store(0.0);
    const qint64 channels = mOutputDevice->outputChannelsCount();
    if (channels <= 0)
        return kAudioParamError;
    // This map runs the other way round from the microphone's: entry i belongs to device channel i
    // and names the mix channel played there, -1 for silence. Four channels with tags 2 and 3 give
    // {-1, -1, 0, 1}. If both tags name one channel, the right side wins.
    std::vector<int32_t> map(static_cast<size_t>(channels), -1);
    // Tags at or past the device's channel count (the lone last channel of an odd device) are ignored.
    if (mOutputLeftChannelTag < channels)
        map[mOutputLeftChannelTag] = 0;
    if (mOutputRightChannelTag < channels)
        map[mOutputRightChannelTag] = 1;
    status = mOutputAudioUnit->setChannelMap(map);
    if (status)
        logError("AudioUnitSetProperty (kAudioOutputUnitProperty_ChannelMap)", status);
    return status;
}

// Does nothing when already on air. An error from the graph's own start is returned, but does not
// end the output: the restarter keeps trying, and the stream stays up with silence. The earlier
// error returns do not hand the output to the restarter.
int AUOutputController::start() {
    if (isRunning())
        return 0;
    if (!mGraph) {
        // A stream kept alive by stopKeepingStream() would otherwise go on with silence and no
        // graph to end it.
        endStream();
        return kAudioUninitializedError;
    }
    // A microphone that cannot start now keeps no output off air: its restarter brings it in later.
    int microphoneStatus = 0;
    if (mMicrophoneInputAudioUnit)
        if ((microphoneStatus = mMicrophoneInputAudioUnit->start()))
            logError("AudioOutputUnitStart", microphoneStatus);
    // Metering is switched on for the player buses, 1 and up; soundPlayerAveragePowerAtIndex()
    // reads those meters.
    for (uint32_t bus = 1; bus <= kNumberOfSoundPlayers; ++bus)
        if (int status = mStereoMixerAudioUnit->setMeteringMode(bus, true)) {
            logError("AudioUnitSetProperty (kAudioUnitProperty_MeteringMode)", status);
            return status;
        }
    StreamFormat format;
    // The streamer is set up with the format the output unit has now, before the graph starts to
    // deliver slices. With streaming switched off, or no format to be had, a stream still live
    // ends here.
    if (mOutputAudioUnit->getStreamFormat(AudioUnitScope::Global, 0, format) == 0 && mStreamingEnabled)
        startStream(format);
    else
        endStream();
    if (!mRenderNotifyInstalled) {
        if (int status = mOutputAudioUnit->addRenderNotify(&AUOutputController::renderNotify, this)) {
            logError("AudioUnitAddRenderNotify", status);
            return status;
        }
        mRenderNotifyInstalled = true;
    }
    // The compressor of a rebuilt graph knows nothing of the earlier settings; they are put back
    // from the last copy, and the listeners are told so that they show them.
    if (mCompressorAudioUnit && !mCompressorAudioUnitSettings.isEmpty()) {
        if (int status = mCompressorAudioUnit->setSettings(mCompressorAudioUnitSettings))
            SystemLog::writeFormat("Cannot restore the Multiband Compressor settings (err = %i)", status);
        else if (int s = mCompressorAudioUnit->notifyParameterListeners(CompressorUnit::kAnyParameter))
            SystemLog::writeFormat("AUParameterListenerNotify Failed (err = %i)", s);
    }
    // The new graph's first slice follows the silence.
    feedStreamSilence();
    // The flag falls only after the last silence is pushed, since feedStreamSilence() does nothing
    // without it.
    mStreamSilenceTimer->stop();
    mStreamOutage = false;
    // A slice still held comes from before this start and must not follow the silence.
    mHeldStreamFrameCount.store(0);
    // Gives a later outage its starting point even if the device fails before its first slice.
    noteStreamedNow();
    mOutputAudioUnit->setHeld(false);
    // The microphone may have stored blocks since it was started above; with a new run the output
    // aligns to what is captured from here on.
    mMicrophoneRun.fetch_add(1);
    if (mMicrophoneInputAudioUnit) {
        StreamFormat microphone;
        mMicrophoneInputAudioUnit->getStreamFormat(AudioUnitScope::Output, 1, microphone);
        if (microphoneStatus)
            mMicrophoneRestarter->deviceDidNotStart(microphoneStatus, microphone.sampleRate);
        else
            mMicrophoneRestarter->deviceStarted(microphone.sampleRate);
    }
    const int status = mGraph->start();
    mClipsHeld.store(status != 0);
    if (status) {
        // Off air as if its device had failed while playing: the stream keeps its listeners with silence,
        // and the restarter brings the device in when it can.
        logError("AUGraphStart", status);
        mOutputRestarter->deviceDidNotStart(status, format.sampleRate);
    } else {
        mOutputRestarter->deviceStarted(format.sampleRate);
    }
    postRunningStateIfChanged();
    postMicrophoneStateIfChanged();
    return status;
}

// The teardown turns a live stream over to silence and its timer; endStream() must come after it
// to end both.
void AUOutputController::stop() {
    stopKeepingStream();
    endStream();
}

void AUOutputController::stopKeepingStream() {
    // Whenever a graph exists, also after a failed start, so that nothing of it is left for the next prepare.
    if (mGraph || mMicrophoneInputAudioUnit) {
        tearDownGraph();
        // The devices are let go too, so they must be set again before the next prepare().
        mOutputDevice.reset();
        mMicrophoneInputDevice.reset();
    }
    postRunningStateIfChanged();
    postMicrophoneStateIfChanged();
}

// The values a live connection was made with; startStream() keeps the connection only while they
// are equal. The braces fill the struct by position, so the order here must match its fields.
AUOutputController::StreamSettings AUOutputController::streamSettings() const {
    return {mServerAdress,       mPassword,   mServerMountPoint, mStationURL, mStationGenre,   mStationName,
            mStationDescription, mStreamPort, mStreamingBitRate, mServerType, mCompressionType};
}

// Keeps the connection of a live stream whose settings have not changed and only tells it the new
// source format; otherwise it ends the old streamer and connects a new one.
void AUOutputController::startStream(const StreamFormat& format) {
    mOutputFormat = format;
    CompressedPacketStreamer::SourceFormat source;
    source.sampleRate = format.sampleRate;
    // What is streamed is the two-channel mix, however many channels the device has.
    source.channelsPerFrame = std::min<uint32_t>(format.channelsPerFrame, 2);
    // Set before streamSettings() is called below, so that the comparison and the stored copy see
    // the same value.
    mCompressionType = 0;
    if (mStreamLive && mStreamer && mStreamerSettings == streamSettings()) {
        // The same stream: it goes on with its connection. Its silence so far is in the old format.
        if (mStreamOutage) {
            // Silence is counted in frames since the outage began, so a new rate needs a new
            // count. After 2 s at 44100 Hz, 88200 frames are out; measured at 48000 Hz, 96000
            // would seem due, and 7800 too many would be pushed.
            feedStreamSilence();
            mStreamSilenceSince = std::chrono::steady_clock::now();
            mStreamSilenceFrames = 0;
        }
        mStreamer->setSourceFormat(source);
    } else {
        // Also takes the streamer away from the render callback before the object is destroyed on
        // the next line.
        endStream();
        mStreamer.reset();
        mStreamer = std::make_unique<CompressedPacketStreamer>(mServerAdress, mStreamPort, mServerType,
                                                               mCompressionType, mPassword, mServerMountPoint,
                                                               mStreamingBitRate, true, source);
        mStreamer->setStationURL(mStationURL);
        mStreamer->setStationGenre(mStationGenre);
        mStreamer->setStationName(mStationName);
        mStreamer->setStationDescription(mStationDescription);
        mStreamer->setDelegate(this);
        mStreamer->startStreaming();
        mStreamerSettings = streamSettings();
        mStreamLive = true;
    }
    // Published last, when the streamer has its format and has been started: from here the render
    // callback may push into it.
    mRenderStreamer.store(mStreamer.get());
}

// Ends the connection but keeps the object. With mStreamLive false, the next startStream() makes a
// new streamer instead of going on with this one.
void AUOutputController::endStream() {
    mRenderStreamer.store(nullptr);
    mStreamSilenceTimer->stop();
    mStreamOutage = false;
    mStreamLive = false;
    if (mStreamer)
        mStreamer->stopStreaming();
}

// Leaves the reaction to the restarter, whose handlers lead to outputDeviceDidFail() and
// restartOutputDevice(); nothing of the graph is changed here.
void AUOutputController::deviceFailed(void* context, int status) {
    static_cast<AUOutputController*>(context)->mOutputRestarter->deviceFailed(status);
}

void AUOutputController::microphoneFailed(void* context, int status) {
    static_cast<AUOutputController*>(context)->mMicrophoneRestarter->deviceFailed(status);
}

// A missing device is logged with an empty name. The UTF-8 copies are temporaries that last until
// the call has returned, so their pointers must not be used beyond it.
void AUOutputController::logDeviceLine(const char* what, const AudioDeviceRef& device, const QString& text) {
    SystemLog::writeFormat("Output \"%s\": its %s \"%s\" %s", mName.toUtf8().constData(), what,
                           device ? device->deviceName().toUtf8().constData() : "",
                           text.toUtf8().constData());
}

// May come several times in one outage. The exchange below lets the clips be told once, at the
// first report; later ones find them already held and do not move the point they were cut at.
void AUOutputController::outputDeviceDidFail(int status, bool first) {
    // The render thread has ended: the stream goes on with silence until the device is back, and the clips
    // and their fades hold, from the moment the device last took audio: an outage is noticed only a while
    // after it began (half a second for a stall), and nothing the fades did meanwhile was heard.
    if (!mClipsHeld.exchange(true)) {
        // A time of 0 means that the device has not taken a slice yet; the cut is then the present
        // moment.
        const int64_t takenAt = mTakenAt.load(std::memory_order_relaxed);
        const auto cut = takenAt == 0 ? std::chrono::steady_clock::now()
                                      : std::chrono::steady_clock::time_point(
                                            std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                std::chrono::nanoseconds(takenAt)));
        const auto players = mAUSoundPlayers; // a clip stopped here may start another
        for (const auto& player : players)
            player->outageBegan(cut);
    }
    continueStreamOutage();
    postRunningStateIfChanged();
    if (first)
        logDeviceLine("device", mOutputDevice,
                      QStringLiteral("stopped (%1); it starts again when the device is back").arg(status));
}

// May be called repeatedly: the first call of an outage fixes where the silence starts, and later
// ones just feed what is due and keep the timer going.
void AUOutputController::continueStreamOutage() {
    if (!mStreamLive)
        return;
    if (!mStreamOutage) {
        // From the last audio the stream got, which the device took before it stopped: a stall is noticed
        // only half a second after it began, and the stream must not fall behind real time by that much.
        mStreamOutage = true;
        const auto now = std::chrono::steady_clock::now();
        const std::chrono::steady_clock::time_point streamedUntil{
            std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                std::chrono::nanoseconds(mStreamedUntil.load(std::memory_order_relaxed)))};
        // The start lies between five seconds ago and now. Audio last streamed half a second ago
        // gives 22050 frames at once at 44100 Hz; a stamp a minute old counts as five seconds, or
        // 220500 frames.
        mStreamSilenceSince = std::min(now, std::max(streamedUntil, now - std::chrono::seconds(5)));
        mStreamSilenceFrames = 0;
    }
    feedStreamSilence();
    mStreamSilenceTimer->start();
}

void AUOutputController::endStreamOutage() {
    // The render thread takes over the stream again from its next slice: one source at a time.
    feedStreamSilence();
    // Should the device fail again before its next slice, the new outage counts from here, and the
    // silence just fed is not sent twice.
    noteStreamedNow();
    mStreamSilenceTimer->stop();
    mStreamOutage = false;
    mOutputAudioUnit->setHeld(false);
}

// Pushes what is missing between the time since the outage began and the frames already sent. As
// the sum is taken over the whole outage, late ticks and rounding do not add up. After 0.25 s at
// 44100 Hz, 11025 frames are due: ten blocks of 1024 and one of 785.
void AUOutputController::feedStreamSilence() {
    CompressedPacketStreamer* streamer = mStreamer.get();
    if (!mStreamLive || !streamer || !mStreamOutage)
        return;
    static const float silence[1024] = {};
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - mStreamSilenceSince).count();
    const auto due = static_cast<uint64_t>(seconds * streamer->sourceFormat().sampleRate);
    for (; mStreamSilenceFrames < due;) {
        const auto frames = static_cast<uint32_t>(std::min<uint64_t>(due - mStreamSilenceFrames, 1024));
        streamer->pushAudioBuffers(silence, silence, frames);
        mStreamSilenceFrames += frames;
    }
}

// Called by the restarter to try the device again. After a stall everything resumes at once; after
// another failure the device first plays held silence, and outputDeviceIsBack() ends that trial.
DeviceRestarter::Attempt AUOutputController::restartOutputDevice(bool afterStall) {
    if (!mGraph || !mOutputDevice)
        return DeviceRestarter::Attempt::Failed;
    // An ID of 0 is taken to mean that the device is not in the system's list, which the restarter
    // is told apart from a failed start.
    if (AudioDevice::audioDeviceIDWithDeviceUniqueID(mOutputDevice->deviceUniqueID()) == 0)
        return DeviceRestarter::Attempt::Unlisted;
    if (afterStall) {
        // A device that let its stalled stream go takes audio again: it plays at once, clips and stream. The
        // write it held has ended, so it took the slice the stream still holds: that slice follows the
        // silence, just before the next one (no I/O thread runs meanwhile).
        endStreamOutage();
        streamTakenSlice();
    } else {
        // On trial: the device gets silence, the clips on air stay where they are and the stream goes on
        // with its silence, until the device has taken a second of audio. The slice whose write failed
        // never reached the device.
        mHeldStreamFrameCount.store(0);
        mOutputAudioUnit->setHeld(true);
    }
    // Bound again before the start, because the device may have come back under another ID.
    int status = bindOutputDevice();
    if (status == 0)
        status = mGraph->start();
    if (status == 0) {
        // After a trial start the clips stay held here; outputDeviceIsBack() lets them go.
        if (afterStall)
            mClipsHeld.store(false);
        return DeviceRestarter::Attempt::Started;
    }
    // The stall branch above has already ended the outage and the hold, so both are set up again.
    // The new silence starts from the time just noted and does not repeat any.
    mOutputAudioUnit->setHeld(true);
    continueStreamOutage();
    return status == kAudioDeviceHeldError ? DeviceRestarter::Attempt::Held
                                           : DeviceRestarter::Attempt::Failed;
}

void AUOutputController::outputDeviceIsBack() {
    // Said while the clips still hold, so that the line comes with where they were held.
    logDeviceLine("device", mOutputDevice, QStringLiteral("is back"));
    // After a stall the outage was already ended at the restart; this is for the trial, during
    // which the stream still got silence.
    if (mStreamOutage)
        endStreamOutage();
    mClipsHeld.store(false);
    mOutputAudioUnit->setHeld(false);
    postRunningStateIfChanged();
}

// Gives the restarter the same answers as restartOutputDevice(), but has no trial:
// microphonePull() covers the gap with silence and fades the new input in.
DeviceRestarter::Attempt AUOutputController::restartMicrophone() {
    if (!mMicrophoneInputAudioUnit || !mMicrophoneInputDevice)
        return DeviceRestarter::Attempt::Failed;
    if (AudioDevice::audioDeviceIDWithDeviceUniqueID(mMicrophoneInputDevice->deviceUniqueID()) == 0)
        return DeviceRestarter::Attempt::Unlisted;
    // The output's side aligns to the new run's first input again.
    mMicrophoneRun.fetch_add(1);
    // Started after the run number has changed, so that the very first block already counts as the
    // new run.
    const int status = mMicrophoneInputAudioUnit->start();
    return status == 0                       ? DeviceRestarter::Attempt::Started
           : status == kAudioDeviceHeldError ? DeviceRestarter::Attempt::Held
                                             : DeviceRestarter::Attempt::Failed;
}

bool AUOutputController::isRunning() const {
    // Off air from its device's failure until it plays again: at once after a stall, after the silent
    // trial otherwise. The microphone unit runs on meanwhile; the output is not on air then.
    const bool onAir = !outputDeviceHasFailed() ||
                       (mOutputRestarter->isFlowing() && mOutputAudioUnit && !mOutputAudioUnit->isHeld());
    // Being free of a failure is not enough: one of the two must really run, which neither does
    // once the graph is torn down.
    return onAir && ((mMicrophoneInputAudioUnit && mMicrophoneInputAudioUnit->isRunning()) ||
                     (mGraph && mGraph->isRunning()));
}

// A microphone that failed counts as on air again as soon as its frames flow, even while the
// restarter still has the failure on record.
bool AUOutputController::microphoneIsOffAir() const {
    return microphoneDeviceHasFailed() && !mMicrophoneRestarter->isFlowing();
}

void AUOutputController::postRunningStateIfChanged() {
    // Not while the output goes: its observers would hear of an object half gone.
    if (!mLifetime || isRunning() == mPostedRunning)
        return;
    // Flipped before the post, so that an observer whose reaction leads back here finds no change
    // and posts nothing more.
    mPostedRunning = !mPostedRunning;
    NotificationCenter::defaultCenter().post(RunningStateDidChangeNotification,
                                             QVariantMap{{QStringLiteral("OutputUniqueID"), mUniqueID},
                                                         {QStringLiteral("IsRunning"), mPostedRunning}});
}

void AUOutputController::postMicrophoneStateIfChanged() {
    if (!mLifetime || microphoneIsOffAir() == mPostedMicrophoneFailed)
        return;
    // Flipped before the post for the same reason as the running state.
    mPostedMicrophoneFailed = !mPostedMicrophoneFailed;
    NotificationCenter::defaultCenter().post(
        MicrophoneStateDidChangeNotification,
        QVariantMap{{QStringLiteral("OutputUniqueID"), mUniqueID},
                    {QStringLiteral("MicrophoneHasFailed"), mPostedMicrophoneFailed}});
}

// MARK: players

AUSoundPlayerPtr AUOutputController::soundPlayerAtIndex(qint64 index) const {
    // Null for an index out of range, and for any index while no graph is prepared, as the vector
    // is empty then. The methods below turn that into an error code or do nothing.
    if (index < 0 || index >= static_cast<qint64>(mAUSoundPlayers.size()))
        return nullptr;
    return mAUSoundPlayers[static_cast<size_t>(index)];
}

AUSoundPlayerPtr AUOutputController::firstAvailableSoundPlayer() const {
    // A paused player is not free: it still has its place in a clip. The result is null when all
    // are taken.
    for (const auto& player : mAUSoundPlayers)
        if (!player->isPlaying() && !player->isPaused())
            return player;
    return nullptr;
}

void AUOutputController::setPlaybackInstance(PlaybackInstancePtr instance, qint64 index) {
    if (auto player = soundPlayerAtIndex(index))
        player->setReferenceObject(std::move(instance));
}

int AUOutputController::openAudioFileAtURL(const QString& url, qint64 index) {
    auto player = soundPlayerAtIndex(index);
    if (!player)
        return kAudioParamError; // an index out of range is an error, not a success
    return player->openAudioFileAtURL(url);
}

int AUOutputController::startPlaybackForPlayerAtIndex(qint64 index, double positionInSeconds) {
    auto player = soundPlayerAtIndex(index);
    return player ? player->startPlaybackAtPositionInSeconds(positionInSeconds) : kAudioParamError;
}

void AUOutputController::stopPlaybackForPlayerAtIndex(qint64 index) {
    if (auto player = soundPlayerAtIndex(index))
        player->stopPlayback();
}

void AUOutputController::fadeFromLevel(float startLevel, float endLevel, float duration, qint64 index,
                                       bool stopAtEnd) {
    // Only the end level is limited, so 2.5 becomes 2.0; the start level goes through as given.
    if (auto player = soundPlayerAtIndex(index))
        player->fadeFromLevel(startLevel, std::clamp(endLevel, 0.0f, 2.0f), duration, stopAtEnd);
}

bool AUOutputController::endStopFadeWithin(qint64 index, float seconds) {
    const auto player = soundPlayerAtIndex(index);
    return player && player->endStopFadeWithin(seconds);
}

void AUOutputController::playResumeAllPlayers() {
    // Each player is toggled by its own state: with one paused and one not, the first resumes
    // while the other is told to pause.
    for (const auto& player : mAUSoundPlayers) {
        if (player->isPaused())
            player->resumePlayback();
        else
            player->pausePlayback();
    }
}

bool AUOutputController::playbackIsStoppedForAllPlayers() const {
    return !isPlaying();
}

bool AUOutputController::isPlaying() const {
    return std::any_of(mAUSoundPlayers.begin(), mAUSoundPlayers.end(),
                       [](const auto& p) { return p->isPlaying(); });
}

// MARK: levels and meters

void AUOutputController::setOutputVolume(float volume) {
    // Kept also without a mixer, so that rebuildAtDeviceRate() can set it on the next one.
    mOutputVolume = volume;
    if (!mStereoMixerAudioUnit)
        return;
    if (int s = mStereoMixerAudioUnit->setParameter(MixerUnit::kMixerParamVolume, AudioUnitScope::Output, 0,
                                                    volume))
        logError("AudioUnitSetParameter (kMultiChannelMixerParam_Volume / Output)", s);
}

int AUOutputController::setSoundPlayerVolume(float level, quint64 index) {
    MixerUnit* mixer = mStereoMixerAudioUnit;
    const AUSoundPlayerPtr player = soundPlayerAtIndex(static_cast<qint64>(index));
    // Returned when there is no mixer; the player, if there is one, still keeps the level below.
    int status = kAudioUninitializedError;
    if (mixer) {
        const uint32_t bus = static_cast<uint32_t>(index + 1);
        // An idle player's bus takes its level at once: a glide would be heard in the first block it plays.
        status = player && !player->isPlaying()
                     ? mixer->setInputVolumeAtOnce(bus, level)
                     : mixer->setParameter(MixerUnit::kMixerParamVolume, AudioUnitScope::Input, bus, level);
        if (status)
            logError("AudioUnitSetParameter (kMultiChannelMixerParam_Volume)", status);
    }
    // The player remembers the level even if the mixer refused it, so the two can differ after an
    // error.
    if (player)
        player->setVolume(level);
    return status;
}

// Gives -1 while the clips are not held, 0 when they are held but the device has never taken
// audio, and otherwise the seconds since the last slice it took: the same moment from which
// outputDeviceDidFail() cuts the clips.
double AUOutputController::secondsClipsHeld() const {
    if (!mClipsHeld.load())
        return -1.0;
    const int64_t takenAt = mTakenAt.load(std::memory_order_relaxed);
    if (takenAt == 0)
        return 0.0;
    const int64_t now = steadyNanoseconds();
    return std::max<int64_t>(0, now - takenAt) * 1e-9;
}

void AUOutputController::setMicrophoneVolume(float volume) {
    if (mStereoMixerAudioUnit)
        if (int s = mStereoMixerAudioUnit->setParameter(MixerUnit::kMixerParamVolume, AudioUnitScope::Input,
                                                        0, volume))
            SystemLog::writeFormat("%i", s);
    // Posted also when there is no mixer or the mixer refused the value, so observers hear what
    // was asked for, not what microphoneVolume() would read back.
    NotificationCenter::defaultCenter().post(MicrophoneVolumeDidChangeNotification,
                                             QVariantMap{{"Volume", volume}, {"OutputUniqueID", mUniqueID}},
                                             this);
}

float AUOutputController::microphoneVolume() const {
    float value = 0.0f;
    // No mixer and a failed read both give 0, the same as a closed microphone.
    if (!mStereoMixerAudioUnit)
        return 0.0f;
    if (int s = mStereoMixerAudioUnit->getParameter(MixerUnit::kMixerParamVolume, AudioUnitScope::Input, 0,
                                                    value)) {
        logError("AudioUnitGetParameter (kMultiChannelMixerParam_Volume)", s);
        return 0.0f;
    }
    return value;
}

int AUOutputController::soundPlayerAveragePowerAtIndex(qint64 index, float& left, float& right,
                                                       bool postMix) const {
    if (!mStereoMixerAudioUnit || index < 0 || index >= kNumberOfSoundPlayers)
        return kAudioParamError;
    const uint32_t base =
        postMix ? MixerUnit::kMixerParamPostAveragePower : MixerUnit::kMixerParamPreAveragePower;
    // The bus layout again: index 0 is bus 1, since bus 0 belongs to the microphone.
    const uint32_t bus = static_cast<uint32_t>(index + 1);
    const char* what = postMix ? "AudioUnitGetParameter (kMultiChannelMixerParam_PostAveragePower)"
                               : "AudioUnitGetParameter (kMultiChannelMixerParam_PreAveragePower)";
    int status = mStereoMixerAudioUnit->getParameter(base, AudioUnitScope::Input, bus, left);
    if (status) {
        logError(what, status);
        return status;
    }
    // The right side's meter is the parameter just after the left one's. If this read fails, left
    // has already been written, so a caller should use neither value on an error.
    status = mStereoMixerAudioUnit->getParameter(base + 1, AudioUnitScope::Input, bus, right);
    if (status)
        logError(what, status);
    return status;
}

// MARK: streaming

void AUOutputController::setCurrentClip(SoundClipPtr clip) {
    mCurrentClip = std::move(clip);
    // Listeners see "Artist - Title".
    if (mStreamer && mCurrentClip)
        mStreamer->pushSongInfoWithArtist(mCurrentClip->artist(), mCurrentClip->title());
}

void AUOutputController::streamingAudioToServerStarted() {
    if (mDelegate)
        mDelegate->streamingAudioToServerStartedWithOutputUniqueID(mUniqueID);
}

void AUOutputController::streamingAudioToServerStopped() {
    if (mDelegate)
        mDelegate->streamingAudioToServerStoppedWithOutputUniqueID(mUniqueID);
}

// Called before and after each slice is rendered. Before it, the slice held from the previous
// cycle goes to the stream; after it, the new slice is held in its place. The stream thus runs one
// slice behind the device and does not get a slice whose write failed.
int AUOutputController::renderNotify(void* context, uint32_t* flags, const AudioTimeStamp*, uint32_t bus,
                                     uint32_t frames, AudioBufferList* data) {
    if (bus != 0)
        return 0;
    auto* self = static_cast<AUOutputController*>(context);
    if ((*flags & kAudioRenderPreRender) && !(*flags & kAudioRenderGraphHeld))
        self->streamTakenSlice();
    if (!(*flags & kAudioRenderPostRender))
        return 0;
    // Counted for held and failed slices too, so that the restarter sees a device on trial taking
    // its silence.
    self->mOutputRestarter->framesMoved(frames);
    if (!(*flags & (kAudioRenderPostRenderError | kAudioRenderGraphHeld))) {
        // Stamped only for slices that carry the real mix, so that an outage is measured from the
        // last audio the device got and not from the silence of a trial.
        self->mTakenAt.store(steadyNanoseconds(), std::memory_order_relaxed);
        self->pushAudioBufferListForStreaming(data, frames);
    }
    return 0;
}

// Keeps a copy of the slice for streamTakenSlice(), replacing what was held. The copy is needed
// because the buffers of the list belong to the renderer and are used again.
void AUOutputController::pushAudioBufferListForStreaming(const AudioBufferList* list,
                                                         uint32_t numberOfFrames) {
    CompressedPacketStreamer* streamer = mRenderStreamer.load(std::memory_order_acquire);
    if (!streamer || !list)
        return;
    // The list is the two-channel mix, whatever device channels it plays on: its buffers 0 and 1.
    if (list->numberBuffers < 2) {
        // The exchange raises the signal the first time only, as this would otherwise happen at
        // each slice.
        if (!mMissingStreamBuffersLogged.exchange(true))
            mMissingStreamBuffersSignal->raise();
        return;
    }
    if (numberOfFrames > kHeldStreamFrames) { // larger than any slice: streamed as it is
        streamer->pushAudioBuffers(list->buffers[0].samples(), list->buffers[1].samples(), numberOfFrames);
        noteStreamedNow();
        return;
    }
    std::memcpy(mHeldStreamLeft.data(), list->buffers[0].samples(), numberOfFrames * sizeof(float));
    std::memcpy(mHeldStreamRight.data(), list->buffers[1].samples(), numberOfFrames * sizeof(float));
    // Set after both copies: a count other than 0 is what tells streamTakenSlice() that there is a
    // slice to send.
    mHeldStreamFrameCount.store(numberOfFrames, std::memory_order_relaxed);
}

// Taking the count and clearing it are one step, so a slice goes out at most once, whether the
// next render or a restart after a stall asks for it. With no streamer set the slice is dropped.
void AUOutputController::streamTakenSlice() {
    // The device asks for a slice: it has taken the one before.
    const uint32_t frames = mHeldStreamFrameCount.exchange(0, std::memory_order_relaxed);
    CompressedPacketStreamer* streamer = mRenderStreamer.load(std::memory_order_acquire);
    if (!frames || !streamer)
        return;
    streamer->pushAudioBuffers(mHeldStreamLeft.data(), mHeldStreamRight.data(), frames);
    noteStreamedNow();
}

void AUOutputController::noteStreamedNow() {
    mStreamedUntil.store(steadyNanoseconds(), std::memory_order_relaxed);
}

// MARK: microphone

int AUOutputController::microphoneInput(void* context, uint32_t*, const AudioTimeStamp* ts, uint32_t,
                                        uint32_t frames, AudioBufferList*) {
    // Runs for each captured block: fetches its samples from the unit, stores them in the ring
    // under the device's sample time, and then tells microphonePull() what is there.
    auto* self = static_cast<AUOutputController*>(context);
    self->mMicrophoneRestarter->framesMoved(frames);
    // Read before the samples are fetched: if a new run begins meanwhile, this block still counts
    // as the old one and is not taken for the new run's first.
    const uint32_t run = self->mMicrophoneRun.load(std::memory_order_acquire);
    AudioBufferList& list = self->mMicrophoneInputBuffer;
    // The storage has 8192 frames a channel; of a larger block only the first 8192 are kept.
    frames = std::min<uint32_t>(frames, 8192);
    for (uint32_t c = 0; c < list.numberBuffers; ++c)
        list.buffers[c].dataByteSize = frames * sizeof(float);
    uint32_t flags = 0;
    if (int status = self->mMicrophoneInputAudioUnit->render(&flags, *ts, 1, frames, list))
        return status;
    const int status =
        self->mMicrophoneRingBuffer.storeFrames(&list, frames, static_cast<int64_t>(ts->sampleTime));
    // Told once the frames are there: the output's side aligns to what is stored, never to what is to come.
    if (self->mMicrophoneStoredRun.load(std::memory_order_relaxed) != run)
        self->mMicrophoneRunStart.store(static_cast<int64_t>(ts->sampleTime), std::memory_order_relaxed);
    self->mMicrophoneBlockFrames.store(frames, std::memory_order_relaxed);
    // Stored last and with release: when microphonePull() reads this run number with acquire, the
    // run's start and the block size written above are visible to it.
    self->mMicrophoneStoredRun.store(run, std::memory_order_release);
    return status;
}

// Feeds the varispeed from the ring buffer. The two devices have their own clocks, so the output's
// sample times are mapped to ring positions by an offset, and the playback rate follows the drift
// between the clocks.
int AUOutputController::microphonePull(void* context, uint32_t*, const AudioTimeStamp* ts, uint32_t,
                                       uint32_t frames, AudioBufferList* data) {
    auto* self = static_cast<AUOutputController*>(context);
    // Silence first, so that the early returns below leave quiet buffers instead of whatever was
    // in them.
    zeroBuffers(data, frames);
    const uint32_t run = self->mMicrophoneRun.load(std::memory_order_acquire);
    if (!self->mMicrophoneInputAudioUnit || self->mMicrophoneStoredRun.load(std::memory_order_acquire) != run)
        return 0; // before the first input of a run (the microphone may start again on its own)
    AudioTimeStamp inputTime, outputTime;
    if (int status = self->mMicrophoneInputAudioUnit->getCurrentDeviceTime(inputTime))
        return status;
    // The rate is the ratio of the two clocks: an input at 1.0001 and an output at 0.9999 give
    // about 1.0002, so the microphone is used up slightly faster and does not pile up. If the
    // output's time cannot be read, the last rate stays.
    if (self->mOutputAudioUnit->getCurrentDeviceTime(outputTime) == 0 && outputTime.rateScalar > 0)
        self->mVarispeedAudioUnit->setParameter(
            VarispeedUnit::kVarispeedParamPlaybackRate, AudioUnitScope::Global, 0,
            static_cast<float>(inputTime.rateScalar / outputTime.rateScalar));
    // Reads keep an input block and an output block behind the newest stored frame, so that neither thread
    // coming a cycle early or late makes one fall outside. A run is read from its first frame once the
    // writer is that far ahead; a read that finds its frames not stored yet waits for them there, so that
    // nothing is heard twice; one whose frames were overwritten goes on at that distance behind the writer.
    // Each comes in with a short fade.
    const auto readAt = [&](int64_t start) {
        // The offset is output time minus ring position. At output time 10000 with start 400 it is
        // 9600, so a pull at 10096 reads from 496. Each move also restarts the fade, as the
        // samples no longer join the ones before.
        self->mInToOutSampleOffset.store(ts->sampleTime - static_cast<double>(start),
                                         std::memory_order_relaxed);
        self->mMicrophoneFadeInDone = 0;
    };
    const int64_t margin =
        static_cast<int64_t>(self->mMicrophoneBlockFrames.load(std::memory_order_relaxed)) + frames;
    // The first pull of a run begins at the run's first stored frame and, through
    // mMicrophoneWaits, asks for the full margin before it reads.
    if (self->mMicrophoneAlignedRun != run) {
        self->mMicrophoneAlignedRun = run;
        self->mMicrophoneWaits = true;
        readAt(self->mMicrophoneRunStart.load(std::memory_order_relaxed));
    }
    const int64_t readStart =
        static_cast<int64_t>(ts->sampleTime - self->mInToOutSampleOffset.load(std::memory_order_relaxed));
    int64_t start = 0, end = 0;
    // When the ring cannot give its bounds now, this cycle stays silent and the position is left
    // as it is.
    if (self->mMicrophoneRingBuffer.readTimeBounds(start, end) != 0)
        return 0;
    // The wanted frames were overwritten. With blocks of 96 the margin is 192: if the ring ends at
    // 10000, the position for this cycle becomes 9712, and the next pull reads from 9808, the
    // margin behind the end.
    if (readStart < start) {
        readAt(end - margin - frames); // from the next cycle on
        self->mMicrophoneWaits = false;
        return 0;
    }
    // A waiting reader needs the margin on top of its own frames, a running one just its frames.
    // With blocks of 96 and a run starting at 1000, reading begins once the ring ends at 1288 or
    // later, after three blocks. Without the extra margin it would run dry again at the next late
    // block.
    if (end < readStart + frames + (self->mMicrophoneWaits ? margin : 0)) {
        self->mMicrophoneWaits = true;
        // Moving back one slice cancels the advance of the output's time: a read wanted at 1000 is
        // set to 904 now, and is at 1000 again 96 frames later.
        readAt(readStart - static_cast<int64_t>(frames)); // the same frames at the next cycle
        return 0;
    }
    self->mMicrophoneWaits = false;
    // The writer may have moved on since the bounds were read, so this can still fail; the buffers
    // are cleared again in case part of them was filled.
    if (self->mMicrophoneRingBuffer.fetchFrames(data, frames, readStart) != CARingBuffer::kOK) {
        zeroBuffers(data, frames);
        return 0;
    }
    // The gain rises in a straight line from 0 and goes on across slices: with 96-frame slices the
    // second one starts at 96 / kMicrophoneFadeInFrames. The count is the same for all channels
    // and is moved on only after the loop.
    if (self->mMicrophoneFadeInDone < kMicrophoneFadeInFrames) {
        const uint32_t done = self->mMicrophoneFadeInDone;
        for (uint32_t c = 0; c < data->numberBuffers; ++c) {
            float* samples = data->buffers[c].samples();
            for (uint32_t i = 0; i < frames; ++i)
                samples[i] *= std::min(1.0f, static_cast<float>(done + i) / kMicrophoneFadeInFrames);
        }
        // Stops at the full length, so that later slices skip the fade until readAt() starts it
        // again.
        self->mMicrophoneFadeInDone = std::min(kMicrophoneFadeInFrames, done + frames);
    }
    return 0;
}
