#include "AlsaAudioBackend.h"

#include "AudioFaultInjector.h"

#include "RealtimeAllocationCounter.h"

#include <QFile>
#include <QHash>

#include <alsa/asoundlib.h>
#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <ctime>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

namespace {

struct Probe {
    bool ok = false;
    bool busy = false;
    uint32_t channels = 0;
    double rate = 48000.0;
    uint32_t bufferFrames = 512;
};

Probe probePcm(const char* name, snd_pcm_stream_t direction) {
    Probe p;
    snd_pcm_t* pcm = nullptr;
    const int r = snd_pcm_open(&pcm, name, direction, SND_PCM_NONBLOCK);
    if (r < 0) {
        p.busy = (r == -EBUSY);
        return p;
    }
    snd_pcm_hw_params_t* hw;
    snd_pcm_hw_params_alloca(&hw);
    if (snd_pcm_hw_params_any(pcm, hw) >= 0) {
        unsigned int maxChannels = 0, minRate = 0, maxRate = 0;
        snd_pcm_hw_params_get_channels_max(hw, &maxChannels);
        snd_pcm_hw_params_get_rate_min(hw, &minRate, nullptr);
        snd_pcm_hw_params_get_rate_max(hw, &maxRate, nullptr);
        p.channels = std::min<unsigned>(maxChannels, kAudioMaxChannels);
        p.rate = (minRate <= 48000 && maxRate >= 48000) ? 48000.0 : (maxRate ? maxRate : 48000.0);
        p.ok = p.channels > 0;
    }
    snd_pcm_close(pcm);
    return p;
}

QString readCardsFile() {
    QFile f("/proc/asound/cards");
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

// What a stream's I/O thread needs inside a write or a read, shared with the stream: a thread held there by a
// device that stopped taking audio is left behind when its stream goes, and closes the PCM once the device
// lets it go.
struct PcmIo {
    enum Phase { Working, InDevice, Stalled, LeftBehind };
    PcmIo(snd_pcm_t* pcm, QByteArray heldKey, uint32_t period)
        : pcm(pcm), heldKey(std::move(heldKey)), period(period) {}
    ~PcmIo();
    snd_pcm_t* pcm;
    const QByteArray heldKey;
    const uint32_t period; // the call into the device reads nothing of a stream that may be gone
    std::vector<float> interleaved;
    std::atomic<int> phase{Working};
    std::atomic<double> inDeviceSince{0.0};
    std::atomic<bool> left{false}; // counted in the PCMs held by left threads
};

double monotonicNow() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The sides of PCMs that a thread left behind still holds (in a write, a read or an open), each by its PCM
// and direction: that side is not opened again, by any owner, until the device has let the thread go, so
// that a stalled device comes back only once it takes audio again, and a stall leaves one thread behind
// however often it is tried. Its other direction opens as usual: a stalled capture holds no playback.
// Never destroyed: a thread left behind, or a back end that the exit's destructors end, may still use them.
std::mutex& heldPcmsMutex() {
    static auto* m = new std::mutex;
    return *m;
}
QHash<QByteArray, int>& heldPcms() {
    static auto* held = new QHash<QByteArray, int>;
    return *held;
}
// The device's side, whoever opens it and through whichever layer: an output built again (an Apply) is held
// back as its old self was, and a card's probe as its streams are.
QByteArray heldKey(const QByteArray& name, AudioDirection direction) {
    const QByteArray device = name.startsWith("plughw:") ? name.mid(4) : name;
    return device + (direction == AudioDirection::Output ? "|out" : "|in");
}
bool pcmIsHeld(const QByteArray& key) {
    std::lock_guard lock(heldPcmsMutex());
    return heldPcms().value(key) > 0;
}
// The back ends told when a held stream is let go, each passing it on as a change of its devices: the
// device can be tried again.
std::mutex& backendsMutex() {
    static auto* m = new std::mutex;
    return *m;
}
std::vector<AlsaAudioBackend*>& backendsToTell() {
    static auto* backends = new std::vector<AlsaAudioBackend*>;
    return *backends;
}

void holdPcm(const QByteArray& key) {
    std::lock_guard lock(heldPcmsMutex());
    ++heldPcms()[key];
}
// On the thread the device let go.
void releasePcm(const QByteArray& key) {
    {
        std::lock_guard lock(heldPcmsMutex());
        if (--heldPcms()[key] <= 0)
            heldPcms().remove(key);
    }
    std::lock_guard lock(backendsMutex()); // none goes while it is told
    for (AlsaAudioBackend* backend : backendsToTell())
        backend->heldStreamReleased();
}

PcmIo::~PcmIo() {
    snd_pcm_close(pcm);
    if (left.load())
        releasePcm(heldKey);
}

// A device that holds a call this long has stalled: an open that waits for a sound server, a pipe or a device
// that does not answer, or a stream's write or read (four periods, when they are longer).
constexpr double kStallSeconds = 0.5;

// Runs a call into a device on a thread of its own and waits for it no longer than a stall: the main thread
// is never held by a device. A call that takes longer is left there and holds its device's side (key) until
// it returns; then abandon() undoes what it did, on that thread. False when the call was left.
template <typename Result>
bool callWithinStallTime(const QByteArray& key, std::function<Result()> call,
                         std::function<void(Result&)> abandon, Result& result) {
    struct Call {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        bool left = false;
        Result result{};
    };
    auto shared = std::make_shared<Call>();
    std::thread([shared, key, call = std::move(call), abandon = std::move(abandon)] {
        Result r = call();
        {
            std::lock_guard lock(shared->mutex);
            if (!shared->left) {
                shared->result = std::move(r);
                shared->finished = true;
                shared->done.notify_all();
                return;
            }
        }
        abandon(r);
        releasePcm(key);
    }).detach();
    std::unique_lock lock(shared->mutex);
    if (!shared->done.wait_for(lock, std::chrono::duration<double>(kStallSeconds),
                               [&] { return shared->finished; })) {
        shared->left = true;
        holdPcm(key); // before the call can return and let it go
        return false;
    }
    result = std::move(shared->result);
    return true;
}

// A PCM opened and set up for a stream, or why not.
struct OpenedPcm {
    int status = kAudioDeviceUnavailableError;
    snd_pcm_t* pcm = nullptr;
    unsigned int rate = 0;
    uint32_t period = 0;
    uint32_t buffer = 0;
    void close() {
        if (pcm)
            snd_pcm_close(pcm);
        pcm = nullptr;
    }
};

// Blocks as long as the device does: alsa-lib's plugins wait for their server or file (a file PCM opens its
// file in the hardware set-up, whatever the open mode), so this runs only within callWithinStallTime.
OpenedPcm openPcm(const QByteArray& name, AudioDirection direction, uint32_t channels, double sampleRate,
                  uint32_t bufferFrames) {
    OpenedPcm opened;
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, name.constData(),
                     direction == AudioDirection::Output ? SND_PCM_STREAM_PLAYBACK : SND_PCM_STREAM_CAPTURE,
                     0) < 0)
        return opened;
    snd_pcm_hw_params_t* hw;
    snd_pcm_hw_params_alloca(&hw);
    unsigned int rate = static_cast<unsigned>(sampleRate);
    snd_pcm_uframes_t period = bufferFrames ? bufferFrames : 512;
    snd_pcm_uframes_t buffer = period * 3;
    int dir = 0;
    if (snd_pcm_hw_params_any(pcm, hw) < 0 ||
        snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) < 0 ||
        snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_FLOAT) < 0 ||
        snd_pcm_hw_params_set_channels(pcm, hw, channels) < 0 ||
        snd_pcm_hw_params_set_rate_near(pcm, hw, &rate, &dir) < 0 ||
        snd_pcm_hw_params_set_period_size_near(pcm, hw, &period, &dir) < 0 ||
        snd_pcm_hw_params_set_buffer_size_near(pcm, hw, &buffer) < 0 || snd_pcm_hw_params(pcm, hw) < 0) {
        snd_pcm_close(pcm);
        opened.status = kAudioFormatNotSupportedError;
        return opened;
    }
    snd_pcm_sw_params_t* sw;
    snd_pcm_sw_params_alloca(&sw);
    if (snd_pcm_sw_params_current(pcm, sw) == 0) {
        snd_pcm_sw_params_set_tstamp_mode(pcm, sw, SND_PCM_TSTAMP_ENABLE);
        snd_pcm_sw_params_set_tstamp_type(pcm, sw, SND_PCM_TSTAMP_TYPE_MONOTONIC);
        snd_pcm_sw_params(pcm, sw);
    }
    snd_pcm_hw_params_get_buffer_size(hw, &buffer);
    opened.status = 0;
    opened.pcm = pcm;
    opened.rate = rate; // the rate the device really opened at, which may be the nearest to the one asked
    opened.period = static_cast<uint32_t>(period);
    opened.buffer = static_cast<uint32_t>(buffer);
    return opened;
}

