#include "AudioFile.h"

#include "AudioTypes.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/intreadwrite.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace platform {

struct AudioFile::Impl {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* swr = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int streamIndex = -1;
    AVRational timeBase{1, 1};
    int64_t startPts = 0;
    std::vector<std::vector<float>> converted;

    ~Impl() {
        av_frame_free(&frame);
        av_packet_free(&packet);
        swr_free(&swr);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }
};

namespace {

const struct {
    const char* ffmpegKey;
    const char* infoKey;
} kInfoKeys[] = {
    {"title", "title"},         {"artist", "artist"},
    {"album", "album"},         {"date", "year"},
    {"genre", "genre"},         {"comment", "comments"},
    {"track", "track number"},  {"composer", "composer"},
    {"copyright", "copyright"}, {"encoder", "encoding application"},
    {"lyrics", "lyricist"},     {"album_artist", "album artist"},
};

void readMetadata(AVDictionary* dict, QVariantMap& info) {
    for (const auto& key : kInfoKeys) {
        if (info.contains(key.infoKey))
            continue;
        if (AVDictionaryEntry* e = av_dict_get(dict, key.ffmpegKey, nullptr, 0))
            info.insert(key.infoKey, QString::fromUtf8(e->value));
    }
}

} // namespace

AudioFile::~AudioFile() = default;

double AudioFile::durationInSeconds() const {
    return mFormat.sampleRate > 0 ? static_cast<double>(mFrameCount) / mFormat.sampleRate : 0.0;
}

int AudioFile::open(const QString& path, std::unique_ptr<AudioFile>& file) {
    file.reset();
    if (!QFileInfo(path).isFile())
        return kAudioFileNotFoundError;
    std::unique_ptr<AudioFile> f(new AudioFile());
    const int status = f->openInternal(path);
    if (status == 0)
        file = std::move(f);
    return status;
}

bool AudioFile::readsOtherSources(const QString& path) {
    static const char* const kRefused[] = {"hls", "applehttp", "concat", "dash",
                                           "imf", "sdp",       "rtsp",   "webm_dash_manifest"};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QByteArray head = file.read(1 << 16);
    const int size = static_cast<int>(head.size());
    head.append(QByteArray(AVPROBE_PADDING_SIZE, '\0'));
    const QByteArray name = QFile::encodeName(path);
    AVProbeData probe{};
    probe.filename = name.constData();
    probe.buf = reinterpret_cast<unsigned char*>(head.data());
    probe.buf_size = size;
    int score = 0;
    const AVInputFormat* format = av_probe_input_format3(&probe, 1, &score);
    if (!format || !format->name)
        return false;
    const QList<QByteArray> names = QByteArray(format->name).split(',');
    return std::any_of(std::begin(kRefused), std::end(kRefused),
                       [&](const char* refused) { return names.contains(refused); });
}

