/*
 * Turns interleaved float audio, pulled from a callback, into AAC-LC packets padded towards a
 * constant bit rate. The create function builds the whole chain of resampler, FIFO and encoder, or
 * returns nothing. Each encodePacket call pulls slices as needed, has convertIntoFifo resample
 * them into the FIFO, cuts encoder-sized frames from it and hands back at most one packet. Then
 * padToConstantRate may lengthen the packet by rewriting its tail. Resampler, FIFO, encoder and
 * byte credit keep state between calls, so one object serves one continuous stream.
 */
#include "AACPacketEncoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstring>

namespace {

// Input is taken in slices of this many frames so the conversion buffer stays small.
constexpr std::uint32_t kInputSliceFrames = 2048;

// The largest AAC frame a decoder takes: 6144 bits a channel.
constexpr int kMaxPacketBytes = 6144 / 8 * AACPacketEncoder::kChannelCount;
// How far ahead of the constant rate loud packets may run before quiet ones are padded again: the
// decoder's bit reservoir.
constexpr double kReservoirBytes = kMaxPacketBytes;

// Syntax elements of a raw data block.
constexpr unsigned kElementFill = 6;
constexpr unsigned kElementEnd = 7;

// Writes bit fields with the highest bit first, at a bit position counted from the top of data[0].
// It only sets ones and never clears a bit, so the bytes it covers must be zeroed beforehand.
class BitWriter {
public:
    BitWriter(std::uint8_t* data, int bit) : mData(data), mBit(bit) {}
    void put(unsigned value, int count) {
        for (int i = count - 1; i >= 0; --i, ++mBit)
            if ((value >> i) & 1u)
                mData[mBit >> 3] |= std::uint8_t(0x80u >> (mBit & 7));
    }

private:
    std::uint8_t* mData;
    int mBit;
};

bool bitAt(const std::uint8_t* data, int bit) {
    return (data[bit >> 3] >> (7 - (bit & 7))) & 1u;
}

// The block ends with the 3 bits of its END element and zeros up to the byte: the last bit set closes it.
int endElementBit(const std::uint8_t* data, int size) {
    for (int byte = size - 1; byte >= 0; --byte) {
        if (!data[byte])
            continue;
        int lowest = 0;
        while (!((data[byte] >> lowest) & 1u))
            ++lowest;
        // With a last byte of 0xE0, lowest is 5, the last set bit is bit 2 from the top, and END
        // starts two bits earlier, at bit 0 of that byte.
        const int start = byte * 8 + (7 - lowest) - 2;
        // END is three ones in a row; if the two bits before the last one are not set, the tail is
        // not recognised and fillBlock leaves the packet untouched.
        if (start < 0 || !bitAt(data, start) || !bitAt(data, start + 1))
            return -1;
        return start;
    }
    return -1;
}

// Rewrites the block's end as fill elements and END so that the block takes exactly target bytes.
bool fillBlock(std::uint8_t* data, int size, int target) {
    const int end = endElementBit(data, size);
    if (end < 0 || target <= size)
        return false;
    // Keeps the bits ahead of END in its byte and zeroes the rest up to target, as BitWriter
    // requires. The buffer must therefore hold target bytes, not just size.
    data[end >> 3] &= std::uint8_t(~(0xFFu >> (end & 7)));
    std::memset(data + (end >> 3) + 1, 0, std::size_t(target - (end >> 3) - 1));
    BitWriter writer(data, end);
    // For size 10 with END at bit 77 and target 12, room is 96 - 77 - 3 = 16: one fill element
    // with one payload byte takes 15 bits, END takes 3, and one zero bit is left.
    int room = target * 8 - end - 3; // bits for fill elements; what is left under 8 aligns the end
    while (room >= 7) {
        int count; // payload bytes: an EXT_FILL nibble pair, then fill bytes
        if (room >= 15 + 8 * 15) {
            // A count field of 15 announces a further length byte, and the payload is then 15 plus
            // that byte minus 1: 15 bytes are stored as 1, and the maximum of 269 as 255.
            count = std::min(15 + 255 - 1, (room - 15) / 8);
            writer.put(kElementFill, 3);
            writer.put(15, 4);
            writer.put(unsigned(count - 14), 8);
            room -= 15 + 8 * count;
        } else {
            // With 7 to 14 bits left the count is 0, and an empty element still uses up 7 of them.
            count = std::min(14, (room - 7) / 8);
            writer.put(kElementFill, 3);
            writer.put(unsigned(count), 4);
            room -= 7 + 8 * count;
        }
        if (count > 0) {
            writer.put(0, 8); // EXT_FILL and its nibble
            for (int i = 1; i < count; ++i)
                writer.put(0xA5, 8);
        }
    }
    writer.put(kElementEnd, 3);
    return true;
}

} // namespace