// A side that is held, or that holds its probe, tells nothing new: it counts as busy, as it was last seen.
Probe probeWithinStallTime(const QByteArray& name, snd_pcm_stream_t direction) {
    const QByteArray key =
        heldKey(name, direction == SND_PCM_STREAM_PLAYBACK ? AudioDirection::Output : AudioDirection::Input);
    Probe p;
    const auto probe = [name, direction] { return probePcm(name.constData(), direction); };
    if (pcmIsHeld(key) || !callWithinStallTime<Probe>(
                              key, probe, [](Probe&) {}, p)) {
        p = Probe{};
        p.busy = true;
    }
    return p;
}

} // namespace

// A device whose write or read does not return (a sound server or a pipe that stopped reading blocks inside
// alsa-lib, whatever the open mode) counts as failed after kStallSeconds, or four periods when they are
// longer: one thread watches every running stream, asleep while none runs.
class AlsaStallWatch {
public:
    static AlsaStallWatch& shared() {
        static auto* watch = new AlsaStallWatch; // lives as long as the process: streams go at any time
        return *watch;
    }
    void watch(AlsaAudioBackend::Stream* stream, PcmIo* io, double bound) {
        std::lock_guard lock(mMutex);
        mWatched.push_back({stream, io, bound});
        if (!mThread.joinable())
            mThread = std::thread([this] { run(); });
        mWake.notify_all();
    }
    // Once it returns the stream is never reported on.
    void forget(AlsaAudioBackend::Stream* stream) {
        std::lock_guard lock(mMutex);
        mWatched.erase(std::remove_if(mWatched.begin(), mWatched.end(),
                                      [stream](const Watched& w) { return w.stream == stream; }),
                       mWatched.end());
    }

private:
    struct Watched {
        AlsaAudioBackend::Stream* stream;
        PcmIo* io;
        double bound;
    };
    void run();
    std::mutex mMutex;
    std::condition_variable mWake;
    std::vector<Watched> mWatched;
    std::thread mThread;
};

