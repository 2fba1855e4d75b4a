#include "FilePlayerUnit.h"

#include <pthread.h>
#include <soxr.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace platform {

namespace {
constexpr uint32_t kChunkFrames = 4096;
constexpr uint32_t kDefaultPrimeFrames = 16384;
} // namespace

FilePlayerUnit::FilePlayerUnit() : AudioUnit(AudioUnitKind::FilePlayer), mFifo(2, kFifoFrames) {
    mInputFormats.clear(); // a generator: no input bus
    mInputFormatExplicit.clear();
    sem_init(&mReaderWake, 0, 0);
}

FilePlayerUnit::~FilePlayerUnit() {
    doUninitialize();
    destroyResampler();
    sem_destroy(&mReaderWake);
}

// sem_post neither locks nor allocates, so the render thread may call it.
void FilePlayerUnit::wakeReader() {
    sem_post(&mReaderWake);
}

void FilePlayerUnit::destroyResampler() {
    if (mResampler)
        soxr_delete(mResampler);
    mResampler = nullptr;
}

int FilePlayerUnit::doInitialize() {
    mOutputFormats[0].channelsPerFrame = 2;
    mDecodeBuffers.assign(kAudioMaxChannels, std::vector<float>(kChunkFrames, 0.0f));
    mStereoBuffers.assign(2, std::vector<float>(kChunkFrames, 0.0f));
    {
        std::lock_guard lock(mDecodeMutex);
        mQuit = false;
    }
    if (!mReader.joinable()) {
        mReader = std::thread([this] { readerLoop(); });
        pthread_setname_np(mReader.native_handle(), "file reader");
    }
    return 0;
}

void FilePlayerUnit::doUninitialize() {
    quiesce();
    {
        std::lock_guard lock(mDecodeMutex);
        mQuit = true;
    }
    wakeReader();
    if (mReader.joinable())
        mReader.join();
}

void FilePlayerUnit::quiesce() {
    mState.store(Idle);
    // Once the render thread is out, it cannot see anything but Idle.
    while (mRenderActive.load())
        std::this_thread::yield();
    {
        std::lock_guard lock(mDecodeMutex);
        mJobActive = false;
        mFifo.reset();
        mEndOfData.store(false);
        destroyResampler();
    }
    fireCompletion(0);
}

void FilePlayerUnit::fireCompletion(int result) {
    if (mCompletionPending.exchange(false) && mRegion.completionProc)
        mRegion.completionProc(mRegion.completionProcUserData, &mRegion, result);
}

int FilePlayerUnit::setScheduledFile(std::shared_ptr<AudioFile> file) {
    if (int s = checkFault("SetScheduledFile"))
        return s;
    quiesce();
    std::lock_guard lock(mDecodeMutex);
    mFile = std::move(file);
    mRegion = {};
    return 0;
}

uint32_t FilePlayerUnit::chunkOutputFrames() const {
    return static_cast<uint32_t>(std::ceil(kChunkFrames * mResampleRatio)) + 256;
}

int FilePlayerUnit::scheduleRegion(const ScheduledAudioFileRegion& region) {
    if (int s = checkFault("SetScheduledFileRegion"))
        return s;
    if (!mInitialized)
        return kAudioUninitializedError;
    if (!mFile)
        return kAudioInvalidPropertyError;
    quiesce();
    std::lock_guard lock(mDecodeMutex);
    mRegion = region;
    const double fileRate = mFile->dataFormat().sampleRate;
    const double outRate = mOutputFormats[0].sampleRate;
    mResampleRatio = outRate / fileRate;
    if (std::fabs(mResampleRatio - 1.0) > 1e-9) {
        soxr_error_t error = nullptr;
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_S, SOXR_FLOAT32_S);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        mResampler = soxr_create(fileRate, outRate, 2, &error, &io, &quality, nullptr);
        if (error || !mResampler) {
            destroyResampler();
            return kAudioFormatNotSupportedError;
        }
        mResampledBuffers.assign(2, std::vector<float>(chunkOutputFrames(), 0.0f));
    } else {
        mResampleRatio = 1.0;
    }
    const int seek = mFile->seekToFrame(std::max<int64_t>(0, region.startFrame));
    if (seek != 0)
        return seek;
    mFramesLeftInRegion = region.framesToPlay == 0xFFFFFFFF ? INT64_MAX : region.framesToPlay;
    // Refills of half the FIFO, several chunks at a time, with more than half a second still buffered.
    mRefillFrames.store(std::max(chunkOutputFrames(), mFifo.capacity() / 2), std::memory_order_relaxed);
    mJobActive = true;
    mEndOfData.store(false);
    mCompletionPending.store(region.completionProc != nullptr);
    mPlayedFrames.store(0);
    mState.store(Scheduled);
    wakeReader();
    return 0;
}