std::unique_ptr<AACPacketEncoder> AACPacketEncoder::create(double sourceSampleRate, int sourceChannelCount,
                                                           std::uint64_t bitRate, int* statusOut) {
    // Every early return drops the encoder pointer, whose destructor releases what was built up to
    // then.
    auto fail = [statusOut](int status) {
        if (statusOut)
            *statusOut = status;
        return std::unique_ptr<AACPacketEncoder>();
    };
    if (sourceSampleRate < 1000 || sourceSampleRate > 1000000 || sourceChannelCount < 1 ||
        sourceChannelCount > 2)
        return fail(AVERROR(EINVAL));

    const AVCodec* codec = avcodec_find_encoder_by_name("aac");
    if (!codec)
        return fail(AVERROR_ENCODER_NOT_FOUND);

    std::unique_ptr<AACPacketEncoder> encoder(new AACPacketEncoder);
    encoder->mSourceChannelCount = sourceChannelCount;
    encoder->mCodec = avcodec_alloc_context3(codec);
    if (!encoder->mCodec)
        return fail(AVERROR(ENOMEM));
    AVCodecContext* context = encoder->mCodec;
    context->sample_fmt = AV_SAMPLE_FMT_FLTP;
    context->sample_rate = kSampleRate;
    av_channel_layout_default(&context->ch_layout, kChannelCount);
    context->bit_rate = static_cast<std::int64_t>(bitRate);
    context->profile = FF_PROFILE_AAC_LOW;
    context->time_base = AVRational{1, kSampleRate};
    if (int status = avcodec_open2(context, codec, nullptr); status < 0)
        return fail(status);
    // The encoder sets frame_size when it is opened, so this cannot move up. The result is usually
    // fractional: 128000 bit/s with 1024-frame packets at 48000 Hz would give 341.33 bytes.
    encoder->mBytesPerPacket = double(bitRate) * context->frame_size / kSampleRate / 8.0;

    AVChannelLayout sourceLayout;
    av_channel_layout_default(&sourceLayout, sourceChannelCount);
    int status =
        swr_alloc_set_opts2(&encoder->mResampler, &context->ch_layout, AV_SAMPLE_FMT_FLTP, kSampleRate,
                            &sourceLayout, AV_SAMPLE_FMT_FLT, static_cast<int>(sourceSampleRate), 0, nullptr);
    av_channel_layout_uninit(&sourceLayout);
    if (status < 0)
        return fail(status);
    if (sourceChannelCount == 1) {
        // A mono mix goes to both sides at full level, not at the -3 dB of a centre channel.
        const double matrix[2] = {1.0, 1.0};
        // A custom matrix only takes effect if it is set before swr_init.
        swr_set_matrix(encoder->mResampler, matrix, 1);
    }
    if (status = swr_init(encoder->mResampler); status < 0)
        return fail(status);

    encoder->mFifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, kChannelCount, 4 * context->frame_size);
    encoder->mFrame = av_frame_alloc();
    encoder->mPacket = av_packet_alloc();
    if (!encoder->mFifo || !encoder->mFrame || !encoder->mPacket)
        return fail(AVERROR(ENOMEM));
    AVFrame* frame = encoder->mFrame;
    frame->nb_samples = context->frame_size;
    frame->format = context->sample_fmt;
    frame->sample_rate = kSampleRate;
    av_channel_layout_copy(&frame->ch_layout, &context->ch_layout);
    if (status = av_frame_get_buffer(frame, 0); status < 0)
        return fail(status);

    // Sized for one full input slice after resampling, with some headroom; convertIntoFifo never
    // asks the resampler for more than this.
    encoder->mConvertedCapacity = swr_get_out_samples(encoder->mResampler, kInputSliceFrames) + 64;
    for (float*& plane : encoder->mConverted) {
        plane = static_cast<float*>(av_malloc(sizeof(float) * encoder->mConvertedCapacity));
        if (!plane)
            return fail(AVERROR(ENOMEM));
    }
    if (statusOut)
        *statusOut = 0;
    return encoder;
}

