#include "clips/SoundClip.h"

#include "clips/FileUniqueIDHash.h"
#include "clips/ThumbnailCodec.h"
#include "core/UserDefaults.h"
#include "platform/ArchivedObject.h"
#include "platform/Bookmark.h"
#include "platform/PlistValue.h"
#include "platform/SystemLog.h"
#include "ui/FinderLabelUtilities.h"
#include "ui/GenerateUniqueID.h"
#include "ui/TimeFormatter.h"

#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const QString kZeroTime = QStringLiteral("00:00:00.0");

// Stored dictionaries come from documents, the pasteboard and the database: a value of the wrong kind
// reads as missing.
bool readBool(const QVariantMap& d, const char* key) {
    return platform::PlistValue::boolValue(d.value(QLatin1String(key)));
}

double readDouble(const QVariantMap& d, const char* key, double missing = 0) {
    return platform::PlistValue::finiteDouble(d.value(QLatin1String(key))).value_or(missing);
}

// Times and lengths of the clip: beyond what milliseconds hold reads as missing.
double readSeconds(const QVariantMap& d, const char* key) {
    const double seconds = readDouble(d, key);
    return std::abs(seconds) < platform::PlistValue::LongestSeconds ? seconds : 0.0;
}

qint64 readInteger(const QVariantMap& d, const char* key) {
    return platform::PlistValue::integerValue(d.value(QLatin1String(key)));
}

qint32 clampToInt32(qint64 value) {
    return static_cast<qint32>(
        std::clamp<qint64>(value, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()));
}

QString readString(const QVariantMap& d, const char* key) {
    const QVariant value = d.value(QLatin1String(key));
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

QByteArray readData(const QVariantMap& d, const char* key) {
    const QVariant value = d.value(QLatin1String(key));
    return value.typeId() == QMetaType::QByteArray ? value.toByteArray() : QByteArray();
}

QDateTime readDate(const QVariantMap& d, const char* key) {
    const QVariant value = d.value(QLatin1String(key));
    return value.typeId() == QMetaType::QDateTime ? value.toDateTime() : QDateTime();
}

QVariant readNumberObject(const QVariantMap& d, const char* key) {
    const QVariant value = d.value(QLatin1String(key));
    return platform::PlistValue::isNumber(value) ? value : QVariant();
}

QString pathOfURL(const QUrl& url) {
    return url.isLocalFile() ? url.toLocalFile() : url.path();
}

} // namespace

SoundClip::SoundClip(Blank) {}

SoundClip::SoundClip() {
    Fields& f = mFields;
    f.soundClipUniqueID = GenerateUniqueID::generateUniqueID();
    for (QString* text : {&f.mediaFilePath, &f.displayName, &f.iTunesUniqueID, &f.mediaItemUniqueID, &f.album,
                          &f.artist, &f.title, &f.MIDISourceName})
        *text = QStringLiteral("");
    for (QString* text : {&f.inPointAsString, &f.outPointAsString, &f.introDurationAsString,
                          &f.durationAsString, &f.mediaDurationAsString, &f.relativeStartTimeAsString})
        *text = kZeroTime;
    f.mediaLastModificationDate = QDateTime::currentDateTimeUtc();
    f.useOnOutputA = true;
    f.useDefaultFadeOut = true;
    f.volume = 1.0;
    f.averageAudioLevel = kAverageAudioLevelNotAnalysed;
    f.fadeVolume = 1.0f;
    f.playbackStatus = PlaybackOffline;
    f.MIDINote = 0;
    f.MIDIChannel = 0;
    applyPreferredFadeSettings(f);
}

void SoundClip::applyPreferredFadeSettings(Fields& fields) const {
    UserDefaults& defaults = UserDefaults::sharedUserDefaults();
    fields.fadeOutMode = defaults.stringForKey(QStringLiteral("playlistFadeOutMode"));
    fields.fadeOutDuration = defaults.doubleForKey(QStringLiteral("playlistFadeDuration"));
    fields.limitFromEnd = defaults.doubleForKey(QStringLiteral("playlistFadeLimitFromEnd"));
    fields.fadeInDuration = 0;
}