void FilePlayerUnit::finishRegion() {
    if (mResampler) {
        // Flush what the resampler still holds.
        float* out[2] = {mResampledBuffers[0].data(), mResampledBuffers[1].data()};
        const size_t capacity = mResampledBuffers[0].size();
        while (true) {
            size_t produced = 0;
            soxr_process(mResampler, nullptr, 0, nullptr, out,
                         std::min<size_t>(capacity, mFifo.writableFrames()), &produced);
            if (produced == 0)
                break;
            mFifo.write(out, static_cast<uint32_t>(produced));
        }
    }
    mJobActive = false;
    mEndOfData.store(true, std::memory_order_release);
}

bool FilePlayerUnit::decodeChunk() {
    if (!mJobActive || !mFile)
        return false;
    if (mFifo.writableFrames() < chunkOutputFrames())
        return false;
    const uint32_t want = static_cast<uint32_t>(std::min<int64_t>(kChunkFrames, mFramesLeftInRegion));
    const uint32_t channels = std::min<uint32_t>(mFile->dataFormat().channelsPerFrame, kAudioMaxChannels);
    float* decode[kAudioMaxChannels];
    for (uint32_t c = 0; c < channels; ++c)
        decode[c] = mDecodeBuffers[c].data();
    uint32_t got = 0;
    const int status = want > 0 ? mFile->readFrames(decode, want, got) : 0;
    // Stereo out of any layout: mono feeds both sides, more channels give their first two.
    const float* stereo[2] = {decode[0], channels > 1 ? decode[1] : decode[0]};
    if (got > 0) {
        if (mResampler) {
            float* out[2] = {mResampledBuffers[0].data(), mResampledBuffers[1].data()};
            size_t consumed = 0, produced = 0;
            soxr_process(mResampler, stereo, got, &consumed, out, mResampledBuffers[0].size(), &produced);
            mFifo.write(out, static_cast<uint32_t>(produced));
        } else {
            mFifo.write(stereo, got);
        }
        mFramesLeftInRegion -= got;
    }
    if (status != 0 || got < want || mFramesLeftInRegion <= 0) {
        finishRegion();
        return false;
    }
    return true;
}

void FilePlayerUnit::readerLoop() {
    std::unique_lock lock(mDecodeMutex);
    while (!mQuit) {
        if (mJobActive && mFifo.writableFrames() >= chunkOutputFrames()) {
            decodeChunk(); // one chunk per turn, so that the main thread waits at most one chunk for the lock
            continue;
        }
        if (mJobActive) {
            // Asks the render thread for a wake-up, then looks again: either this sees the room, or the
            // render thread sees the request (both sides fence between their store and their load).
            mReaderWantsRoom.store(true, std::memory_order_relaxed);
            std::atomic_thread_fence(std::memory_order_seq_cst);
            if (mFifo.writableFrames() >= mRefillFrames.load(std::memory_order_relaxed)) {
                mReaderWantsRoom.store(false, std::memory_order_relaxed);
                continue;
            }
        }
        // Until the main thread schedules a region or quits, or the render thread has made room.
        lock.unlock();
        while (sem_wait(&mReaderWake) != 0 && errno == EINTR) {
        }
        lock.lock();
    }
}

int FilePlayerUnit::prime(uint32_t frames) {
    if (int s = checkFault("ScheduledFilePrime"))
        return s;
    if (!mInitialized)
        return kAudioUninitializedError;
    std::lock_guard lock(mDecodeMutex);
    if (!mFile)
        return kAudioInvalidPropertyError;
    const uint32_t target =
        std::min(frames == 0 ? kDefaultPrimeFrames : frames, kFifoFrames - chunkOutputFrames());
    while (mJobActive && mFifo.readableFrames() < target && decodeChunk()) {
    }
    return 0;
}

