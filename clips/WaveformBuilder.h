// Builds a file's waveform from its decoded samples, given in buffers of any size. The samples are
// re-cut into fixed 4096-frame buffers first, so the points do not depend on the decoder's frame size.
// One builder per file, used by one thread (an analysis worker).
#pragma once

#include "clips/WaveformData.h"

#include <cstdint>
#include <vector>

class WaveformBuilder {
public:
    static constexpr int64_t kChunkFrames = 4096;

    // The asset's duration fixes the number of points: 100 a second, truncated.
    explicit WaveformBuilder(double assetDurationInSeconds);

    void appendInterleaved(const float* samples, int64_t frames, int channels, double sampleRate);
    void appendPlanar(const float* const* channels, int64_t frames, int channelCount, double sampleRate);
    // The waveform. When fewer points came than the duration asked for, the count and duration shrink
    // to what came, and so does *assetDurationInSeconds (when given).
    WaveformDataPtr finish(double* assetDurationInSeconds = nullptr);

private:
    // Takes the buffer's format; false when its buffers have no point span and are skipped.
    bool prepare(int channels, double sampleRate);
    void flush();
    // Cuts one chunk into points; peakOf(from, to) is the largest of 0 and the chunk's values at those
    // interleaved offsets.
    template <typename PeakOf>
    void processChunk(int64_t frames, PeakOf&& peakOf);

    uint64_t mExpectedPoints = 0;
    double mDurationInSeconds = 0;
    std::vector<float> mPoints;
    std::vector<float> mChunk;       // interleaved, up to kChunkFrames frames
    std::vector<float> mInterleaved; // planar input, interleaved
    int mChannels = 0;
    double mSampleRate = 0;
    uint64_t mPosition = 0;  // P: index of the next point's first value in the whole interleaved stream
    uint64_t mDelivered = 0; // T: values delivered so far
    uint64_t mProduced = 0;  // k
    double mSum = 1.0;       // S
};
