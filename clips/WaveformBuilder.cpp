#include "clips/WaveformBuilder.h"

#include <algorithm>
#include <cmath>

WaveformBuilder::WaveformBuilder(double assetDurationInSeconds) : mDurationInSeconds(assetDurationInSeconds) {
    const double points = std::trunc(100.0 * assetDurationInSeconds);
    mExpectedPoints = points > 0 && std::isfinite(points) ? static_cast<uint64_t>(points) : 0;
}

bool WaveformBuilder::prepare(int channels, double sampleRate) {
    if (channels != mChannels || sampleRate != mSampleRate) {
        flush();
        mChannels = channels;
        mSampleRate = sampleRate;
    }
    // A buffer without channels or below 100 Hz has no point span (a step of 0 would never advance).
    return channels > 0 && sampleRate >= 100;
}

void WaveformBuilder::appendInterleaved(const float* samples, int64_t frames, int channels,
                                        double sampleRate) {
    if (frames <= 0 || !prepare(channels, sampleRate))
        return;
    const auto c = static_cast<size_t>(channels);
    const size_t chunkValues = static_cast<size_t>(kChunkFrames) * c;
    size_t offset = 0;
    const size_t total = static_cast<size_t>(frames) * c;
    while (offset < total) {
        if (mChunk.empty() && total - offset >= chunkValues) {
            // Whole chunks straight from the caller's buffer.
            const float* chunk = samples + offset;
            processChunk(kChunkFrames, [chunk](uint64_t from, uint64_t to) {
                float peak = 0.0f;
                for (uint64_t i = from; i < to; ++i)
                    peak = std::max(peak, chunk[i]);
                return peak;
            });
            offset += chunkValues;
            continue;
        }
        const size_t take = std::min(total - offset, chunkValues - mChunk.size());
        mChunk.insert(mChunk.end(), samples + offset, samples + offset + take);
        offset += take;
        if (mChunk.size() == chunkValues)
            flush();
    }
}

void WaveformBuilder::appendPlanar(const float* const* channels, int64_t frames, int channelCount,
                                   double sampleRate) {
    if (frames <= 0 || channelCount <= 0)
        return;
    if (mChunk.empty() && frames % kChunkFrames == 0) {
        if (!prepare(channelCount, sampleRate))
            return;
        // Whole chunks are read where they lie: only the values a point looks at are touched, in the order
        // of the interleaved stream.
        const auto c = static_cast<uint64_t>(channelCount);
        for (int64_t first = 0; first < frames; first += kChunkFrames) {
            processChunk(kChunkFrames, [&](uint64_t from, uint64_t to) {
                uint64_t frame = from / c, channel = from % c;
                float peak = 0.0f;
                for (uint64_t i = from; i < to; ++i) {
                    peak = std::max(peak, channels[channel][first + static_cast<int64_t>(frame)]);
                    if (++channel == c) {
                        channel = 0;
                        ++frame;
                    }
                }
                return peak;
            });
        }
        return;
    }
    mInterleaved.resize(static_cast<size_t>(frames) * static_cast<size_t>(channelCount));
    float* out = mInterleaved.data();
    for (int64_t f = 0; f < frames; ++f)
        for (int c = 0; c < channelCount; ++c)
            *out++ = channels[c][f];
    appendInterleaved(mInterleaved.data(), frames, channelCount, sampleRate);
}

void WaveformBuilder::flush() {
    if (mChunk.empty())
        return;
    const float* chunk = mChunk.data();
    processChunk(static_cast<int64_t>(mChunk.size()) / mChannels, [chunk](uint64_t from, uint64_t to) {
        float peak = 0.0f;
        for (uint64_t i = from; i < to; ++i)
            peak = std::max(peak, chunk[i]);
        return peak;
    });
    mChunk.clear();
}

template <typename PeakOf>
void WaveformBuilder::processChunk(int64_t frames, PeakOf&& peakOf) {
    const auto channels = static_cast<uint64_t>(mChannels);
    const uint64_t bufferStart = mDelivered;
    mDelivered += static_cast<uint64_t>(frames) * channels;
    const auto samplesPerPoint = static_cast<uint64_t>(mSampleRate / 100.0);
    const uint64_t step = samplesPerPoint * channels;
    while (mPosition < mDelivered) {
        // The peak of spp values (not frames), signed, cut at the end of this buffer.
        const uint64_t end = std::min(mPosition + samplesPerPoint, mDelivered);
        const float peak = peakOf(mPosition - bufferStart, end - bufferStart);
        if (mProduced < mExpectedPoints)
            mPoints.push_back(peak);
        mSum += peak;
        ++mProduced;
        mPosition += step;
    }
}

WaveformDataPtr WaveformBuilder::finish(double* assetDurationInSeconds) {
    flush();
    uint64_t count = mExpectedPoints;
    double duration = mDurationInSeconds;
    if (mProduced >= 1 && mProduced - 1 < mExpectedPoints) {
        count = mProduced - 1;
        duration = static_cast<double>(count) / 100.0;
        if (assetDurationInSeconds)
            *assetDurationInSeconds = duration;
    }
    auto waveform = std::make_shared<WaveformData>(count, duration);
    for (uint64_t i = 0; i < count && i < mPoints.size(); ++i)
        waveform->setPointValue(mPoints[i], i);
    // What the level is taken over, kept so that a reader can tell it from the points.
    waveform->setProducedPointsCount(mProduced);
    // With two points or fewer the stored formula divides by zero or by nearly 2^64: such a waveform has
    // no meaningful level. A short or loud file's level can come out at 1 or more, which a clip takes for
    // "not analysed": it is kept just below.
    waveform->setAverageAudioLevel(mProduced > 2 ? std::min(mSum / static_cast<double>(mProduced - 2),
                                                            WaveformData::HighestAverageAudioLevel)
                                                 : 0.0);
    return waveform;
}