int FilePlayerUnit::setScheduleStartTimeStamp(const AudioTimeStamp& timeStamp) {
    if (int s = checkFault("ScheduleStartTimeStamp"))
        return s;
    mStartSampleTime.store(timeStamp.sampleTime);
    mStartFlags.store(timeStamp.flags | kAudioTimeStampSampleTimeValid);
    int expected = Scheduled;
    if (!mState.compare_exchange_strong(expected, Armed) && expected == Playing) {
        // A new start time while playing restarts the play time from there.
        mPlayedFrames.store(0);
    }
    return 0;
}

int FilePlayerUnit::getScheduleStartTimeStamp(AudioTimeStamp& timeStamp) const {
    if (int s = checkFault("GetScheduleStartTimeStamp"))
        return s;
    timeStamp = AudioTimeStamp{};
    timeStamp.sampleTime = mStartSampleTime.load();
    timeStamp.flags = mStartFlags.load();
    return 0;
}

int FilePlayerUnit::getCurrentPlayTime(AudioTimeStamp& timeStamp) const {
    if (int s = checkFault("CurrentPlayTime"))
        return s;
    timeStamp = AudioTimeStamp{};
    switch (mState.load()) {
    case Playing:
        timeStamp.sampleTime = static_cast<double>(mPlayedFrames.load());
        timeStamp.rateScalar = 1.0;
        timeStamp.flags = kAudioTimeStampSampleTimeValid | kAudioTimeStampRateScalarValid;
        break;
    case Armed:
        timeStamp.sampleTime = -1.0;
        timeStamp.rateScalar = 1.0;
        timeStamp.flags = kAudioTimeStampSampleTimeValid | kAudioTimeStampRateScalarValid;
        break;
    default: // untouched
        timeStamp.sampleTime = 0.0;
        timeStamp.rateScalar = 0.0;
        timeStamp.flags = kAudioTimeStampSampleTimeValid;
        break;
    }
    return 0;
}

bool FilePlayerUnit::hasDecodedAhead(uint32_t frames) const {
    const int state = mState.load();
    if (state == Idle || mEndOfData.load())
        return true;
    return mFifo.readableFrames() >= std::min(frames, kFifoFrames / 2);
}

int FilePlayerUnit::reset() {
    if (int s = AudioUnit::reset())
        return s;
    quiesce();
    mStartSampleTime.store(0.0);
    mStartFlags.store(0);
    mPlayedFrames.store(0);
    return 0;
}

int FilePlayerUnit::renderBus(uint32_t* actionFlags, const AudioTimeStamp& timeStamp, uint32_t,
                              uint32_t frames, AudioBufferList& data) {
    mRenderActive.store(true);
    int state = mState.load();
    uint32_t offset = 0;
    if (state == Armed) {
        const double start = mStartSampleTime.load(std::memory_order_relaxed);
        if (start < 0) {
            state = Playing;
        } else if (start < timeStamp.sampleTime + frames) {
            offset = static_cast<uint32_t>(std::clamp(start - timeStamp.sampleTime, 0.0, double(frames)));
            state = Playing;
        }
        if (state == Playing) {
            int expected = Armed;
            if (!mState.compare_exchange_strong(expected, Playing))
                state = expected; // a reset got in first
        }
    }
    for (uint32_t c = 0; c < data.numberBuffers; ++c)
        std::memset(data.buffers[c].data, 0, frames * sizeof(float));
    if (state != Playing || data.numberBuffers == 0) {
        if (actionFlags)
            *actionFlags |= kAudioRenderOutputIsSilence; // the mixer and compressor skip it
        mRenderActive.store(false);
        return 0;
    }
    float* out[2] = {data.buffers[0].samples() + offset,
                     (data.numberBuffers > 1 ? data.buffers[1].samples() : data.buffers[0].samples()) +
                         offset};
    mFifo.read(out, frames - offset); // an underrun leaves silence
    mPlayedFrames.fetch_add(frames - offset, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (mReaderWantsRoom.load(std::memory_order_relaxed) &&
        mFifo.capacity() - mFifo.readableFrames() >= mRefillFrames.load(std::memory_order_relaxed) &&
        mReaderWantsRoom.exchange(false, std::memory_order_relaxed))
        wakeReader();
    if (mEndOfData.load(std::memory_order_acquire) && mFifo.readableFrames() == 0)
        fireCompletion(0);
    mRenderActive.store(false);
    return 0;
}

} // namespace platform
