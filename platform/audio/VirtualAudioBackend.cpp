#include "VirtualAudioBackend.h"

#include "AudioFaultInjector.h"
#include "RealtimeAllocationCounter.h"

#include <QStringList>

#include <semaphore.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <thread>

namespace platform {

class VirtualAudioBackend::Stream : public AudioDeviceStream {
public:
    Stream(std::shared_ptr<Device> device, AudioDirection direction, uint32_t bufferFrames,
           AudioDeviceIOHandler* handler);
    ~Stream() override { stop(); }
    int start() override;
    int stop() override;
    bool isRunning() const override { return mRunning.load() && !hasFailed(); }
    double sampleRate() const override;
    uint32_t channelCount() const override;
    uint32_t bufferFrames() const override { return mBufferFrames; }

    // One slice on the calling thread; frames <= mBufferFrames.
    void process(uint32_t frames);
    // The device's clock thread: renders this stream's slice when it is due, and brings wakeAt forward to
    // its next one.
    void clockTick(std::chrono::steady_clock::time_point now, std::chrono::steady_clock::time_point& wakeAt);

    const float* buffer(uint32_t channel) const { return mBuffers[channel].data(); }
    // Its device went away, as a sound card unplugged fails its streams.
    void deviceRemoved() { fail(kAudioDeviceUnavailableError); }
    void fail(int status) { reportFailure(mHandler, status); }

    AudioDirection mDirection;

private:
    std::shared_ptr<Device> mDevice;
    uint32_t mBufferFrames;
    AudioDeviceIOHandler* mHandler;
    std::atomic<bool> mRunning{false};
    bool mClockScheduled = false; // clock thread only, while the stream is attached
    std::chrono::steady_clock::time_point mNextDue;
    double mSampleTime = 0.0;
    std::vector<std::vector<float>> mBuffers;
    std::vector<float*> mPointers;
};

struct VirtualAudioBackend::Device {
    VirtualDeviceSpec spec;
    std::atomic<double> rateScalar{1.0};
    std::mutex ioMutex; // held by pump and by capture readers, never by a real-time clocked device
    std::vector<std::vector<float>> captured;
    bool captureEnabled = true;
    InputGenerator generator;
    std::mutex streamsMutex;
    std::vector<Stream*> streams;
    std::atomic<double> sampleTime[2] = {0.0, 0.0};

