// One audio file placed in a playlist, on a preset button or cued for pre-listening: the file, the
// operator's edits, the analysis results and the run-time status. Shared between the main thread and the
// analysis workers: every accessor locks the clip, so each value is read and written whole (groups of
// fields are not updated together).
#pragma once

#include <QByteArray>
#include <QColor>
#include <QDateTime>
#include <QImage>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <mutex>
#include <optional>

class SoundClip;
using SoundClipPtr = std::shared_ptr<SoundClip>;

// The fields with plain accessors: type, getter, setter. durationInSeconds is kept apart because its
// getter computes.
#define OMBREL_SOUND_CLIP_FIELDS(X)                                                                          \
    X(QDateTime, mediaLastModificationDate, setMediaLastModificationDate)                                    \
    X(bool, isComplete, setIsComplete)                                                                       \
    X(bool, isStartingAPlaylist, setIsStartingAPlaylist)                                                     \
    X(bool, useDefaultFadeOut, setUseDefaultFadeOut)                                                         \
    X(bool, hasInPoint, setHasInPoint)                                                                       \
    X(bool, hasOutPoint, setHasOutPoint)                                                                     \
    X(bool, outPointIsAutomatic, setOutPointIsAutomatic)                                                     \
    X(bool, isLooping, setIsLooping)                                                                         \
    X(bool, alreadyPlayed, setAlreadyPlayed)                                                                 \
    X(bool, useOnOutputA, setUseOnOutputA)                                                                   \
    X(double, inPointInSeconds, setInPointInSeconds)                                                         \
    X(double, outPointInSeconds, setOutPointInSeconds)                                                       \
    X(double, autoInPointInSeconds, setAutoInPointInSeconds)                                                 \
    X(double, autoOutPointInSeconds, setAutoOutPointInSeconds)                                               \
    X(double, introDurationInSeconds, setIntroDurationInSeconds)                                             \
    X(double, volume, setVolume)                                                                             \
    X(double, averageAudioLevel, setAverageAudioLevel)                                                       \
    X(double, mediaDurationInSeconds, setMediaDurationInSeconds)                                             \
    X(double, relativeStartTimeInSeconds, setRelativeStartTimeInSeconds)                                     \
    X(double, fadeOutDuration, setFadeOutDuration)                                                           \
    X(double, fadeInDuration, setFadeInDuration)                                                             \
    X(double, limitFromEnd, setLimitFromEnd)                                                                 \
    X(double, startOffset, setStartOffset)                                                                   \
    X(float, fadeVolume, setFadeVolume)                                                                      \
    X(QByteArray, mediaFileBookmarkData, setMediaFileBookmarkData)                                           \
    X(QString, mediaFilePath, setMediaFilePath)                                                              \
    X(QString, mediaItemUniqueID, setMediaItemUniqueID)                                                      \
    X(QString, displayName, setDisplayName)                                                                  \
    X(QString, fadeOutMode, setFadeOutMode)                                                                  \
    X(QString, soundClipUniqueID, setSoundClipUniqueID)                                                      \
    X(QString, iTunesUniqueID, setITunesUniqueID)                                                            \
    X(QString, inPointAsString, setInPointAsString)                                                          \
    X(QString, outPointAsString, setOutPointAsString)                                                        \
    X(QString, introDurationAsString, setIntroDurationAsString)                                              \
    X(QString, durationAsString, setDurationAsString)                                                        \
    X(QString, MIDISourceName, setMIDISourceName)                                                            \
    X(QString, mediaDurationAsString, setMediaDurationAsString)                                              \
    X(QString, relativeStartTimeAsString, setRelativeStartTimeAsString)                                      \
    X(QString, album, setAlbum)                                                                              \
    X(QString, artist, setArtist)                                                                            \
    X(QString, title, setTitle)                                                                              \
    X(qint64, year, setYear)                                                                                 \
    X(qint64, finderLabelIndex, setFinderLabelIndex)                                                         \
    X(qint64, iTunesRating, setITunesRating)                                                                 \
    X(qint32, playbackStatus, setPlaybackStatus)                                                             \
    X(qint32, fadeStatus, setFadeStatus)                                                                     \
    X(qint32, validationStatus, setValidationStatus)                                                         \
    X(QVariant, MIDIChannel, setMIDIChannel)                                                                 \
    X(QVariant, MIDINote, setMIDINote)                                                                       \
    X(bool, waveformDisplayed, setWaveformDisplayed)                                                         \
    X(bool, autoInPointActivated, setAutoInPointActivated)                                                   \
    X(bool, autoOutPointActivated, setAutoOutPointActivated)                                                 \
    X(bool, autoInPointFound, setAutoInPointFound)                                                           \
    X(bool, autoOutPointFound, setAutoOutPointFound)                                                         \
    X(bool, isProcessing, setIsProcessing)                                                                   \
    X(bool, accessDenied, setAccessDenied)                                                                   \
    X(double, zoomPositionForWaveform, setZoomPositionForWaveform)                                           \
    X(double, zoomLevelForWaveform, setZoomLevelForWaveform)

class SoundClip {
public:
    enum PlaybackStatus : qint32 {
        PlaybackStopped = 0,
        PlaybackPaused = 1,
        PlaybackPlaying = 2,
        PlaybackOffline = 3
    };
    enum FadeStatus : qint32 { FadeNone = 0, FadeIn = 1, FadeOut = 2 };
    enum ValidationStatus : qint32 { NoFileValidated = 0, NotSupported = 1, Valid = 2, Offline = 3 };

