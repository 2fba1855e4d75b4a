// Plays one region of one scheduled file. A reader thread decodes (and resamples to the output rate) into a
// lock-free FIFO; the render thread only copies out of it and plays silence on an underrun. The reader sleeps
// while it has no region to read and while the FIFO is more than half full; the render thread wakes it,
// without a lock, when it has drained the FIFO to half. Scheduling,
// priming, start time and reset on the main thread; the completion procedure runs on the render thread when
// the region has been played out, or on the resetting thread when a reset ends the region early.
#pragma once

#include "AudioFile.h"
#include "AudioUnit.h"
#include "FrameFifo.h"

#include <semaphore.h>

#include <memory>
#include <mutex>
#include <thread>

struct soxr;

namespace platform {

struct ScheduledAudioFileRegion;
using ScheduledAudioFileRegionCompletionProc = void (*)(void* userData, ScheduledAudioFileRegion* region,
                                                        int result);

struct ScheduledAudioFileRegion {
    AudioTimeStamp timeStamp; // where in the player's timeline the region begins; only 0 is used
    ScheduledAudioFileRegionCompletionProc completionProc = nullptr;
    void* completionProcUserData = nullptr;
    uint32_t loopCount = 0;
    int64_t startFrame = 0;             // in file frames
    uint32_t framesToPlay = 0xFFFFFFFF; // file frames; all to the end by default
};

class FilePlayerUnit : public AudioUnit {
public:
    static constexpr uint32_t kFifoFrames = 1u << 16;

    FilePlayerUnit();
    ~FilePlayerUnit() override;

    // The unit decodes from the file on its reader thread; the caller may still read the file's format and
    // metadata, but must not read frames from it while it is scheduled.
    int setScheduledFile(std::shared_ptr<AudioFile> file);
    int scheduleRegion(const ScheduledAudioFileRegion& region);
    // Decodes ahead synchronously; 0 frames means the default amount.
    int prime(uint32_t frames);
    // Sample time -1 starts on the next render cycle; a sample time >= 0 starts at that render time.
    int setScheduleStartTimeStamp(const AudioTimeStamp& timeStamp);
    int getScheduleStartTimeStamp(AudioTimeStamp& timeStamp) const;
    // Frames rendered since the start (at the output rate); it keeps advancing after the data has run out.
    int getCurrentPlayTime(AudioTimeStamp& timeStamp) const;
    int reset() override;

    // Offline rendering (a hand-pumped device runs faster than real time): true when the next frames are
    // decoded, or when nothing more will come.
    bool hasDecodedAhead(uint32_t frames) const;

protected:
    int doInitialize() override;
    void doUninitialize() override;
    int renderBus(uint32_t* actionFlags, const AudioTimeStamp& timeStamp, uint32_t outputBus, uint32_t frames,
                  AudioBufferList& data) override;

private:
    enum State : int { Idle = 0, Scheduled = 1, Armed = 2, Playing = 3 };

    void readerLoop();
    bool decodeChunk(); // with mDecodeMutex held; false when nothing more can be decoded
    uint32_t chunkOutputFrames() const;
    void wakeReader();
    void quiesce();      // main thread: stop the render side and the reader, empty the FIFO
    void finishRegion(); // with mDecodeMutex held
    void fireCompletion(int result);
    void destroyResampler();

    std::shared_ptr<AudioFile> mFile;
    ScheduledAudioFileRegion mRegion;
    FrameFifo mFifo;

    std::thread mReader;
    std::mutex mDecodeMutex;
    sem_t mReaderWake; // posted for a new region, for quitting, and by the render thread for a refill
    std::atomic<bool> mReaderWantsRoom{false};
    std::atomic<uint32_t> mRefillFrames{kFifoFrames / 2}; // room at which a sleeping reader is woken
    bool mQuit = false;
    bool mJobActive = false;
    int64_t mFramesLeftInRegion = 0;
    soxr* mResampler = nullptr;
    double mResampleRatio = 1.0;
    std::vector<std::vector<float>> mDecodeBuffers;
    std::vector<std::vector<float>> mStereoBuffers;
    std::vector<std::vector<float>> mResampledBuffers;

    std::atomic<int> mState{Idle};
    std::atomic<bool> mRenderActive{false};
    std::atomic<bool> mEndOfData{false};
    std::atomic<bool> mCompletionPending{false};
    std::atomic<double> mStartSampleTime{0.0};
    std::atomic<uint32_t> mStartFlags{0};
    std::atomic<int64_t> mPlayedFrames{0};
};

} // namespace platform