class AlsaAudioBackend::Stream : public AudioDeviceStream {
public:
    Stream(snd_pcm_t* pcm, const QByteArray& name, AudioDirection direction, uint32_t channels, double rate,
           uint32_t period, uint32_t bufferSize, AudioDeviceIOHandler* handler)
        : mIo(std::make_shared<PcmIo>(pcm, heldKey(name, direction), period)), mPcm(pcm),
          mDirection(direction), mChannels(channels), mRate(rate), mPeriod(period), mBufferSize(bufferSize),
          mHandler(handler) {
        mIo->interleaved.assign(static_cast<size_t>(channels) * period, 0.0f);
        mPlanar.assign(channels, std::vector<float>(period, 0.0f));
        for (auto& p : mPlanar)
            mPointers.push_back(p.data());
    }
    ~Stream() override { stop(); }
    int start() override {
        if (hasFailed())
            stop(); // ends the thread of the failed run
        if (mRunning.load())
            return 0;
        if (mIo->left.load())
            return kAudioDeviceHeldError; // its PCM is still held by a stalled write
        clearFailure();
        if (snd_pcm_prepare(mPcm) < 0)
            return kAudioDeviceUnavailableError;
        mQuit.store(false);
        mFrames = 0;
        mIo->phase.store(PcmIo::Working);
        mRunning.store(true);
        mEnded = std::promise<void>();
        mThreadEnded = mEnded.get_future();
        mThread = std::thread([this, io = mIo] {
            if (!run(*io))
                return; // left behind: this stream may be gone
            mEnded.set_value();
        });
        AlsaStallWatch::shared().watch(this, mIo.get(), std::max(kStallSeconds, 4.0 * mPeriod / mRate));
        return 0;
    }
    int stop() override {
        if (!mRunning.exchange(false))
            return 0;
        mQuit.store(true);
        AlsaStallWatch::shared().forget(this);
        // A write or read in progress on a healthy device ends within a period; one held longer is left
        // there.
        const auto bound = std::chrono::duration<double>(kStallSeconds);
        const bool ended =
            mIo->phase.load() != PcmIo::Stalled && mThreadEnded.wait_for(bound) == std::future_status::ready;
        if (!ended && leaveThreadBehind()) {
            mThread.detach();
            resetTime();
            return 0;
        }
        mThread.join();
        snd_pcm_drop(mPcm);
        resetTime();
        return 0;
    }
    bool isRunning() const override { return mRunning.load() && !hasFailed(); }
    double sampleRate() const override { return mRate; }
    uint32_t channelCount() const override { return mChannels; }
    uint32_t bufferFrames() const override { return mPeriod; }
    uint64_t framesProcessed() const { return mFramesDone.load(); }