    // The clock of a real-time device: one thread for all its running streams, asleep between their slices
    // and while none runs. Streams attach and detach on the main thread; the thread reads the slots without
    // a lock. Slots come in blocks, chained as more streams attach and kept until the device goes, so that
    // the thread never sees one freed.
    struct ClockSlots {
        std::array<std::atomic<Stream*>, 16> entries{};
        std::atomic<ClockSlots*> next{nullptr};
    };
    Device() { sem_init(&clockWake, 0, 0); }
    ~Device();
    // 0, or the error that kept the stream from being clocked.
    int attachClocked(Stream* stream);
    void detachClocked(Stream* stream);
    void runClock();
    std::mutex clockMutex;
    ClockSlots clocked;
    std::atomic<Stream*> inCycle{nullptr};
    std::thread clockThread;
    std::atomic<bool> clockQuit{false};
    sem_t clockWake;
    // Set before the thread starts, then read by it: streams of one period share its ticks.
    std::chrono::steady_clock::time_point clockOrigin;
};

VirtualAudioBackend::Device::~Device() {
    clockQuit.store(true);
    sem_post(&clockWake);
    if (clockThread.joinable())
        clockThread.join();
    sem_destroy(&clockWake);
    for (ClockSlots* block = clocked.next.load(); block;) {
        ClockSlots* next = block->next.load();
        delete block;
        block = next;
    }
}

int VirtualAudioBackend::Device::attachClocked(Stream* stream) {
    // Tests stand in for a clock thread that cannot be had with "DeviceStart".
    if (const int failure = AudioFaultInjector::check("DeviceStart"))
        return failure;
    std::lock_guard lock(clockMutex);
    ClockSlots* last = &clocked;
    std::atomic<Stream*>* placed = nullptr;
    for (ClockSlots* block = &clocked; block && !placed; block = block->next.load()) {
        last = block;
        for (auto& slot : block->entries) {
            Stream* expected = nullptr;
            if (slot.compare_exchange_strong(expected, stream)) {
                placed = &slot;
                break;
            }
        }
    }
    try {
        if (!placed) {
            auto* more = new ClockSlots;
            more->entries[0].store(stream);
            placed = &more->entries[0];
            last->next.store(more, std::memory_order_release);
        }
        if (!clockThread.joinable()) {
            clockOrigin = std::chrono::steady_clock::now();
            clockThread = std::thread([this] { runClock(); });
        }
    } catch (const std::exception&) {
        // No memory for the slots or no thread: the stream cannot run (its stop() waits out a slice).
        if (placed)
            placed->store(nullptr);
        return kAudioDeviceUnavailableError;
    }
    sem_post(&clockWake);
    return 0;
}

void VirtualAudioBackend::Device::detachClocked(Stream* stream) {
    std::lock_guard lock(clockMutex);
    for (ClockSlots* block = &clocked; block; block = block->next.load())
        for (auto& slot : block->entries) {
            Stream* expected = stream;
            slot.compare_exchange_strong(expected, nullptr);
        }
    // Wait out a slice of this stream that has begun (see runClock()).
    while (inCycle.load() == stream)
        std::this_thread::yield();
}

void VirtualAudioBackend::Device::runClock() {
    RealtimeAllocationCounter::RealtimeScope scope;
    using clock = std::chrono::steady_clock;
    while (!clockQuit.load()) {
        const auto now = clock::now();
        auto wakeAt = clock::time_point::max();
        for (ClockSlots* block = &clocked; block; block = block->next.load(std::memory_order_acquire))
            for (auto& slot : block->entries) {
                Stream* stream = slot.load();
                if (!stream)
                    continue;
                // Either detachClocked() sees this stream in its cycle and waits, or this sees its slot
                // cleared.
                inCycle.store(stream);
                if (slot.load() == stream)
                    stream->clockTick(now, wakeAt);
                inCycle.store(nullptr);
            }
        if (wakeAt == clock::time_point::max()) {
            while (sem_wait(&clockWake) != 0 && errno == EINTR) {
            }
            continue;
        }
        const auto sinceEpoch =
            std::chrono::duration_cast<std::chrono::nanoseconds>(wakeAt.time_since_epoch());
        timespec until{};
        until.tv_sec = static_cast<time_t>(sinceEpoch.count() / 1000000000);
        until.tv_nsec = static_cast<long>(sinceEpoch.count() % 1000000000);
        // steady_clock is CLOCK_MONOTONIC; a post (a stream attached, the device going) ends the wait early.
        sem_clockwait(&clockWake, CLOCK_MONOTONIC, &until);
    }
}

VirtualAudioBackend::Stream::Stream(std::shared_ptr<Device> device, AudioDirection direction,
                                    uint32_t bufferFrames, AudioDeviceIOHandler* handler)
    : mDirection(direction), mDevice(std::move(device)), mBufferFrames(bufferFrames), mHandler(handler) {
    const uint32_t channels = channelCount();
    mBuffers.assign(channels, std::vector<float>(mBufferFrames, 0.0f));
    for (auto& b : mBuffers)
        mPointers.push_back(b.data());
}

double VirtualAudioBackend::Stream::sampleRate() const {
    return mDevice->spec.openedSampleRate > 0 ? mDevice->spec.openedSampleRate : mDevice->spec.sampleRate;
}

uint32_t VirtualAudioBackend::Stream::channelCount() const {
    return mDirection == AudioDirection::Input ? mDevice->spec.inputChannels : mDevice->spec.outputChannels;
}

int VirtualAudioBackend::Stream::start() {
    if (hasFailed())
        stop(); // ends the thread of the failed run
    if (mRunning.load())
        return 0;
    clearFailure();
    mSampleTime = mDevice->sampleTime[mDirection == AudioDirection::Input ? 0 : 1].load();
    publishTime(mSampleTime, mDevice->rateScalar.load());
    {
        std::lock_guard lock(mDevice->streamsMutex);
        mDevice->streams.push_back(this);
    }
    mRunning.store(true);
    if (mDevice->spec.realTimeClock) {
        mClockScheduled = false;
        if (const int status = mDevice->attachClocked(this)) {
            stop();
            return status;
        }
    }
    return 0;
}

int VirtualAudioBackend::Stream::stop() {
    if (!mRunning.exchange(false))
        return 0;
    if (mDevice->spec.realTimeClock)
        mDevice->detachClocked(this);
    // Wait out a pump that is inside this stream.
    std::lock_guard io(mDevice->ioMutex);
    std::lock_guard lock(mDevice->streamsMutex);
    auto& s = mDevice->streams;
    s.erase(std::remove(s.begin(), s.end(), this), s.end());
    return 0;
}

void VirtualAudioBackend::Stream::process(uint32_t frames) {
    // A device that fails ends its I/O, as a sound card that goes away does: a read fails before it has
    // anything, a write once its slice has been rendered; nothing of a failed slice reaches the device.
    const auto failed = [&] {
        if (!hasFailed())
            if (const int failure = AudioFaultInjector::check(
                    "DeviceIO", mDirection == AudioDirection::Input ? "Input" : "Output"))
                reportFailure(mHandler, failure);
        if (!hasFailed())
            return false;
        for (auto& b : mBuffers)
            std::fill(b.begin(), b.begin() + frames, 0.0f);
        return true;
    };
    if (mDirection == AudioDirection::Input ? failed() : hasFailed() && failed())
        return;
    const double rate = mDevice->rateScalar.load(std::memory_order_relaxed);
    AudioTimeStamp ts;
    ts.sampleTime = mSampleTime;
    ts.hostTime = audioHostTimeNow();
    ts.rateScalar = rate;
    ts.flags = kAudioTimeStampSampleTimeValid | kAudioTimeStampHostTimeValid | kAudioTimeStampRateScalarValid;
    const uint32_t channels = static_cast<uint32_t>(mPointers.size());
    if (mDirection == AudioDirection::Input) {
        for (auto& b : mBuffers)
            std::fill(b.begin(), b.begin() + frames, 0.0f);
        if (mDevice->generator && !mDevice->spec.realTimeClock)
            mDevice->generator(mSampleTime, frames, mPointers.data(), channels);
        mHandler->deviceInputAvailable(ts, frames, mPointers.data(), channels);
    } else {
        mHandler->renderDeviceOutput(ts, frames, mPointers.data(), channels);
        if (failed())
            return;
    }
    mSampleTime += frames;
    publishTime(mSampleTime, rate);
}

void VirtualAudioBackend::Stream::clockTick(std::chrono::steady_clock::time_point now,
                                            std::chrono::steady_clock::time_point& wakeAt) {
    using clock = std::chrono::steady_clock;
    if (hasFailed())
        return; // a failed device renders no more, until the stream starts again
    const auto period = std::chrono::duration_cast<clock::duration>(
        std::chrono::duration<double>(mBufferFrames / sampleRate()));
    if (!mClockScheduled) {
        // The next tick of the device's grid for this period, so that streams of one period wake together.
        const auto periods = (now - mDevice->clockOrigin + period - clock::duration(1)) / period;
        mNextDue = mDevice->clockOrigin + periods * period;
        mClockScheduled = true;
    }
    if (mNextDue <= now) {
        // A slice at each tick of the wall clock: a thread that got no time for a while catches up, so that
        // a busy machine slows the device down no more than a sound card's clock would be. Only a lag far
        // beyond any scheduling delay (a stopped process) starts the grid afresh.
        process(mBufferFrames);
        mNextDue += period;
        if (now - mNextDue > std::chrono::seconds(30))
            mNextDue = now;
    }
    wakeAt = std::min(wakeAt, mNextDue);
}

VirtualAudioBackend::VirtualAudioBackend() {
    VirtualDeviceSpec null;
    null.uniqueID = kNullOutputUniqueID;
    null.name = kNullOutputName;
    null.inputChannels = 0;
    null.outputChannels = 2;
    null.sampleRate = 48000.0;
    null.realTimeClock = true;
    addDevice(null);
}

VirtualAudioBackend::~VirtualAudioBackend() = default;

QList<VirtualDeviceSpec> VirtualAudioBackend::parseDeviceList(const QString& text) {
    QList<VirtualDeviceSpec> specs;
    for (const QString& entry : text.split(';', Qt::SkipEmptyParts)) {
        const QStringList f = entry.split(':');
        if (f.size() < 3 || f[0].trimmed().isEmpty())
            continue;
        bool okIn = false, okOut = false;
        VirtualDeviceSpec spec;
        spec.name = f[0].trimmed();
        spec.uniqueID = "Virtual:" + spec.name;
        spec.inputChannels = f[1].toUInt(&okIn);
        spec.outputChannels = f[2].toUInt(&okOut);
        if (!okIn || !okOut || spec.inputChannels > kAudioMaxChannels ||
            spec.outputChannels > kAudioMaxChannels)
            continue;
        if (f.size() > 3) {
            bool okRate = false;
            const double rate = f[3].toDouble(&okRate);
            if (okRate && rate >= 8000 && rate <= 384000)
                spec.sampleRate = rate;
        }
        spec.realTimeClock = true;
        specs.append(spec);
    }
    return specs;
}

void VirtualAudioBackend::addDevicesFromEnvironment() {
    const QString text = qEnvironmentVariable("VELMORIA_VIRTUAL_AUDIO_DEVICES");
    const auto specs = parseDeviceList(text);
    for (const auto& spec : specs) {
        addDevice(spec);
        std::lock_guard lock(mMutex);
        if (mDefaultOutput.isEmpty() && spec.outputChannels > 0)
            mDefaultOutput = spec.uniqueID;
        if (mDefaultInput.isEmpty() && spec.inputChannels > 0)
            mDefaultInput = spec.uniqueID;
    }
}

QList<AudioDeviceDescription> VirtualAudioBackend::devices() {
    std::lock_guard lock(mMutex);
    QList<AudioDeviceDescription> list;
    for (const auto& d : mDevices) {
        AudioDeviceDescription desc;
        desc.uniqueID = d->spec.uniqueID;
        desc.name = d->spec.name;
        desc.inputChannels = d->spec.inputChannels;
        desc.outputChannels = d->spec.outputChannels;
        desc.sampleRate = d->spec.sampleRate;
        desc.bufferFrames = d->spec.bufferFrames;
        list.append(desc);
    }
    return list;
}

QString VirtualAudioBackend::defaultOutputDeviceUniqueID() {
    std::lock_guard lock(mMutex);
    return mDefaultOutput.isEmpty() ? QString(kNullOutputUniqueID) : mDefaultOutput;
}

QString VirtualAudioBackend::defaultInputDeviceUniqueID() {
    std::lock_guard lock(mMutex);
    return mDefaultInput;
}

bool VirtualAudioBackend::hasExplicitDefaultOutput() const {
    std::lock_guard lock(mMutex);
    return !mDefaultOutput.isEmpty();
}

bool VirtualAudioBackend::hasExplicitDefaultInput() const {
    std::lock_guard lock(mMutex);
    return !mDefaultInput.isEmpty();
}

std::shared_ptr<VirtualAudioBackend::Device> VirtualAudioBackend::findDevice(const QString& uniqueID) const {
    std::lock_guard lock(mMutex);
    for (const auto& d : mDevices)
        if (d->spec.uniqueID == uniqueID)
            return d;
    return nullptr;
}

int VirtualAudioBackend::openStream(const QString& uniqueID, AudioDirection direction, uint32_t bufferFrames,
                                    AudioDeviceIOHandler* handler,
                                    std::unique_ptr<AudioDeviceStream>& stream) {
    auto device = findDevice(uniqueID);
    if (!device || !handler)
        return kAudioDeviceUnavailableError;
    const uint32_t channels =
        direction == AudioDirection::Input ? device->spec.inputChannels : device->spec.outputChannels;
    if (channels == 0)
        return kAudioFormatNotSupportedError;
    if (bufferFrames == 0)
        bufferFrames = device->spec.bufferFrames;
    stream =
        std::make_unique<Stream>(device, direction, std::clamp<uint32_t>(bufferFrames, 16, 8192), handler);
    return 0;
}

void VirtualAudioBackend::addDevice(const VirtualDeviceSpec& spec) {
    {
        std::lock_guard lock(mMutex);
        for (const auto& d : mDevices)
            if (d->spec.uniqueID == spec.uniqueID)
                return;
        auto d = std::make_shared<Device>();
        d->spec = spec;
        mDevices.append(d);
    }
    changed();
}

void VirtualAudioBackend::removeDevice(const QString& uniqueID) {
    std::shared_ptr<Device> removed;
    {
        std::lock_guard lock(mMutex);
        for (int i = 0; i < mDevices.size(); ++i) {
            if (mDevices[i]->spec.uniqueID == uniqueID) {
                removed = mDevices.takeAt(i);
                break;
            }
        }
    }
    if (!removed)
        return;
    {
        std::lock_guard lock(removed->streamsMutex);
        for (Stream* stream : removed->streams)
            stream->deviceRemoved();
    }
    changed();
}

void VirtualAudioBackend::failStreams(const QString& uniqueID, int status) {
    auto d = findDevice(uniqueID);
    if (!d)
        return;
    std::lock_guard lock(d->streamsMutex);
    for (Stream* stream : d->streams)
        stream->fail(status);
}

void VirtualAudioBackend::removeAllDevices(bool keepNullOutput) {
    {
        std::lock_guard lock(mMutex);
        QList<std::shared_ptr<Device>> kept;
        for (const auto& d : mDevices)
            if (keepNullOutput && d->spec.uniqueID == kNullOutputUniqueID)
                kept.append(d);
        mDevices = kept;
        mDefaultOutput.clear();
        mDefaultInput.clear();
    }
    changed();
}

void VirtualAudioBackend::setDefaultOutputDevice(const QString& uniqueID) {
    std::lock_guard lock(mMutex);
    mDefaultOutput = uniqueID;
}

void VirtualAudioBackend::setDefaultInputDevice(const QString& uniqueID) {
    std::lock_guard lock(mMutex);
    mDefaultInput = uniqueID;
}

void VirtualAudioBackend::setInputGenerator(const QString& uniqueID, InputGenerator generator) {
    if (auto d = findDevice(uniqueID)) {
        std::lock_guard io(d->ioMutex);
        d->generator = std::move(generator);
    }
}

void VirtualAudioBackend::setRateScalar(const QString& uniqueID, double rateScalar) {
    if (auto d = findDevice(uniqueID))
        d->rateScalar.store(rateScalar);
}

void VirtualAudioBackend::pump(const QString& uniqueID, uint32_t frames) {
    auto d = findDevice(uniqueID);
    if (!d)
        return;
    // Input and output advance together, slice by slice, as one duplex device would.
    uint32_t slice = d->spec.bufferFrames;
    {
        std::lock_guard lock(d->streamsMutex);
        for (Stream* s : d->streams)
            slice = std::min(slice, s->bufferFrames());
    }
    for (uint32_t done = 0; done < frames;) {
        const uint32_t n = std::min(slice, frames - done);
        pumpInput(uniqueID, n);
        pumpOutput(uniqueID, n);
        done += n;
    }
}

void VirtualAudioBackend::pumpInput(const QString& uniqueID, uint32_t frames) {
    auto d = findDevice(uniqueID);
    if (!d || d->spec.realTimeClock)
        return;
    std::lock_guard io(d->ioMutex);
    std::vector<Stream*> streams;
    {
        std::lock_guard lock(d->streamsMutex);
        streams = d->streams;
    }
    RealtimeAllocationCounter::RealtimeScope scope;
    for (uint32_t done = 0; done < frames;) {
        uint32_t n = frames - done;
        for (Stream* s : streams)
            if (s->mDirection == AudioDirection::Input)
                n = std::min(n, s->bufferFrames());
        for (Stream* s : streams)
            if (s->mDirection == AudioDirection::Input)
                s->process(n);
        done += n;
        d->sampleTime[0].store(d->sampleTime[0].load() + n);
    }
}

void VirtualAudioBackend::pumpOutput(const QString& uniqueID, uint32_t frames) {
    auto d = findDevice(uniqueID);
    if (!d || d->spec.realTimeClock)
        return;
    std::lock_guard io(d->ioMutex);
    std::vector<Stream*> streams;
    {
        std::lock_guard lock(d->streamsMutex);
        streams = d->streams;
    }
    const uint32_t channels = d->captureEnabled ? d->spec.outputChannels : 0;
    if (d->captured.size() != channels)
        d->captured.assign(channels, {});
    // Grown by doubling: a test pumping a period at a time would otherwise copy all it recorded each time.
    for (auto& c : d->captured)
        if (c.capacity() < c.size() + frames)
            c.reserve(std::max(c.size() + frames, 2 * c.capacity()));
    // Several outputs on one device are mixed, as a sound server would.
    for (uint32_t done = 0; done < frames;) {
        uint32_t n = frames - done;
        for (Stream* s : streams)
            if (s->mDirection == AudioDirection::Output)
                n = std::min(n, s->bufferFrames());
        const size_t base = d->captured.empty() ? 0 : d->captured[0].size();
        for (auto& c : d->captured)
            c.resize(base + n, 0.0f);
        for (Stream* s : streams) {
            if (s->mDirection != AudioDirection::Output)
                continue;
            {
                RealtimeAllocationCounter::RealtimeScope scope;
                s->process(n);
            }
            for (uint32_t c = 0; c < channels; ++c) {
                const float* rendered = s->buffer(c);
                float* out = d->captured[c].data() + base;
                for (uint32_t i = 0; i < n; ++i)
                    out[i] += rendered[i];
            }
        }
        done += n;
        d->sampleTime[1].store(d->sampleTime[1].load() + n);
    }
}

std::vector<std::vector<float>> VirtualAudioBackend::capture(const QString& uniqueID) const {
    auto d = findDevice(uniqueID);
    if (!d)
        return {};
    std::lock_guard io(d->ioMutex);
    return d->captured;
}

void VirtualAudioBackend::setCaptureEnabled(const QString& uniqueID, bool enabled) {
    if (auto d = findDevice(uniqueID)) {
        std::lock_guard io(d->ioMutex);
        d->captureEnabled = enabled;
        d->captured.clear();
    }
}

void VirtualAudioBackend::clearCapture(const QString& uniqueID) {
    if (auto d = findDevice(uniqueID)) {
        std::lock_guard io(d->ioMutex);
        d->captured.clear();
    }
}

double VirtualAudioBackend::deviceSampleTime(const QString& uniqueID, AudioDirection direction) const {
    auto d = findDevice(uniqueID);
    return d ? d->sampleTime[direction == AudioDirection::Input ? 0 : 1].load() : 0.0;
}

int VirtualAudioBackend::openStreamCount(const QString& uniqueID) const {
    auto d = findDevice(uniqueID);
    if (!d)
        return 0;
    std::lock_guard lock(d->streamsMutex);
    return int(d->streams.size());
}

void VirtualAudioBackend::changed() {
    notifyDevicesChanged();
}

} // namespace platform
