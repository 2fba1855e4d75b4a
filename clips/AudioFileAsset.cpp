#include "clips/AudioFileAsset.h"

#include "clips/WaveformBuilder.h"
#include "platform/MainThread.h"
#include "platform/audio/AudioFile.h"

#include <QFile>
#include <QFileInfo>

extern "C" {
#include <libavformat/avformat.h>
}

#include <thread>
#include <vector>

namespace {

// Each metadata field from the file's tags, first non-empty key winning. The tags arrive normalised by
// the decoder (ID3 TIT2, MP4 "nam" and QuickTime titles are all "title"), ID3 over ID3v1 and other
// tag kinds; the band (ID3 TPE2, "album artist") stands in for a missing artist.
const struct {
    const char* field;
    const char* keys[2];
} kMetadataKeys[] = {
    {"title", {"title", nullptr}},
    {"album", {"album", nullptr}},
    {"artist", {"artist", "album artist"}},
    {"year", {"year", nullptr}},
};

QString firstValue(const QVariantMap& info, const char* field) {
    for (const auto& entry : kMetadataKeys) {
        if (qstrcmp(entry.field, field) != 0)
            continue;
        for (const char* key : entry.keys) {
            if (!key)
                break;
            const QString value = info.value(QLatin1String(key)).toString();
            if (!value.isEmpty())
                return value;
        }
    }
    return {};
}

} // namespace

AudioFileAsset::~AudioFileAsset() = default;

bool AudioFileAsset::isAnalysableMediaFile(const QString& path, QString* error) {
    const auto fail = [&](const QString& reason) {
        if (error)
            *error = reason;
        return false;
    };
    if (!QFileInfo(path).isFile())
        return fail(QStringLiteral("not a local file"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(file.errorString());
    if (platform::AudioFile::readsOtherSources(path))
        return fail(QStringLiteral("playlist files are not analysed"));
    return true;
}

std::shared_ptr<AudioFileAsset> AudioFileAsset::assetWithURL(const QUrl& url, QString* error, bool) {
    if (!url.isLocalFile()) {
        if (error)
            *error = QStringLiteral("not a local file");
        return nullptr;
    }
    const QString path = url.toLocalFile();
    if (!isAnalysableMediaFile(path, error))
        return nullptr;
    std::unique_ptr<platform::AudioFile> file;
    if (const int status = platform::AudioFile::open(path, file); status != 0) {
        if (error)
            *error = QStringLiteral("cannot open the file for reading (%1)").arg(status);
        return nullptr;
    }
    std::shared_ptr<AudioFileAsset> asset(new AudioFileAsset());
    asset->mFile = std::move(file);
    asset->mAssetURL = url;
    asset->mAssetDurationInSeconds = asset->mFile->durationInSeconds();
    return asset;
}

void AudioFileAsset::loadInfoWithCompletionHandler(std::function<void()> onLoaded,
                                                   std::function<void()> onFailed) {
    std::thread([self = shared_from_this(), onLoaded = std::move(onLoaded), onFailed = std::move(onFailed)] {
        if (self->loadInfo())
            platform::performOnMainThread(onLoaded);
        else if (onFailed)
            platform::performOnMainThread(onFailed);
    }).detach();
}

bool AudioFileAsset::loadInfo() {
    if (!mFile || mFile->dataFormat().channelsPerFrame == 0 || !QFileInfo::exists(mFile->path()))
        return false;
    mAssetDurationInSeconds = mFile->durationInSeconds();
    readMetadataFromAsset();
    return true;
}

void AudioFileAsset::readMetadataFromAsset() {
    if (!mFile)
        return;
    const QVariantMap info = mFile->infoDictionary();
    if (mTitle.isEmpty())
        mTitle = firstValue(info, "title");
    if (mAlbum.isEmpty())
        mAlbum = firstValue(info, "album");
    if (mArtist.isEmpty())
        mArtist = firstValue(info, "artist");
    if (mYear == 0)
        mYear = yearFromText(firstValue(info, "year"));
}

quint64 AudioFileAsset::yearFromText(const QString& text) {
    QString digits;
    if (text.size() >= 4)
        digits = text.left(4);
    else if (text.size() >= 2)
        digits = text.left(2);
    bool ok = false;
    const qlonglong year = digits.toLongLong(&ok);
    return ok && year > 0 ? static_cast<quint64>(year) : 0;
}

bool AudioFileAsset::readThumbnailsFromAsset() {
    mThumbnails.clear();
    if (!mFile)
        return false;
    const QImage picture = QImage::fromData(mFile->artwork());
    if (!picture.isNull())
        mThumbnails.append(picture);
    return !mThumbnails.isEmpty();
}

uint32_t AudioFileAsset::channelCount() const {
    return mFile ? mFile->dataFormat().channelsPerFrame : 0;
}

bool AudioFileAsset::readWaveformDataFromAsset(const std::atomic<bool>* cancelled) {
    if (!mFile || mFile->dataFormat().channelsPerFrame == 0)
        return false;
    const auto channels = static_cast<int>(mFile->dataFormat().channelsPerFrame);
    const double rate = mFile->dataFormat().sampleRate;
    WaveformBuilder builder(mAssetDurationInSeconds);
    if (mFile->seekToFrame(0) == 0) {
        constexpr uint32_t kFrames = static_cast<uint32_t>(WaveformBuilder::kChunkFrames);
        std::vector<std::vector<float>> planes(static_cast<size_t>(channels), std::vector<float>(kFrames));
        std::vector<float*> pointers;
        for (auto& plane : planes)
            pointers.push_back(plane.data());
        for (;;) {
            if (cancelled && cancelled->load(std::memory_order_relaxed))
                return false;
            uint32_t read = 0;
            if (mFile->readFrames(pointers.data(), kFrames, read) != 0 || read == 0)
                break;
            builder.appendPlanar(pointers.data(), read, channels, rate);
            if (read < kFrames)
                break;
        }
    }
    mWaveformData = builder.finish(&mAssetDurationInSeconds);
    return true;
}