    // The watch's thread: the device has held the I/O thread too long.
    void stalled(PcmIo& io) {
        int expected = PcmIo::InDevice;
        if (io.phase.compare_exchange_strong(expected, PcmIo::Stalled))
            reportFailure(mHandler, -ETIMEDOUT);
    }

private:
    // The I/O thread is held in its device and never touches this stream again.
    bool leaveThreadBehind() {
        for (int phase = mIo->phase.load(); phase == PcmIo::InDevice || phase == PcmIo::Stalled;) {
            if (mIo->phase.compare_exchange_weak(phase, PcmIo::LeftBehind)) {
                holdPcm(mIo->heldKey);
                mIo->left.store(true);
                reportFailure(nullptr, -ETIMEDOUT); // never started again: its owner opens the device anew
                return true;
            }
        }
        return false;
    }

    // False when the thread was left behind.
    bool run(PcmIo& io) {
        sched_param param{};
        param.sched_priority = 70;
        pthread_setschedparam(pthread_self(), SCHED_FIFO, &param); // refused without rights: keep going
        const int failure = transfer(io);
        if (failure == kLeftBehind)
            return false;
        if (failure)
            reportFailure(mHandler, failure);
        return true;
    }

    // A device that holds frames in its buffer sets the pace itself; one that takes every write at once and
    // never fills (the null PCM, some plugins) would let the loop run flat out, so a real-time clock paces
    // it. The clock's line follows a device that paces itself, so that it never holds back one whose own
    // clock runs a little fast.
    void pace() {
        const double now = monotonicNow();
        const snd_pcm_sframes_t avail = snd_pcm_avail_update(mPcm);
        if (avail >= 0 && avail < static_cast<snd_pcm_sframes_t>(mBufferSize)) {
            const double held =
                mDirection == AudioDirection::Output ? double(mBufferSize) - double(avail) : -double(avail);
            mPaceOrigin = now - (double(mFrames) - held) / mRate;
            return;
        }
        const double due = mPaceOrigin + (double(mFrames) - mBufferSize) / mRate;
        if (due - now > 0.0) {
            timespec until{};
            until.tv_sec = static_cast<time_t>(due);
            until.tv_nsec = static_cast<long>((due - double(until.tv_sec)) * 1e9);
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
        } else if (now - due > 1.0) {
            mPaceOrigin = now - (double(mFrames) - mBufferSize) / mRate; // after a stall: no race to catch up
        }
    }

    static constexpr int kLeftBehind = 1;

