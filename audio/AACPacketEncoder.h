// Turns interleaved float samples of any rate and one or two channels into AAC LC packets (44100 Hz, stereo,
// raw: no ADTS) with FFmpeg's native encoder, resampling through libswresample. The encoder only keeps an
// average rate (silence takes a few bytes a packet), so packets are padded with fill elements to the
// configured constant rate: servers pace their listeners by it. Used by one thread at a time (the
// streamer's encoder thread).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct AVAudioFifo;
struct SwrContext;

class AACPacketEncoder {
public:
    static constexpr int kSampleRate = 44100;
    static constexpr int kChannelCount = 2;

    // Gives up to maxFrames interleaved frames by pointing *frames at them; returns the count, 0 when none
    // now.
    using InputProvider = std::function<std::uint32_t(const float** frames, std::uint32_t maxFrames)>;

    // Null, with FFmpeg's error code in *status, when the encoder or the resampler cannot be made.
    static std::unique_ptr<AACPacketEncoder> create(double sourceSampleRate, int sourceChannelCount,
                                                    std::uint64_t bitRate, int* status = nullptr);
    ~AACPacketEncoder();
    AACPacketEncoder(const AACPacketEncoder&) = delete;
    AACPacketEncoder& operator=(const AACPacketEncoder&) = delete;

    // Encodes until one packet is ready and copies it into destination. Returns its size, 0 when the input
    // ran out first (what was taken stays buffered for the next call), or a negative FFmpeg error.
    int encodePacket(const InputProvider& input, std::uint8_t* destination, std::size_t capacity);
    // Forgets buffered input, e.g. after a reconnection.
    void discardBufferedInput();

private:
    AACPacketEncoder() = default;
    int convertIntoFifo(const float* frames, std::uint32_t frameCount);
    // Pads a packet with fill elements up to the constant rate; returns its new size.
    int padToConstantRate(std::uint8_t* packet, int size, std::size_t capacity);

    int mSourceChannelCount = 2;
    AVCodecContext* mCodec = nullptr;
    SwrContext* mResampler = nullptr;
    AVAudioFifo* mFifo = nullptr;
    AVFrame* mFrame = nullptr;
    AVPacket* mPacket = nullptr;
    float* mConverted[kChannelCount] = {nullptr, nullptr};
    int mConvertedCapacity = 0;
    std::int64_t mNextPts = 0;
    // Bytes a packet carries at the configured rate, and what the packets sent so far are short of it.
    double mBytesPerPacket = 0.0;
    double mPaddingCredit = 0.0;
};
