// A fixed-size block of interleaved float samples on its way from the render thread to the AAC encoder.
// One thread at a time owns a packet: the render thread fills it, the encoder thread reads it.
#pragma once

#include <cstdint>
#include <memory>

class RawPacket {
public:
    explicit RawPacket(std::uint64_t size);
    RawPacket(const RawPacket&) = delete;
    RawPacket& operator=(const RawPacket&) = delete;

    const std::uint8_t* buffer() const { return mBuffer.get(); }
    std::uint64_t size() const { return mSize; }

    std::uint64_t writePosition() const { return mWritePosition; }
    void setWritePosition(std::uint64_t position) { mWritePosition = position; }
    void resetWritePosition() { mWritePosition = 0; }
    std::uint64_t readPosition() const { return mReadPosition; }
    void setReadPosition(std::uint64_t position) { mReadPosition = position; }
    void resetReadPosition() { mReadPosition = 0; }

    std::uint64_t bytesAvailableForWriting() const;
    std::uint64_t bytesAvailableForReading() const;

    // Copies as much as fits at the write position; returns the count copied.
    std::uint64_t writeBytes(const void* bytes, std::uint64_t sizeInBytes);
    // Points *bytes into the buffer at the read position (no copy) and advances past what it returns.
    std::uint64_t readBytes(const std::uint8_t** bytes, std::uint64_t sizeInBytes);

    // Which connection the samples were pushed for; samples of an earlier connection are dropped.
    std::uint32_t generation() const { return mGeneration; }
    void setGeneration(std::uint32_t generation) { mGeneration = generation; }
    // The rate and channel count of its samples: a packet holds samples of one format only.
    double sampleRate() const { return mSampleRate; }
    std::uint32_t channelsPerFrame() const { return mChannelsPerFrame; }
    void setFormat(double sampleRate, std::uint32_t channelsPerFrame) {
        mSampleRate = sampleRate;
        mChannelsPerFrame = channelsPerFrame;
    }

private:
    std::unique_ptr<std::uint8_t[]> mBuffer;
    std::uint64_t mSize;
    std::uint64_t mWritePosition = 0;
    std::uint64_t mReadPosition = 0;
    std::uint32_t mGeneration = 0;
    double mSampleRate = 0.0;
    std::uint32_t mChannelsPerFrame = 0;
};