    // The I/O loop: 0 when told to quit, kLeftBehind when its device held it until the stream gave it up,
    // else the error that recovery could not get past.
    int transfer(PcmIo& io) {
        RealtimeAllocationCounter::RealtimeScope scope;
        snd_pcm_status_t* status;
        snd_pcm_status_alloca(&status);
        mPaceOrigin = monotonicNow();
        float* interleaved = io.interleaved.data();
        while (!mQuit.load(std::memory_order_relaxed)) {
            AudioTimeStamp ts;
            ts.sampleTime = static_cast<double>(mFrames);
            ts.hostTime = audioHostTimeNow();
            ts.rateScalar = mRateScalar;
            ts.flags = kAudioTimeStampSampleTimeValid | kAudioTimeStampHostTimeValid |
                       kAudioTimeStampRateScalarValid;
            snd_pcm_sframes_t r;
            if (mDirection == AudioDirection::Output) {
                mHandler->renderDeviceOutput(ts, mPeriod, mPointers.data(), mChannels);
                for (uint32_t i = 0; i < mPeriod; ++i)
                    for (uint32_t c = 0; c < mChannels; ++c)
                        interleaved[i * mChannels + c] = mPlanar[c][i];
                r = AudioFaultInjector::check("DeviceIO", "Output");
                if (r == 0 && !inDevice(
                                  io, [&] { return snd_pcm_writei(io.pcm, interleaved, io.period); }, r))
                    return kLeftBehind;
            } else {
                r = AudioFaultInjector::check("DeviceIO", "Input");
                if (r == 0 && !inDevice(
                                  io, [&] { return snd_pcm_readi(io.pcm, interleaved, io.period); }, r))
                    return kLeftBehind;
                if (r > 0) {
                    for (snd_pcm_sframes_t i = 0; i < r; ++i)
                        for (uint32_t c = 0; c < mChannels; ++c)
                            mPlanar[c][i] = interleaved[i * mChannels + c];
                    mHandler->deviceInputAvailable(ts, static_cast<uint32_t>(r), mPointers.data(), mChannels);
                }
            }
            if (r < 0) {
                if (const int recovered = snd_pcm_recover(mPcm, static_cast<int>(r), 1); recovered < 0)
                    return recovered;
                continue;
            }
            mFrames += static_cast<uint64_t>(r);
            mFramesDone.store(mFrames, std::memory_order_relaxed);
            updateClock(status);
            pace();
        }
        return 0;
    }

    // One write or read, in sight of the watch; false when the device held it so long that the stream gave
    // the thread up meanwhile.
    template <typename Call>
    static bool inDevice(PcmIo& io, Call call, snd_pcm_sframes_t& result) {
        io.inDeviceSince.store(monotonicNow(), std::memory_order_relaxed);
        io.phase.store(PcmIo::InDevice, std::memory_order_release);
        result = call();
        int expected = PcmIo::InDevice;
        return io.phase.compare_exchange_strong(expected, PcmIo::Working);
    }

    // ALSA has no rate scalar: estimate it from the status time stamps with a slow first-order loop.
    void updateClock(snd_pcm_status_t* status) {
        double sampleTime = static_cast<double>(mFrames);
        if (snd_pcm_status(mPcm, status) == 0) {
            snd_htimestamp_t t;
            snd_pcm_status_get_htstamp(status, &t);
            const double now = t.tv_sec + t.tv_nsec * 1e-9;
            const snd_pcm_sframes_t delay = snd_pcm_status_get_delay(status);
            const double position =
                mDirection == AudioDirection::Output ? sampleTime - delay : sampleTime + delay;
            if (now > 0 && mLastStamp > 0 && now - mLastStamp > 0.05) {
                const double measured = (position - mLastPosition) / (now - mLastStamp) / mRate;
                if (measured > 0.9 && measured < 1.1)
                    mRateScalar += 0.05 * (measured - mRateScalar);
                mLastStamp = now;
                mLastPosition = position;
            } else if (mLastStamp <= 0 && now > 0) {
                mLastStamp = now;
                mLastPosition = position;
            }
        }
        publishTime(sampleTime, mRateScalar);
    }

    std::shared_ptr<PcmIo> mIo;
    snd_pcm_t* mPcm; // owned by mIo
    AudioDirection mDirection;
    uint32_t mChannels;
    double mRate;
    uint32_t mPeriod;
    uint32_t mBufferSize;
    AudioDeviceIOHandler* mHandler;
    std::vector<std::vector<float>> mPlanar;
    std::vector<float*> mPointers;
    std::thread mThread;
    std::promise<void> mEnded;
    std::future<void> mThreadEnded;
    std::atomic<bool> mRunning{false};
    std::atomic<bool> mQuit{false};
    std::atomic<uint64_t> mFramesDone{0};
    uint64_t mFrames = 0;
    double mRateScalar = 1.0;
    double mLastStamp = 0.0;
    double mLastPosition = 0.0;
    double mPaceOrigin = 0.0;
};

