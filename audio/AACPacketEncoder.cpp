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

} // namespace

std::unique_ptr<AACPacketEncoder> AACPacketEncoder::create(double sourceSampleRate, int sourceChannelCount,
                                                           std::uint64_t bitRate, int* statusOut) {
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

int AACPacketEncoder::encodePacket(const InputProvider& input, std::uint8_t* destination,
                                   std::size_t capacity) {
    const int frameSize = mCodec->frame_size;
    for (;;) {
        int status = avcodec_receive_packet(mCodec, mPacket);
        if (status == 0) {
            const int size = mPacket->size;
            const bool fits = std::size_t(size) <= capacity;
            if (fits)
                std::memcpy(destination, mPacket->data, size);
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
        if (status = av_frame_make_writable(mFrame); status < 0)
            return status;
        if (av_audio_fifo_read(mFifo, reinterpret_cast<void**>(mFrame->data), frameSize) < frameSize)
            return AVERROR_BUG;
        mFrame->pts = mNextPts;
        mNextPts += frameSize;
        if (status = avcodec_send_frame(mCodec, mFrame); status < 0)
            return status;
    }
}

void AACPacketEncoder::discardBufferedInput() {
    av_audio_fifo_reset(mFifo);
}