int AudioFile::openInternal(const QString& path) {
    mPath = path;
    if (readsOtherSources(path))
        return kAudioFileUnsupportedFormatError;
    mImpl = std::make_unique<Impl>();
    Impl& d = *mImpl;
    // "file:" keeps a name with a colon from being taken for a protocol; the whitelist keeps nested
    // references from reaching anything else.
    const QByteArray encoded = "file:" + path.toUtf8();
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    const int opened = avformat_open_input(&d.format, encoded.constData(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0)
        return kAudioInvalidFileError;
    if (avformat_find_stream_info(d.format, nullptr) < 0)
        return kAudioInvalidFileError;
    const AVCodec* decoder = nullptr;
    d.streamIndex = av_find_best_stream(d.format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (d.streamIndex < 0 || !decoder)
        return kAudioFileUnsupportedFormatError;
    AVStream* stream = d.format->streams[d.streamIndex];
    d.codec = avcodec_alloc_context3(decoder);
    if (!d.codec || avcodec_parameters_to_context(d.codec, stream->codecpar) < 0)
        return kAudioFileUnsupportedFormatError;
    d.codec->pkt_timebase = stream->time_base;
    if (avcodec_open2(d.codec, decoder, nullptr) < 0)
        return kAudioFileUnsupportedFormatError;
    d.packet = av_packet_alloc();
    d.frame = av_frame_alloc();
    d.timeBase = stream->time_base;
    d.startPts = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;

    const AVCodecParameters* par = stream->codecpar;
    mFormat.sampleRate = par->sample_rate;
    mFormat.channelsPerFrame = static_cast<uint32_t>(par->ch_layout.nb_channels);
    mFormat.formatName = QString::fromUtf8(decoder->name);
    const bool pcm = QString::fromUtf8(decoder->name).startsWith("pcm_");
    mFormat.framesPerPacket = pcm ? 1 : static_cast<uint32_t>(std::max(par->frame_size, 0));
    mFormat.bitsPerChannel = pcm ? static_cast<uint32_t>(av_get_bits_per_sample(par->codec_id)) : 0;
    if (mFormat.sampleRate <= 0 || mFormat.channelsPerFrame == 0)
        return kAudioFileUnsupportedFormatError;

    // Length: the stream's own duration where the container states it exactly. MP3 streams, and streams
    // whose length is only estimated from the bit rate, are counted packet by packet, less the encoder's
    // delay and padding that the decoder drops.
    const bool estimated = d.format->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE;
    if (par->codec_id != AV_CODEC_ID_MP3 && !estimated && stream->duration != AV_NOPTS_VALUE &&
        stream->duration > 0) {
        mFrameCount = av_rescale_q(stream->duration, stream->time_base, AVRational{1, par->sample_rate});
    } else {
        int64_t total = 0;
        int64_t skipped = 0;
        while (av_read_frame(d.format, d.packet) >= 0) {
            if (d.packet->stream_index == d.streamIndex) {
                total += d.packet->duration;
                size_t size = 0;
                if (const uint8_t* skip = av_packet_get_side_data(d.packet, AV_PKT_DATA_SKIP_SAMPLES, &size);
                    skip && size >= 8)
                    skipped += static_cast<int64_t>(AV_RL32(skip)) + static_cast<int64_t>(AV_RL32(skip + 4));
            }
            av_packet_unref(d.packet);
        }
        mFrameCount = std::max<int64_t>(
            0, av_rescale_q(total, stream->time_base, AVRational{1, par->sample_rate}) - skipped);
        if (mFrameCount == 0 && d.format->duration != AV_NOPTS_VALUE && d.format->duration > 0)
            mFrameCount = av_rescale_q(d.format->duration, AVRational{1, AV_TIME_BASE},
                                       AVRational{1, par->sample_rate});
        av_seek_frame(d.format, d.streamIndex, d.startPts, AVSEEK_FLAG_BACKWARD);
        avcodec_flush_buffers(d.codec);
    }
    if (pcm) {
        mPacketCount = mFrameCount;
    } else if (mFormat.framesPerPacket > 0) {
        mPacketCount = (mFrameCount + mFormat.framesPerPacket - 1) / mFormat.framesPerPacket;
    } else {
        mPacketCount = stream->nb_frames;
    }

    readMetadata(stream->metadata, mInfo);
    readMetadata(d.format->metadata, mInfo);
    if (mInfo.contains("year")) {
        // Dates come as "2009" or "2009-05-01": the year is the first four digits.
        const QString year = mInfo.value("year").toString();
        if (year.size() > 4 && year.left(4).toInt() > 0)
            mInfo.insert("year", year.left(4));
    }
    mInfo.insert("approximate duration in seconds", QString::number(durationInSeconds(), 'f', 3));
    for (unsigned i = 0; i < d.format->nb_streams; ++i) {
        AVStream* s = d.format->streams[i];
        if ((s->disposition & AV_DISPOSITION_ATTACHED_PIC) && s->attached_pic.size > 0) {
            mArtwork = QByteArray(reinterpret_cast<const char*>(s->attached_pic.data), s->attached_pic.size);
            break;
        }
        s->discard = AVDISCARD_ALL;
    }
    stream->discard = AVDISCARD_DEFAULT;
    for (unsigned i = 0; i < d.format->nb_streams; ++i)
        if (static_cast<int>(i) != d.streamIndex)
            d.format->streams[i]->discard = AVDISCARD_ALL;

    if (d.codec->sample_fmt != AV_SAMPLE_FMT_FLTP) {
        if (swr_alloc_set_opts2(&d.swr, &d.codec->ch_layout, AV_SAMPLE_FMT_FLTP, d.codec->sample_rate,
                                &d.codec->ch_layout, d.codec->sample_fmt, d.codec->sample_rate, 0,
                                nullptr) < 0 ||
            swr_init(d.swr) < 0)
            return kAudioFileUnsupportedFormatError;
    }
    mPending.assign(mFormat.channelsPerFrame, {});
    d.converted.assign(mFormat.channelsPerFrame, {});
    return 0;
}

int AudioFile::seekToFrame(int64_t frame) {
    Impl& d = *mImpl;
    frame = std::clamp<int64_t>(frame, 0, std::max<int64_t>(mFrameCount, 0));
    for (auto& p : mPending)
        p.clear();
    mPendingOffset = 0;
    mAtEnd = false;
    // Land a little early: compressed formats need some decoding before the exact frame.
    const int64_t early = std::max<int64_t>(0, frame - static_cast<int64_t>(mFormat.sampleRate / 2));
    const int64_t ts =
        d.startPts + av_rescale_q(early, AVRational{1, static_cast<int>(mFormat.sampleRate)}, d.timeBase);
    if (av_seek_frame(d.format, d.streamIndex, frame == 0 ? d.startPts : ts, AVSEEK_FLAG_BACKWARD) < 0 &&
        av_seek_frame(d.format, d.streamIndex, d.startPts, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY) < 0)
        return kAudioInvalidFileError;
    avcodec_flush_buffers(d.codec);
    if (d.swr)
        swr_init(d.swr);
    mDiscardUntil = frame;
    mNextFrame = frame;
    mDecodedFrame = -1; // unknown until the first decoded frame carries a time stamp
    return 0;
}

void AudioFile::appendDecoded(const float* const* planes, int frames, int64_t firstFrame) {
    int skip = 0;
    if (firstFrame < mDiscardUntil)
        skip = static_cast<int>(std::min<int64_t>(frames, mDiscardUntil - firstFrame));
    if (skip >= frames)
        return;
    for (uint32_t c = 0; c < mFormat.channelsPerFrame; ++c)
        mPending[c].insert(mPending[c].end(), planes[c] + skip, planes[c] + frames);
}

int AudioFile::decodeMore() {
    Impl& d = *mImpl;
    while (true) {
        int r = avcodec_receive_frame(d.codec, d.frame);
        if (r == 0) {
            const int n = d.frame->nb_samples;
            int64_t first = mDecodedFrame;
            if (d.frame->best_effort_timestamp != AV_NOPTS_VALUE)
                first = av_rescale_q(d.frame->best_effort_timestamp - d.startPts, d.timeBase,
                                     AVRational{1, static_cast<int>(mFormat.sampleRate)});
            if (first < 0 && mDecodedFrame < 0)
                first = mDiscardUntil; // no usable time stamp right after a seek: trust the seek
            else if (first < 0)
                first = mDecodedFrame;
            mDecodedFrame = first + n;
            const float* planes[kAudioMaxChannels];
            if (d.swr) {
                for (auto& c : d.converted)
                    if (c.size() < static_cast<size_t>(n))
                        c.resize(n);
                uint8_t* out[kAudioMaxChannels];
                for (uint32_t c = 0; c < mFormat.channelsPerFrame && c < kAudioMaxChannels; ++c)
                    out[c] = reinterpret_cast<uint8_t*>(d.converted[c].data());
                const int got =
                    swr_convert(d.swr, out, n, const_cast<const uint8_t**>(d.frame->extended_data), n);
                for (uint32_t c = 0; c < mFormat.channelsPerFrame && c < kAudioMaxChannels; ++c)
                    planes[c] = d.converted[c].data();
                if (got > 0)
                    appendDecoded(planes, got, first);
            } else {
                for (uint32_t c = 0; c < mFormat.channelsPerFrame && c < kAudioMaxChannels; ++c)
                    planes[c] = reinterpret_cast<const float*>(d.frame->extended_data[c]);
                appendDecoded(planes, n, first);
            }
            av_frame_unref(d.frame);
            return 0;
        }
        if (r == AVERROR_EOF)
            return 1;
        if (r != AVERROR(EAGAIN))
            return kAudioInvalidFileError;
        r = av_read_frame(d.format, d.packet);
        if (r < 0) {
            avcodec_send_packet(d.codec, nullptr); // drain
            continue;
        }
        if (d.packet->stream_index == d.streamIndex) {
            const int s = avcodec_send_packet(d.codec, d.packet);
            if (s < 0 && s != AVERROR(EAGAIN) && s != AVERROR_INVALIDDATA) {
                av_packet_unref(d.packet);
                return kAudioInvalidFileError;
            }
        }
        av_packet_unref(d.packet);
    }
}

int AudioFile::readFrames(float* const* channels, uint32_t frames, uint32_t& framesRead) {
    framesRead = 0;
    if (!mImpl)
        return kAudioUninitializedError;
    while (framesRead < frames) {
        const size_t available = mPending[0].size() - mPendingOffset;
        if (available == 0) {
            if (mAtEnd)
                break;
            for (auto& p : mPending)
                p.clear();
            mPendingOffset = 0;
            const int r = decodeMore();
            if (r == 1) {
                mAtEnd = true;
                break;
            }
            if (r != 0)
                return r;
            continue;
        }
        if (mNextFrame >= mFrameCount) {
            // Past the stated length lies only the encoder's padding.
            mAtEnd = true;
            break;
        }
        const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(
            {static_cast<int64_t>(available), frames - framesRead, mFrameCount - mNextFrame}));
        for (uint32_t c = 0; c < mFormat.channelsPerFrame; ++c)
            std::memcpy(channels[c] + framesRead, mPending[c].data() + mPendingOffset, n * sizeof(float));
        mPendingOffset += n;
        framesRead += n;
        mNextFrame += n;
    }
    return 0;
}

} // namespace platform