void AlsaStallWatch::run() {
    std::unique_lock lock(mMutex);
    for (;;) {
        if (mWatched.empty()) {
            mWake.wait(lock);
            continue;
        }
        const double now = monotonicNow();
        for (const Watched& w : mWatched)
            if (w.io->phase.load(std::memory_order_acquire) == PcmIo::InDevice &&
                now - w.io->inDeviceSince.load(std::memory_order_relaxed) > w.bound)
                w.stream->stalled(*w.io);
        mWake.wait_for(lock, std::chrono::duration<double>(kStallSeconds / 5));
    }
}

AlsaAudioBackend::AlsaAudioBackend() {
    std::lock_guard lock(backendsMutex());
    backendsToTell().push_back(this);
}

AlsaAudioBackend::~AlsaAudioBackend() {
    {
        std::lock_guard lock(backendsMutex());
        std::erase(backendsToTell(), this);
    }
    stopWatching();
}

void AlsaAudioBackend::heldStreamReleased() {
    notifyDevicesChanged();
}

void AlsaAudioBackend::refresh() {
    QList<AudioDeviceDescription> list;
    int card = -1;
    while (snd_card_next(&card) == 0 && card >= 0) {
        snd_ctl_t* ctl = nullptr;
        const QByteArray ctlName = QByteArray("hw:") + QByteArray::number(card);
        if (snd_ctl_open(&ctl, ctlName.constData(), 0) < 0)
            continue;
        snd_ctl_card_info_t* info;
        snd_ctl_card_info_alloca(&info);
        if (snd_ctl_card_info(ctl, info) < 0) {
            snd_ctl_close(ctl);
            continue;
        }
        const QString cardID = QString::fromUtf8(snd_ctl_card_info_get_id(info));
        const QString cardName = QString::fromUtf8(snd_ctl_card_info_get_name(info));
        int device = -1;
        bool first = true;
        while (snd_ctl_pcm_next_device(ctl, &device) == 0 && device >= 0) {
            AudioDeviceDescription d;
            d.uniqueID = QString("hw:CARD=%1,DEV=%2").arg(cardID).arg(device);
            d.name = first ? cardName : QString("%1 (%2)").arg(cardName).arg(device);
            first = false;
            const QByteArray pcmName = d.uniqueID.toUtf8();
            const Probe out = probeWithinStallTime(pcmName, SND_PCM_STREAM_PLAYBACK);
            const Probe in = probeWithinStallTime(pcmName, SND_PCM_STREAM_CAPTURE);
            const auto known = mLastKnownChannels.value(d.uniqueID, {0, 0});
            d.outputChannels = out.ok ? out.channels : (out.busy ? (known.second ? known.second : 2) : 0);
            d.inputChannels = in.ok ? in.channels : (in.busy ? (known.first ? known.first : 2) : 0);
            d.sampleRate = out.ok ? out.rate : (in.ok ? in.rate : 48000.0);
            if (d.inputChannels == 0 && d.outputChannels == 0)
                continue;
            mLastKnownChannels.insert(d.uniqueID, {d.inputChannels, d.outputChannels});
            list.append(d);
        }
        snd_ctl_close(ctl);
    }
    // The default PCM stands for the sound server (PipeWire, PulseAudio) or the first card.
    const Probe out = probeWithinStallTime(kDefaultUniqueID, SND_PCM_STREAM_PLAYBACK);
    const Probe in = probeWithinStallTime(kDefaultUniqueID, SND_PCM_STREAM_CAPTURE);
    const auto known = mLastKnownChannels.value(kDefaultUniqueID, {0, 0});
    AudioDeviceDescription d;
    d.uniqueID = kDefaultUniqueID;
    d.name = "System Default";
    d.outputChannels =
        out.ok ? std::min<uint32_t>(out.channels, 2) : (out.busy ? (known.second ? known.second : 2) : 0);
    d.inputChannels =
        in.ok ? std::min<uint32_t>(in.channels, 2) : (in.busy ? (known.first ? known.first : 2) : 0);
    d.sampleRate = out.ok ? out.rate : (in.ok ? in.rate : 48000.0);
    if (d.outputChannels > 0 || d.inputChannels > 0) {
        mLastKnownChannels.insert(d.uniqueID, {d.inputChannels, d.outputChannels});
        list.prepend(d);
    }
    mDevices = list;
    mValid = true;
}

