// A media file read through FFmpeg: its data format, lengths, information dictionary, artwork and decoded
// float frames from any frame position. One thread at a time per object (the main thread, an analyser or a
// player's reader thread); never a render thread.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <memory>
#include <vector>

namespace platform {

struct AudioFileDataFormat {
    double sampleRate = 0.0;
    uint32_t channelsPerFrame = 0;
    uint32_t framesPerPacket = 0; // 1 for PCM
    uint32_t bitsPerChannel = 0;  // 0 for compressed formats
    QString formatName;           // the codec's short name: "pcm_s16le", "mp3", "aac", "alac", "flac", ...
};

class AudioFile {
public:
    ~AudioFile();
    AudioFile(const AudioFile&) = delete;
    AudioFile& operator=(const AudioFile&) = delete;

    // Opens a file for reading; returns 0 or a status (kAudioFileNotFoundError, kAudioInvalidFileError,
    // kAudioFileUnsupportedFormatError).
    // Only local files are read: no other protocol, and no container that names other files or addresses
    // inside it (playlists, concat lists, stream manifests), which answer kAudioFileUnsupportedFormatError.
    static int open(const QString& path, std::unique_ptr<AudioFile>& file);
    // Whether the file, probed from its first bytes and its name as the decoder would, is one of those
    // containers; nothing else is opened to find out.
    static bool readsOtherSources(const QString& path);

    QString path() const { return mPath; }
    const AudioFileDataFormat& dataFormat() const { return mFormat; }
    int64_t packetCount() const { return mPacketCount; }
    int64_t frameCount() const { return mFrameCount; }
    double durationInSeconds() const;
    // Keys as the engine names them: "title", "artist", "album", "year", "genre", "comments", "track number",
    // "composer", "copyright", "encoding application", "approximate duration in seconds".
    QVariantMap infoDictionary() const { return mInfo; }
    // The embedded picture's bytes (JPEG or PNG), empty when there is none.
    QByteArray artwork() const { return mArtwork; }

    // Positions the decoder so that the next read starts exactly at frame (file frames).
    int seekToFrame(int64_t frame);
    int64_t nextFrame() const { return mNextFrame; }
    // Decodes up to frames frames into channelsPerFrame() planar buffers; framesRead < frames only at the
    // end.
    int readFrames(float* const* channels, uint32_t frames, uint32_t& framesRead);

private:
    AudioFile() = default;
    int openInternal(const QString& path);
    int decodeMore(); // fills mPending; returns 0, 1 at the end, or a status
    void appendDecoded(const float* const* planes, int frames, int64_t firstFrame);

    struct Impl;
    std::unique_ptr<Impl> mImpl;
    QString mPath;
    AudioFileDataFormat mFormat;
    int64_t mPacketCount = 0;
    int64_t mFrameCount = 0;
    QVariantMap mInfo;
    QByteArray mArtwork;

    std::vector<std::vector<float>> mPending; // decoded, not yet handed out
    size_t mPendingOffset = 0;
    int64_t mNextFrame = 0;    // file frame of the next frame handed out
    int64_t mDiscardUntil = 0; // frames before this are dropped after a seek
    int64_t mDecodedFrame = 0; // file frame of the next decoded frame when time stamps are missing
    bool mAtEnd = false;
};

} // namespace platform