    // A blank clip: a new run-time ID, empty texts, every time text "00:00:00.0", unity volume, offline
    // playback status and the fade settings of the preferences.
    SoundClip();
    SoundClip(const SoundClip&) = delete;
    SoundClip& operator=(const SoundClip&) = delete;

    // A clip from its stored dictionary form (a new run-time ID; run-time fields reset).
    static SoundClipPtr clipWithDictionary(const QVariantMap& dictionary);
    // The stored dictionary form. Gives the clip the current date when it has no modification date and
    // refreshes its stored length.
    QVariantMap dictionary();
    // Overwrites the clip from stored form (the run-time ID from "uniqueID"; offline stays offline).
    void setDictionary(const QVariantMap& dictionary);
    // A copy with its own run-time ID, stopped, with the Finder label read again.
    SoundClipPtr copy();
    // The archived form (a platform::ArchivedObject of class "SoundClip"): one object without a key, the
    // dictionary. A clip decoded from nothing is blank but for a new run-time ID.
    QVariant encodedObject();
    static SoundClipPtr clipWithEncodedObject(const QVariant& object);

#define OMBREL_SOUND_CLIP_ACCESSORS(Type, name, setter)                                                      \
    Type name() const {                                                                                      \
        std::lock_guard lock(mMutex);                                                                        \
        return mFields.name;                                                                                 \
    }                                                                                                        \
    void setter(const Type& value) {                                                                         \
        std::lock_guard lock(mMutex);                                                                        \
        mFields.name = value;                                                                                \
    }
    OMBREL_SOUND_CLIP_FIELDS(OMBREL_SOUND_CLIP_ACCESSORS)
#undef OMBREL_SOUND_CLIP_ACCESSORS

    // A stored picture is decoded when first asked for: the database holds thousands of clips that are
    // never shown, and keeps only their stored bytes.
    QImage thumbnail() const;
    void setThumbnail(const QImage& value);

    // Marks an incomplete clip that nobody analyses as being analysed, in one step, so that two workers
    // asking for the next incomplete clip at once never take the same one. False when it was taken.
    bool beginProcessing();
    // Points the clip at a new file and resets everything derived from the old one; keeps the title.
    void setMediaFileURL(const QUrl& url);
    // The playable length between the effective in and out points; also stores it and its time text.
    double durationInSeconds();
    // Stores a length without recomputing it.
    void setDurationInSeconds(double seconds);
    // Where playback starts: the manual in point, else the activated automatic in point, else 0.
    double startPointInSeconds() const;
    // The span players use: the manual point, else the activated automatic point that was found, else the
    // file's start or end.
    double effectiveStartInSeconds() const;
    double effectiveEndInSeconds() const;
    // The average level of a clip whose media analysis has not measured it yet.
    static constexpr double kAverageAudioLevelNotAnalysed = 1.0;
    // The factor auto gain applies to the volume for the average level: 1 until analysed; a louder file never
    // comes out quieter, and none comes out silent.
    double autoGainCorrection() const;
    // The volume corrected by the average level.
    double autoGainCorrectedVolume() const;
    // The display name, title, album or artist contains the term, ignoring case.
    bool hasSearchTerm(const QString& term) const;
    // The path of a resolved bookmark whose file the clip was read with; empty otherwise.
    QString sandboxFileAccessPath() const;

    // "%02ld:%02ld:%02ld.%01ld" of hours, minutes, seconds and tenths; "--:--:--.-" above 99 hours.
    static QString stringWithSeconds(double seconds);
    // The time text as rich text with its leading zeros dimmed (alpha 0.15 of the foreground).
    static QString attributedStringWithSeconds(double seconds, const QColor& foreground);
    // Bookmark data for a file, or empty (with a system-log line) when none can be made.
    static QByteArray bookmarkDataWithFileURL(const QUrl& url);
    static std::optional<QUrl> fileURLWithBookmarkData(const QByteArray& data);
    // The image that stands for a clip without artwork.
    static QImage defaultThumbnail();

private:
    struct Fields {
#define OMBREL_SOUND_CLIP_MEMBER(Type, name, setter) Type name{};
        OMBREL_SOUND_CLIP_FIELDS(OMBREL_SOUND_CLIP_MEMBER)
#undef OMBREL_SOUND_CLIP_MEMBER
        double durationInSeconds = 0;
    };
    struct Blank {};
    // Every field zero, empty or nothing.
    explicit SoundClip(Blank);

    void applyPreferredFadeSettings(Fields& fields) const;
    static double computeDuration(Fields& fields);
    struct Thumbnail {
        QImage image;
        // The TIFF bytes the image came from or was written as; they are written back as they are.
        QByteArray storedData;
        qint64 storedKey = 0;
        // storedData is not decoded yet; the default picture stands in when it cannot be.
        bool pending = false;
        bool defaultWhenUndecodable = false;
    };
    static Thumbnail storedThumbnail(const QVariantMap& dictionary);
    // Called with mMutex held (or before the clip is shared).
    void decodePendingThumbnail() const;

    mutable std::mutex mMutex;
    Fields mFields;
    QString mSandboxFileAccessPath; // guarded by mMutex
    mutable Thumbnail mThumbnail;   // guarded by mMutex
};
