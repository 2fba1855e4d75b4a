// One media file opened for analysis: its exact duration, title, album, artist and year, artwork, and
// the waveform built from all of its samples. Used by one thread at a time (an analysis worker, then the
// main thread for the completion); the asynchronous load hands over between them.
#pragma once

#include "clips/WaveformData.h"

#include <QImage>
#include <QList>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>

namespace platform {
class AudioFile;
}

class AudioFileAsset : public std::enable_shared_from_this<AudioFileAsset> {
public:
    ~AudioFileAsset();
    AudioFileAsset(const AudioFileAsset&) = delete;
    AudioFileAsset& operator=(const AudioFileAsset&) = delete;

    // Opens a local media file whose audio can be decoded; null (and *error) otherwise. Files that only
    // refer to other media (playlists such as HLS or concat lists) and non-file URLs are refused, so a
    // media file never makes the analysis read other paths or addresses. The length is always exact.
    static std::shared_ptr<AudioFileAsset> assetWithURL(const QUrl& url, QString* error = nullptr,
                                                        bool preciseDuration = true);
    // The refusal above on its own: true for a local file that is not a playlist.
    static bool isAnalysableMediaFile(const QString& path, QString* error = nullptr);

    // Loads the duration and the metadata on a thread of its own, then queues onLoaded on the main thread.
    // When loading fails onFailed is queued there instead (when given), so a caller can release what it
    // holds for the asset.
    void loadInfoWithCompletionHandler(std::function<void()> onLoaded, std::function<void()> onFailed = {});
    // The same, synchronously on the calling thread; false when the file no longer reads.
    bool loadInfo();

    void readMetadataFromAsset();
    // Collects the artwork pictures; true when there is at least one.
    bool readThumbnailsFromAsset();
    // Decodes every sample once and builds the waveform (100 points a second); false when the file has no
    // audio to read, or when *cancelled is set meanwhile (checked at every block; no waveform then). The
    // duration follows the waveform when fewer points came than it promised.
    bool readWaveformDataFromAsset(const std::atomic<bool>* cancelled = nullptr);

    // Year from a metadata date text: its first four characters when it has four or more, its first two
    // when it has two or three, else 0.
    static quint64 yearFromText(const QString& text);

    QUrl assetURL() const { return mAssetURL; }
    double durationInSeconds() const { return mAssetDurationInSeconds; }
    WaveformDataPtr waveformData() const { return mWaveformData; }
    // The first artwork picture, or a null image.
    QImage thumbnail() const { return mThumbnails.isEmpty() ? QImage() : mThumbnails.first(); }
    QString artist() const { return mArtist; }
    QString album() const { return mAlbum; }
    QString title() const { return mTitle; }
    quint64 year() const { return mYear; }
    uint32_t channelCount() const;

private:
    AudioFileAsset() = default;

    std::unique_ptr<platform::AudioFile> mFile;
    QUrl mAssetURL;
    double mAssetDurationInSeconds = 0;
    WaveformDataPtr mWaveformData;
    QList<QImage> mThumbnails;
    QString mArtist;
    QString mAlbum;
    QString mTitle;
    quint64 mYear = 0;
};