void SoundClip::setMediaFileURL(const QUrl& url) {
    const QString path = pathOfURL(url);
    // File-system work first, so the lock is never held across it.
    const QString mediaItemID = FileUniqueIDHash::hashStringForFileAtPath(path);
    const qint64 label = FinderLabelUtilities::finderLabelIndexWithPath(path);
    std::lock_guard lock(mMutex);
    Fields& f = mFields;
    f.mediaFilePath = path;
    mThumbnail = Thumbnail();
    f.displayName = QStringLiteral("");
    f.mediaLastModificationDate = QDateTime();
    f.useDefaultFadeOut = true;
    f.durationInSeconds = 0;
    f.hasInPoint = f.hasOutPoint = f.outPointIsAutomatic = f.isLooping = false;
    f.autoInPointActivated = f.autoOutPointActivated = f.autoInPointFound = f.autoOutPointFound = false;
    f.durationAsString = f.mediaDurationAsString = kZeroTime;
    f.mediaDurationInSeconds = f.startOffset = 0;
    f.introDurationInSeconds = f.inPointInSeconds = f.outPointInSeconds = 0;
    f.autoInPointInSeconds = f.autoOutPointInSeconds = 0;
    f.introDurationAsString = f.inPointAsString = f.outPointAsString = f.relativeStartTimeAsString =
        kZeroTime;
    f.iTunesRating = 0;
    f.iTunesUniqueID = QStringLiteral("");
    f.isComplete = false;
    applyPreferredFadeSettings(f);
    f.mediaItemUniqueID = mediaItemID;
    f.relativeStartTimeInSeconds = 0;
    f.volume = 1.0;
    f.averageAudioLevel = kAverageAudioLevelNotAnalysed;
    f.album = f.artist = QStringLiteral("");
    f.year = 0;
    f.finderLabelIndex = label;
    f.playbackStatus = PlaybackStopped;
    f.fadeStatus = FadeNone;
}

double SoundClip::computeDuration(Fields& f) {
    double end = f.mediaDurationInSeconds;
    if (f.hasOutPoint)
        end = f.outPointInSeconds;
    else if (f.autoOutPointActivated && f.autoOutPointFound)
        end = f.autoOutPointInSeconds;
    double start = 0;
    if (f.hasInPoint)
        start = f.inPointInSeconds;
    else if (f.autoInPointActivated && f.autoInPointFound)
        start = f.autoInPointInSeconds;
    const double length = end - start;
    // Kept when unchanged: a save computes every clip's length on its own thread, and new texts made
    // there would keep that thread's leftovers in memory.
    if (QString text = TimeFormatter::stringWithSeconds(length); text != f.durationAsString)
        f.durationAsString = std::move(text);
    f.durationInSeconds = length;
    return length;
}

bool SoundClip::beginProcessing() {
    std::lock_guard lock(mMutex);
    if (mFields.isComplete || mFields.isProcessing)
        return false;
    mFields.isProcessing = true;
    return true;
}

double SoundClip::durationInSeconds() {
    std::lock_guard lock(mMutex);
    return computeDuration(mFields);
}

void SoundClip::setDurationInSeconds(double seconds) {
    std::lock_guard lock(mMutex);
    mFields.durationInSeconds = seconds;
}

double SoundClip::startPointInSeconds() const {
    std::lock_guard lock(mMutex);
    if (mFields.hasInPoint)
        return mFields.inPointInSeconds;
    if (mFields.autoInPointActivated)
        return mFields.autoInPointInSeconds;
    return 0;
}

double SoundClip::effectiveStartInSeconds() const {
    std::lock_guard lock(mMutex);
    if (mFields.hasInPoint)
        return mFields.inPointInSeconds;
    if (mFields.autoInPointActivated && mFields.autoInPointFound)
        return mFields.autoInPointInSeconds;
    return 0;
}

double SoundClip::effectiveEndInSeconds() const {
    std::lock_guard lock(mMutex);
    if (mFields.hasOutPoint)
        return mFields.outPointInSeconds;
    if (mFields.autoOutPointActivated && mFields.autoOutPointFound)
        return mFields.autoOutPointInSeconds;
    return mFields.mediaDurationInSeconds;
}

double SoundClip::autoGainCorrection() const {
    std::lock_guard lock(mMutex);
    const double a = mFields.averageAudioLevel;
    if (a == kAverageAudioLevelNotAnalysed)
        // Not analysed yet: no correction, rather than the silence the formula gives at this level.
        return 1.0;
    // The corrected level a x (-0.11 - ln a) is highest at a = e^-1.11 (gain 1) and falls past it, to
    // silence and below for loud masters: above that level the gain brings every file to it instead.
    static const double kLoudestCorrected = std::exp(-1.11);
    if (a > kLoudestCorrected)
        return kLoudestCorrected / a;
    if (a > 0.1)
        return std::min(2.0, -0.11 - std::log(a));
    return a == 0 ? 1.0 : 2.0;
}