QList<AudioDeviceDescription> AlsaAudioBackend::devices() {
    std::lock_guard lock(mMutex);
    if (!mValid)
        refresh();
    return mDevices;
}

QString AlsaAudioBackend::defaultOutputDeviceUniqueID() {
    for (const auto& d : devices())
        if (d.uniqueID == kDefaultUniqueID && d.outputChannels > 0)
            return d.uniqueID;
    return {};
}

QString AlsaAudioBackend::defaultInputDeviceUniqueID() {
    for (const auto& d : devices())
        if (d.uniqueID == kDefaultUniqueID && d.inputChannels > 0)
            return d.uniqueID;
    return {};
}

int AlsaAudioBackend::openStream(const QString& uniqueID, AudioDirection direction, uint32_t bufferFrames,
                                 AudioDeviceIOHandler* handler, std::unique_ptr<AudioDeviceStream>& stream) {
    AudioDeviceDescription found;
    bool ok = false;
    for (const auto& d : devices())
        if (d.uniqueID == uniqueID) {
            found = d;
            ok = true;
        }
    if (!ok)
        return kAudioDeviceUnavailableError;
    const uint32_t channels = direction == AudioDirection::Input ? found.inputChannels : found.outputChannels;
    QString pcm = uniqueID;
    if (pcm.startsWith("hw:"))
        pcm = "plug" + pcm;
    return openPcmStream(pcm, direction, channels, found.sampleRate, bufferFrames, handler, stream);
}

int AlsaAudioBackend::openPcmStream(const QString& pcmName, AudioDirection direction, uint32_t channels,
                                    double sampleRate, uint32_t bufferFrames, AudioDeviceIOHandler* handler,
                                    std::unique_ptr<AudioDeviceStream>& stream) {
    if (!handler || channels == 0 || channels > kAudioMaxChannels)
        return kAudioParamError;
    const QByteArray name = pcmName.toUtf8();
    const QByteArray key = heldKey(name, direction);
    if (pcmIsHeld(key))
        return kAudioDeviceHeldError; // stalled: not back until its last call returns
    OpenedPcm opened;
    const auto open = [name, direction, channels, sampleRate, bufferFrames] {
        return openPcm(name, direction, channels, sampleRate, bufferFrames);
    };
    if (!callWithinStallTime<OpenedPcm>(
            key, open, [](OpenedPcm& late) { late.close(); }, opened))
        return kAudioDeviceHeldError; // a stalled device: tried again once its open returns
    if (opened.status)
        return opened.status;
    stream = std::make_unique<Stream>(opened.pcm, name, direction, channels, opened.rate, opened.period,
                                      opened.buffer, handler);
    return 0;
}

void AlsaAudioBackend::startWatching() {
    std::lock_guard lock(mWatchMutex);
    if (mWatcher.joinable())
        return;
    mQuit = false;
    mWatcher = std::thread([this] { watchLoop(); });
}

void AlsaAudioBackend::stopWatching() {
    {
        std::lock_guard lock(mWatchMutex);
        mQuit = true;
    }
    mWatchCondition.notify_all();
    if (mWatcher.joinable())
        mWatcher.join();
}

void AlsaAudioBackend::watchLoop() {
    QString last = readCardsFile();
    std::unique_lock lock(mWatchMutex);
    while (!mQuit) {
        mWatchCondition.wait_for(lock, std::chrono::seconds(2));
        if (mQuit)
            break;
        const QString now = readCardsFile();
        if (now == last)
            continue;
        last = now;
        {
            std::lock_guard devicesLock(mMutex);
            snd_config_update_free_global();
            mValid = false;
        }
        lock.unlock();
        notifyDevicesChanged();
        lock.lock();
    }
}

} // namespace platform