AACPacketEncoder::~AACPacketEncoder() {
    for (float* plane : mConverted)
        av_free(plane);
    av_packet_free(&mPacket);
    av_frame_free(&mFrame);
    if (mFifo)
        av_audio_fifo_free(mFifo);
    swr_free(&mResampler);
    avcodec_free_context(&mCodec);
}

// Resamples one slice and appends it to the FIFO, returning 0 or a negative error. Output that
// does not fit the conversion buffer stays inside the resampler and comes out on a later call.
// Zero converted frames is no error, as the resampler may hold back its first input.
int AACPacketEncoder::convertIntoFifo(const float* frames, std::uint32_t frameCount) {
    const auto* input = reinterpret_cast<const std::uint8_t*>(frames);
    const int outputCapacity = std::min(mConvertedCapacity, swr_get_out_samples(mResampler, int(frameCount)));
    int converted = swr_convert(mResampler, reinterpret_cast<std::uint8_t**>(mConverted), outputCapacity,
                                &input, int(frameCount));
    if (converted < 0)
        return converted;
    if (converted > 0 &&
        av_audio_fifo_write(mFifo, reinterpret_cast<void**>(mConverted), converted) < converted)
        return AVERROR(ENOMEM);
    return 0;
}

// Returns the packet size, 0 when the provider has no more input for now, or a negative FFmpeg
// error. After a 0, frames already in the FIFO stay there and the next call carries on from them.
int AACPacketEncoder::encodePacket(const InputProvider& input, std::uint8_t* destination,
                                   std::size_t capacity) {
    const int frameSize = mCodec->frame_size;
    for (;;) {
        // Asks for a finished packet before feeding more, because the encoder may need several
        // frames before its first packet; EAGAIN means it wants input.
        int status = avcodec_receive_packet(mCodec, mPacket);
        if (status == 0) {
            int size = mPacket->size;
            const bool fits = std::size_t(size) <= capacity;
            if (fits) {
                std::memcpy(destination, mPacket->data, size);
                size = padToConstantRate(destination, size, capacity);
            }
            av_packet_unref(mPacket);
            return fits ? size : AVERROR(ENOSPC);
        }
        if (status != AVERROR(EAGAIN))
            return status;

        while (av_audio_fifo_size(mFifo) < frameSize) {
            const float* frames = nullptr;
            const std::uint32_t count = input(&frames, kInputSliceFrames);
            if (count == 0)
                return 0;
            if (status = convertIntoFifo(frames, count); status < 0)
                return status;
        }
        // The encoder may still hold a reference to the buffers of the previous frame, so they
        // must not be overwritten in place.
        if (status = av_frame_make_writable(mFrame); status < 0)
            return status;
        if (av_audio_fifo_read(mFifo, reinterpret_cast<void**>(mFrame->data), frameSize) < frameSize)
            return AVERROR_BUG;
        // Timestamps count samples, matching the time base of one over the sample rate.
        mFrame->pts = mNextPts;
        mNextPts += frameSize;
        if (status = avcodec_send_frame(mCodec, mFrame); status < 0)
            return status;
    }
}

// Each packet earns mBytesPerPacket of credit and spends its final size. At 341.33 a packet and
// from a credit of 0, a 500-byte packet passes unchanged and leaves -158.67; a following 100-byte
// packet sees 182.67, is padded to 182 and leaves 0.67.
int AACPacketEncoder::padToConstantRate(std::uint8_t* packet, int size, std::size_t capacity) {
    mPaddingCredit += mBytesPerPacket;
    const int limit = int(std::min<std::size_t>(capacity, kMaxPacketBytes));
    const int target = std::min(limit, int(mPaddingCredit));
    // If fillBlock declines, the packet keeps its encoded size, and that size is what gets
    // charged.
    if (target > size && fillBlock(packet, size, target))
        size = target;
    // Loud packets above the rate are made up by quiet ones only within the reservoir, and a shortfall
    // that padding could not cover is not carried on into a burst.
    mPaddingCredit = std::clamp(mPaddingCredit - size, -kReservoirBytes, mBytesPerPacket);
    return size;
}

// Drops only the resampled frames waiting in the FIFO; resampler and encoder state, the timestamp
// and the padding credit carry on.
void AACPacketEncoder::discardBufferedInput() {
    av_audio_fifo_reset(mFifo);
}