double SoundClip::autoGainCorrectedVolume() const {
    return autoGainCorrection() * volume();
}

bool SoundClip::hasSearchTerm(const QString& term) const {
    if (term.isEmpty())
        return false;
    std::lock_guard lock(mMutex);
    for (const QString* text : {&mFields.displayName, &mFields.title, &mFields.album, &mFields.artist}) {
        if (text->contains(term, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

QString SoundClip::sandboxFileAccessPath() const {
    std::lock_guard lock(mMutex);
    return mSandboxFileAccessPath;
}

QString SoundClip::stringWithSeconds(double seconds) {
    return TimeFormatter::stringWithSeconds(seconds);
}

QString SoundClip::attributedStringWithSeconds(double seconds, const QColor& foreground) {
    return TimeFormatter::richTextWithSeconds(seconds, foreground, 0.15);
}

QByteArray SoundClip::bookmarkDataWithFileURL(const QUrl& url) {
    const QByteArray data = platform::Bookmark::dataWithFilePath(pathOfURL(url));
    if (data.isEmpty())
        platform::SystemLog::write(
            QStringLiteral("Failed to create a bookmark for file at URL: %1").arg(pathOfURL(url)));
    return data;
}

std::optional<QUrl> SoundClip::fileURLWithBookmarkData(const QByteArray& data) {
    const auto resolved = platform::Bookmark::resolve(data);
    if (!resolved)
        return std::nullopt;
    return QUrl::fromLocalFile(resolved->path);
}

QImage SoundClip::defaultThumbnail() {
    static const QImage image = [] {
        // A dark tile with a light disc: drawn here so that headless tools need no image resources.
        QImage tile(88, 88, QImage::Format_ARGB32_Premultiplied);
        tile.fill(Qt::transparent);
        QPainter painter(&tile);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath rounded;
        rounded.addRoundedRect(QRectF(0, 0, 88, 88), 8, 8);
        painter.fillPath(rounded, QColor(58, 60, 66));
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(150, 154, 162));
        painter.drawEllipse(QPointF(44, 44), 28, 28);
        painter.setBrush(QColor(58, 60, 66));
        painter.drawEllipse(QPointF(44, 44), 6, 6);
        return tile;
    }();
    return image;
}

// ---- Dictionary form ----

namespace {

// The keys both readers take from a stored dictionary, in the order setDictionary applies them.
template <typename Fields>
void readStoredFields(Fields& f, const QVariantMap& d) {
    f.mediaFilePath = readString(d, "mediaFilePath");
    f.mediaFileBookmarkData = readData(d, "mediaFileBookmarkData");
    f.isComplete = readBool(d, "isComplete");
    f.fadeOutMode = readString(d, "fadeOutLimit");
    f.fadeOutDuration = readSeconds(d, "fadeOutDuration");
    f.fadeInDuration = readSeconds(d, "fadeInDuration");
    f.limitFromEnd = readSeconds(d, "limitFromEnd");
    f.isStartingAPlaylist = false;
    f.displayName = readString(d, "displayName");
    f.mediaLastModificationDate = readDate(d, "mediaLastModificationDate");
    f.useDefaultFadeOut = readBool(d, "useDefaultFadeOut");
    f.hasInPoint = readBool(d, "hasInPoint");
    f.hasOutPoint = readBool(d, "hasOutPoint");
    f.autoInPointFound = readBool(d, "autoInPointFound");
    f.autoOutPointFound = readBool(d, "autoOutPointFound");
    f.autoInPointActivated = readBool(d, "autoInPointActivated");
    f.autoOutPointActivated = readBool(d, "autoOutPointActivated");
    f.isLooping = readBool(d, "isLooping");
    f.outPointIsAutomatic = false;
    f.inPointInSeconds = readSeconds(d, "inPointInSeconds");
    f.outPointInSeconds = readSeconds(d, "outPointInSeconds");
    f.autoInPointInSeconds = readSeconds(d, "autoInPointInSeconds");
    f.autoOutPointInSeconds = readSeconds(d, "autoOutPointInSeconds");
    f.inPointAsString = readString(d, "inPointAsString");
    f.outPointAsString = readString(d, "outPointAsString");
    f.introDurationInSeconds = readSeconds(d, "introDurationInSeconds");
    f.introDurationAsString = readString(d, "introDurationAsString");
    f.durationAsString = readString(d, "durationAsString");
    f.mediaDurationAsString = readString(d, "mediaDurationAsString");
    f.durationInSeconds = readSeconds(d, "durationInSeconds");
    f.startOffset = readSeconds(d, "startOffset");
    f.mediaDurationInSeconds = readSeconds(d, "mediaDurationInSeconds");
    f.iTunesUniqueID = readString(d, "iTunesUniqueID");
    // The system's own files always carry the volume; one without it plays at unity, not silent.
    f.volume = readDouble(d, "volume", 1.0);
    // A level no analysis gives (outside 0 to 1) would make the clip silent or 6 dB too loud under auto
    // gain: it counts as missing, and the clip is analysed again.
    const QVariant level = d.value(QLatin1String("averageAudioLevel"));
    f.averageAudioLevel = readDouble(d, "averageAudioLevel");
    if (platform::PlistValue::isNumber(level) &&
        !(platform::PlistValue::finiteDouble(level).value_or(-1.0) >= 0.0 && f.averageAudioLevel <= 1.0)) {
        f.averageAudioLevel = SoundClip::kAverageAudioLevelNotAnalysed;
        f.isComplete = false;
    }
    f.album = readString(d, "album");
    f.title = readString(d, "title");
    f.artist = readString(d, "artist");
    f.year = readInteger(d, "year");
    f.iTunesRating = readInteger(d, "iTunesRating");
    f.relativeStartTimeAsString = readString(d, "relativeStartTimeAsString");
    f.relativeStartTimeInSeconds = readSeconds(d, "relativeStartInSecondsKey");
    f.validationStatus = clampToInt32(readInteger(d, "validationStatus"));
    f.mediaItemUniqueID = readString(d, "mediaItemUniqueID");
    f.fadeStatus = SoundClip::FadeNone;
    f.MIDIChannel = readNumberObject(d, "MIDIChannel");
    f.MIDISourceName = readString(d, "MIDISourceName");
    f.MIDINote = readNumberObject(d, "MIDINote");
    f.fadeVolume = 0.0f;
}

} // namespace

SoundClip::Thumbnail SoundClip::storedThumbnail(const QVariantMap& d) {
    Thumbnail thumbnail;
    thumbnail.storedData = readData(d, "thumbnail");
    const bool valid = readInteger(d, "validationStatus") == SoundClip::Valid;
    if (!thumbnail.storedData.isEmpty()) {
        thumbnail.pending = true;
        thumbnail.defaultWhenUndecodable = valid;
    } else if (valid) {
        thumbnail.image = defaultThumbnail();
    }
    return thumbnail;
}

void SoundClip::decodePendingThumbnail() const {
    if (!mThumbnail.pending)
        return;
    Thumbnail& t = mThumbnail;
    t.pending = false;
    t.image = ThumbnailCodec::imageWithData(t.storedData);
    if (t.image.isNull()) {
        t.storedData.clear();
        if (t.defaultWhenUndecodable)
            t.image = defaultThumbnail();
    }
    t.storedKey = t.storedData.isEmpty() ? 0 : t.image.cacheKey();
}

QImage SoundClip::thumbnail() const {
    std::lock_guard lock(mMutex);
    decodePendingThumbnail();
    return mThumbnail.image;
}

void SoundClip::setThumbnail(const QImage& value) {
    std::lock_guard lock(mMutex);
    // The stored bytes stay only with the picture they came from.
    if (value.isNull() || value.cacheKey() != mThumbnail.storedKey) {
        mThumbnail.storedData.clear();
        mThumbnail.storedKey = 0;
    }
    mThumbnail.pending = false;
    mThumbnail.image = value;
}

SoundClipPtr SoundClip::clipWithDictionary(const QVariantMap& dictionary) {
    auto clip = std::shared_ptr<SoundClip>(new SoundClip(Blank{}));
    Fields& f = clip->mFields;
    readStoredFields(f, dictionary);
    f.soundClipUniqueID = GenerateUniqueID::generateUniqueID();
    f.finderLabelIndex = FinderLabelUtilities::finderLabelIndexWithPath(f.mediaFilePath);
    clip->mThumbnail = storedThumbnail(dictionary);
    // Run-time fields start cleared (a blank clip has them so already).
    f.playbackStatus = PlaybackStopped;
    if (!f.mediaFileBookmarkData.isEmpty()) {
        // Bookmarks of other platforms do not resolve: the stored path stays in use either way.
        const auto resolved = platform::Bookmark::resolve(f.mediaFileBookmarkData);
        if (resolved && QFileInfo(resolved->path).isReadable())
            clip->mSandboxFileAccessPath = resolved->path;
    }
    return clip;
}

void SoundClip::setDictionary(const QVariantMap& dictionary) {
    Thumbnail thumbnail = storedThumbnail(dictionary);
    std::lock_guard lock(mMutex);
    mThumbnail = std::move(thumbnail);
    Fields& f = mFields;
    readStoredFields(f, dictionary);
    f.soundClipUniqueID = readString(dictionary, "uniqueID");
    f.finderLabelIndex = readInteger(dictionary, "finderLabelIndex");
    if (f.playbackStatus != PlaybackOffline)
        f.playbackStatus = PlaybackStopped;
}

QVariantMap SoundClip::dictionary() {
    // File-system work outside the lock.
    const QString path = mediaFilePath();
    const qint64 label = FinderLabelUtilities::finderLabelIndexWithPath(path);
    QString mediaItemID = mediaItemUniqueID();
    if (mediaItemID.isNull())
        mediaItemID = FileUniqueIDHash::hashStringForFileAtPath(path);
    const QString preferredFadeOutMode =
        UserDefaults::sharedUserDefaults().stringForKey(QStringLiteral("playlistFadeOutMode"));

    Fields f;
    double duration = 0;
    QImage thumbnail;
    QByteArray thumbnailData;
    {
        std::lock_guard lock(mMutex);
        // Bytes not decoded yet are written back without being decoded.
        thumbnail = mThumbnail.image;
        if (mThumbnail.pending || mThumbnail.storedKey == thumbnail.cacheKey())
            thumbnailData = mThumbnail.storedData;
        if (!mFields.mediaLastModificationDate.isValid())
            mFields.mediaLastModificationDate = QDateTime::currentDateTimeUtc();
        // The length text is stored as it was before the length is computed again.
        f = mFields;
        duration = computeDuration(mFields);
    }

    QVariantMap d;
    const auto putString = [&d](const char* key, const QString& value) {
        if (!value.isNull())
            d.insert(QLatin1String(key), value);
    };
    d.insert(QStringLiteral("isComplete"), f.isComplete);
    // A clip read from a dictionary without a mode has none: store the preferred one.
    d.insert(QStringLiteral("fadeOutLimit"), f.fadeOutMode.isNull() ? preferredFadeOutMode : f.fadeOutMode);
    d.insert(QStringLiteral("fadeOutDuration"), f.fadeOutDuration);
    d.insert(QStringLiteral("fadeInDuration"), f.fadeInDuration);
    d.insert(QStringLiteral("limitFromEnd"), f.limitFromEnd);
    putString("uniqueID", f.soundClipUniqueID);
    putString("mediaFilePath", f.mediaFilePath);
    if (!f.mediaFileBookmarkData.isNull())
        d.insert(QStringLiteral("mediaFileBookmarkData"), f.mediaFileBookmarkData);
    putString("displayName", f.displayName);
    d.insert(QStringLiteral("mediaLastModificationDate"), f.mediaLastModificationDate);
    d.insert(QStringLiteral("useDefaultFadeOut"), f.useDefaultFadeOut);
    d.insert(QStringLiteral("hasInPoint"), f.hasInPoint);
    d.insert(QStringLiteral("hasOutPoint"), f.hasOutPoint);
    d.insert(QStringLiteral("autoInPointFound"), f.autoInPointFound);
    d.insert(QStringLiteral("autoOutPointFound"), f.autoOutPointFound);
    d.insert(QStringLiteral("autoInPointActivated"), f.autoInPointActivated);
    d.insert(QStringLiteral("autoOutPointActivated"), f.autoOutPointActivated);
    d.insert(QStringLiteral("inPointInSeconds"), f.inPointInSeconds);
    d.insert(QStringLiteral("outPointInSeconds"), f.outPointInSeconds);
    d.insert(QStringLiteral("autoInPointInSeconds"), f.autoInPointInSeconds);
    d.insert(QStringLiteral("autoOutPointInSeconds"), f.autoOutPointInSeconds);
    putString("inPointAsString", f.inPointAsString);
    putString("outPointAsString", f.outPointAsString);
    d.insert(QStringLiteral("introDurationInSeconds"), f.introDurationInSeconds);
    putString("introDurationAsString", f.introDurationAsString);
    putString("durationAsString", f.durationAsString);
    putString("iTunesUniqueID", f.iTunesUniqueID);
    putString("mediaDurationAsString", f.mediaDurationAsString);
    d.insert(QStringLiteral("durationInSeconds"), duration);
    d.insert(QStringLiteral("mediaDurationInSeconds"), f.mediaDurationInSeconds);
    d.insert(QStringLiteral("startOffset"), f.startOffset);
    d.insert(QStringLiteral("volume"), f.volume);
    d.insert(QStringLiteral("averageAudioLevel"), f.averageAudioLevel);
    d.insert(QStringLiteral("isLooping"), f.isLooping);
    putString("title", f.title);
    putString("album", f.album);
    putString("artist", f.artist);
    d.insert(QStringLiteral("year"), clampToInt32(f.year));
    d.insert(QStringLiteral("finderLabelIndex"), clampToInt32(label));
    d.insert(QStringLiteral("iTunesRating"), clampToInt32(f.iTunesRating));
    d.insert(QStringLiteral("validationStatus"), f.validationStatus);
    putString("relativeStartTimeAsString", f.relativeStartTimeAsString);
    if (f.MIDINote.isValid())
        d.insert(QStringLiteral("MIDINote"), f.MIDINote);
    if (f.MIDIChannel.isValid())
        d.insert(QStringLiteral("MIDIChannel"), f.MIDIChannel);
    putString("MIDISourceName", f.MIDISourceName);
    putString("mediaItemUniqueID", mediaItemID);
    if (thumbnailData.isEmpty() && !thumbnail.isNull()) {
        thumbnailData = ThumbnailCodec::tiffDataWithImage(thumbnail);
        std::lock_guard lock(mMutex);
        if (!mThumbnail.pending && mThumbnail.image.cacheKey() == thumbnail.cacheKey() &&
            !thumbnailData.isEmpty()) {
            mThumbnail.storedData = thumbnailData;
            mThumbnail.storedKey = thumbnail.cacheKey();
        }
    }
    if (!thumbnailData.isEmpty())
        d.insert(QStringLiteral("thumbnail"), thumbnailData);
    return d;
}

SoundClipPtr SoundClip::copy() {
    auto clip = std::make_shared<SoundClip>();
    const QString newID = clip->soundClipUniqueID();
    const qint64 label = FinderLabelUtilities::finderLabelIndexWithPath(mediaFilePath());
    Fields f;
    Thumbnail thumbnail;
    {
        std::lock_guard lock(mMutex);
        computeDuration(mFields);
        f = mFields;
        thumbnail = mThumbnail;
    }
    f.soundClipUniqueID = newID;
    f.finderLabelIndex = label;
    f.playbackStatus = PlaybackStopped;
    f.fadeStatus = FadeNone;
    std::lock_guard lock(clip->mMutex);
    clip->mFields = f;
    clip->mThumbnail = std::move(thumbnail);
    return clip;
}

QVariant SoundClip::encodedObject() {
    // One object without a key: the dictionary form.
    return QVariant::fromValue(
        platform::ArchivedObject{QStringLiteral("SoundClip"), {}, {{QStringLiteral("$0"), dictionary()}}});
}

SoundClipPtr SoundClip::clipWithEncodedObject(const QVariant& object) {
    QVariant stored = object;
    if (object.canConvert<platform::ArchivedObject>()) {
        const auto archived = object.value<platform::ArchivedObject>();
        stored = archived.className == QLatin1String("SoundClip")
                     ? archived.fields.value(QStringLiteral("$0"))
                     : QVariant();
    }
    if (stored.typeId() == QMetaType::QVariantMap)
        return clipWithDictionary(stored.toMap());
    // Nothing to decode: a blank clip, but one that can still be told apart from others.
    auto clip = std::shared_ptr<SoundClip>(new SoundClip(Blank{}));
    clip->mFields.soundClipUniqueID = GenerateUniqueID::generateUniqueID();
    return clip;
}
