#include "clips/FileUniqueIDHash.h"
#include "clips/SoundClip.h"
#include "clips/ThumbnailCodec.h"

#include "platform/ArchivedObject.h"
#include "platform/Bookmark.h"
#include "platform/KeyedArchiver.h"
#include "platform/KeyedUnarchiver.h"
#include "platform/PropertyList.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>

namespace {

QVariantMap fixture() {
    QString error;
    const QVariant value = platform::PropertyList::readFile(
        QStringLiteral(OMBREL_TEST_DATA_DIR "/SoundClipDictionary.xml"), &error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    return value.toMap();
}

QString makeFile(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("RIFF");
    return path;
}

// What a dictionary becomes once stored: written as an XML property list and read back.
QVariantMap stored(const QVariantMap& dictionary) {
    return platform::PropertyList::read(platform::PropertyList::write(dictionary)).toMap();
}

// The clip whose values the fixture holds, built through the setters.
SoundClipPtr fixtureClip() {
    auto clip = std::make_shared<SoundClip>();
    clip->setIsComplete(true);
    clip->setFadeOutMode(QStringLiteral("Always"));
    clip->setFadeOutDuration(25);
    clip->setFadeInDuration(1.5);
    clip->setLimitFromEnd(40);
    clip->setSoundClipUniqueID(QStringLiteral("6F1C2B9E-0D3A-4C55-9E1B-2A7D4E8F0C11"));
    clip->setMediaFilePath(QStringLiteral("/nonexistent/Music/Jingle One.wav"));
    clip->setMediaFileBookmarkData(QByteArray("book\0\0\0\0mark\0\0\0\0foreign bookmark bytes", 38));
    clip->setDisplayName(QStringLiteral("Jingle One"));
    clip->setMediaLastModificationDate(QDateTime(QDate(2024, 5, 3), QTime(7, 0), QTimeZone::utc()));
    clip->setUseDefaultFadeOut(false);
    clip->setHasInPoint(true);
    clip->setHasOutPoint(true);
    clip->setAutoInPointFound(true);
    clip->setAutoOutPointFound(true);
    clip->setAutoInPointActivated(true);
    clip->setAutoOutPointActivated(false);
    clip->setInPointInSeconds(1.25);
    clip->setOutPointInSeconds(181.5);
    clip->setAutoInPointInSeconds(0.75);
    clip->setAutoOutPointInSeconds(183);
    clip->setInPointAsString(QStringLiteral("00:00:01.2"));
    clip->setOutPointAsString(QStringLiteral("00:03:01.5"));
    clip->setIntroDurationInSeconds(12.5);
    clip->setIntroDurationAsString(QStringLiteral("00:00:12.5"));
    clip->setDurationAsString(QStringLiteral("00:03:00.2"));
    clip->setITunesUniqueID(QStringLiteral("A1B2C3D4E5F60718"));
    clip->setMediaDurationAsString(QStringLiteral("00:03:05.0"));
    clip->setMediaDurationInSeconds(185);
    clip->setStartOffset(0.5);
    clip->setVolume(0.8);
    clip->setAverageAudioLevel(0.42);
    clip->setIsLooping(true);
    clip->setTitle(QStringLiteral("Jingle Ünë"));
    clip->setAlbum(QStringLiteral("Station Sounds"));
    clip->setArtist(QStringLiteral("Heartbeat"));
    clip->setYear(2019);
    clip->setITunesRating(80);
    clip->setValidationStatus(SoundClip::Valid);
    clip->setRelativeStartTimeAsString(QStringLiteral("00:10:00.0"));
    clip->setMIDINote(60);
    clip->setMIDIChannel(3);
    clip->setMIDISourceName(QStringLiteral("Launch Control"));
    clip->setMediaItemUniqueID(QStringLiteral("ABCD-EF12-GH34-IJ56-KL78-0000"));
    // Run-time state that is never stored.
    clip->setPlaybackStatus(SoundClip::PlaybackPlaying);
    clip->setFadeStatus(SoundClip::FadeOut);
    clip->setAlreadyPlayed(true);
    clip->setIsProcessing(true);
    clip->setZoomLevelForWaveform(3);
    clip->setRelativeStartTimeInSeconds(600);
    clip->setFadeVolume(0.5f);
    return clip;
}

} // namespace

TEST(SoundClipDictionary, WritesEveryKeyWithItsKind) {
    const QVariantMap golden = fixture();
    ASSERT_EQ(golden.size(), 46);
    // The kinds of the stored form: B Boolean, D real, I integer, S string, data, date.
    const QMap<QString, int> kinds{
        {"isComplete", QMetaType::Bool},
        {"fadeOutLimit", QMetaType::QString},
        {"fadeOutDuration", QMetaType::Double},
        {"fadeInDuration", QMetaType::Double},
        {"limitFromEnd", QMetaType::Double},
        {"uniqueID", QMetaType::QString},
        {"mediaFilePath", QMetaType::QString},
        {"mediaFileBookmarkData", QMetaType::QByteArray},
        {"displayName", QMetaType::QString},
        {"mediaLastModificationDate", QMetaType::QDateTime},
        {"useDefaultFadeOut", QMetaType::Bool},
        {"hasInPoint", QMetaType::Bool},
        {"hasOutPoint", QMetaType::Bool},
        {"autoInPointFound", QMetaType::Bool},
        {"autoOutPointFound", QMetaType::Bool},
        {"autoInPointActivated", QMetaType::Bool},
        {"autoOutPointActivated", QMetaType::Bool},
        {"inPointInSeconds", QMetaType::Double},
        {"outPointInSeconds", QMetaType::Double},
        {"autoInPointInSeconds", QMetaType::Double},
        {"autoOutPointInSeconds", QMetaType::Double},
        {"inPointAsString", QMetaType::QString},
        {"outPointAsString", QMetaType::QString},
        {"introDurationInSeconds", QMetaType::Double},
        {"introDurationAsString", QMetaType::QString},
        {"durationAsString", QMetaType::QString},
        {"iTunesUniqueID", QMetaType::QString},
        {"mediaDurationAsString", QMetaType::QString},
        {"durationInSeconds", QMetaType::Double},
        {"mediaDurationInSeconds", QMetaType::Double},
        {"startOffset", QMetaType::Double},
        {"volume", QMetaType::Double},
        {"averageAudioLevel", QMetaType::Double},
        {"isLooping", QMetaType::Bool},
        {"title", QMetaType::QString},
        {"album", QMetaType::QString},
        {"artist", QMetaType::QString},
        {"year", QMetaType::LongLong},
        {"finderLabelIndex", QMetaType::LongLong},
        {"iTunesRating", QMetaType::LongLong},
        {"validationStatus", QMetaType::LongLong},
        {"relativeStartTimeAsString", QMetaType::QString},
        {"MIDINote", QMetaType::LongLong},
        {"MIDIChannel", QMetaType::LongLong},
        {"MIDISourceName", QMetaType::QString},
        {"mediaItemUniqueID", QMetaType::QString},
    };
    ASSERT_EQ(kinds.size(), golden.size());
    for (auto it = kinds.begin(); it != kinds.end(); ++it) {
        ASSERT_TRUE(golden.contains(it.key())) << it.key().toStdString();
        EXPECT_EQ(golden.value(it.key()).typeId(), it.value()) << it.key().toStdString();
    }

    const QVariantMap written = stored(fixtureClip()->dictionary());
    EXPECT_EQ(written.keys(), golden.keys());
    for (auto it = golden.begin(); it != golden.end(); ++it) {
        EXPECT_EQ(written.value(it.key()).typeId(), it.value().typeId()) << it.key().toStdString();
        EXPECT_EQ(written.value(it.key()), it.value()) << it.key().toStdString();
    }
}

TEST(SoundClipDictionary, ReadsBackEveryStoredField) {
    const QVariantMap golden = fixture();
    const SoundClipPtr clip = SoundClip::clipWithDictionary(golden);
    EXPECT_NE(clip->soundClipUniqueID(), golden.value("uniqueID").toString());
    EXPECT_EQ(clip->soundClipUniqueID().size(), 36);
    EXPECT_EQ(clip->finderLabelIndex(), 0);
    EXPECT_EQ(clip->fadeVolume(), 0.0f);
    EXPECT_EQ(clip->relativeStartTimeInSeconds(), 0);
    EXPECT_EQ(clip->playbackStatus(), SoundClip::PlaybackStopped);
    EXPECT_FALSE(clip->useOnOutputA() || clip->alreadyPlayed() || clip->isProcessing() ||
                 clip->outPointIsAutomatic());
    // A valid clip without stored artwork shows the default image.
    EXPECT_EQ(clip->thumbnail(), SoundClip::defaultThumbnail());
    // A foreign bookmark is carried as it is; the stored path stays in use.
    EXPECT_EQ(clip->mediaFileBookmarkData(), golden.value("mediaFileBookmarkData").toByteArray());
    EXPECT_EQ(clip->mediaFilePath(), golden.value("mediaFilePath").toString());
    EXPECT_TRUE(clip->sandboxFileAccessPath().isEmpty());

    QVariantMap again = stored(clip->dictionary());
    QVariantMap expected = golden;
    again.remove("uniqueID");
    expected.remove("uniqueID");
    // The default image is now the clip's thumbnail and so is stored.
    ASSERT_TRUE(again.contains("thumbnail"));
    EXPECT_FALSE(ThumbnailCodec::imageWithData(again.take("thumbnail").toByteArray()).isNull());
    EXPECT_EQ(again, expected);

    // The length text written is the one held before the length is computed again.
    clip->setInPointInSeconds(2.25);
    const QVariantMap first = clip->dictionary();
    EXPECT_EQ(first.value("durationInSeconds").toDouble(), 179.25);
    EXPECT_EQ(first.value("durationAsString").toString(), QStringLiteral("00:03:00.2"));
    EXPECT_EQ(clip->durationAsString(), QStringLiteral("00:02:59.2"));
    EXPECT_EQ(clip->dictionary().value("durationAsString").toString(), QStringLiteral("00:02:59.2"));
}

TEST(SoundClipDictionary, PresenceRules) {
    QTemporaryDir dir;
    const QString path = makeFile(dir.filePath(QStringLiteral("Present.wav")));
    SoundClip clip;
    clip.setMediaFilePath(path);
    clip.setMediaLastModificationDate(QDateTime());
    clip.setMIDINote(QVariant());
    clip.setTitle(QString());
    clip.setMediaItemUniqueID(QStringLiteral(""));
    QVariantMap d = clip.dictionary();
    EXPECT_FALSE(d.contains("title"));
    EXPECT_FALSE(d.contains("MIDINote"));
    EXPECT_TRUE(d.contains("MIDIChannel"));
    EXPECT_FALSE(d.contains("thumbnail"));
    EXPECT_FALSE(d.contains("mediaFileBookmarkData"));
    EXPECT_FALSE(d.contains("relativeStartInSecondsKey"));
    EXPECT_EQ(d.value("mediaItemUniqueID"), QVariant(QStringLiteral("")));
    // A clip without a date is given the current one, and keeps it.
    const QDateTime given = d.value("mediaLastModificationDate").toDateTime();
    EXPECT_LE(std::abs(given.secsTo(QDateTime::currentDateTimeUtc())), 5);
    EXPECT_EQ(clip.mediaLastModificationDate(), given);

    // Without an ID the file's own is written, or none when the file cannot be examined.
    clip.setMediaItemUniqueID(QString());
    d = clip.dictionary();
    EXPECT_EQ(d.value("mediaItemUniqueID").toString(), FileUniqueIDHash::hashStringForFileAtPath(path));
    EXPECT_TRUE(clip.mediaItemUniqueID().isNull());
    clip.setMediaFilePath(dir.filePath(QStringLiteral("gone.wav")));
    EXPECT_FALSE(clip.dictionary().contains("mediaItemUniqueID"));

    // A clip read without a fade-out mode stores the preferred one.
    const SoundClipPtr bare = SoundClip::clipWithDictionary({});
    EXPECT_TRUE(bare->fadeOutMode().isNull());
    EXPECT_EQ(bare->dictionary().value("fadeOutLimit"), QVariant(QStringLiteral("Auto")));
}

TEST(SoundClipDictionary, MissingAndWrongKindsReadAsMissing) {
    const QVariantMap wrong{
        {"volume", QStringLiteral("loud")},
        {"averageAudioLevel", QVariantList{1}},
        {"hasInPoint", QStringLiteral("yes")},
        {"title", 5},
        {"mediaFilePath", QByteArray("/bytes")},
        {"thumbnail", QStringLiteral("not data")},
        {"mediaLastModificationDate", QStringLiteral("2020-01-01")},
        {"MIDINote", QStringLiteral("C4")},
        {"validationStatus", QVariantMap{}},
        {"year", 1e300},
        {"mediaFileBookmarkData", 7},
    };
    for (const QVariantMap& d : {QVariantMap(), wrong}) {
        const SoundClipPtr clip = SoundClip::clipWithDictionary(d);
        EXPECT_EQ(clip->volume(), 1.0); // unity, not a silent clip
        EXPECT_EQ(clip->averageAudioLevel(), 0.0);
        EXPECT_FALSE(clip->hasInPoint());
        EXPECT_TRUE(clip->title().isNull());
        EXPECT_TRUE(clip->mediaFilePath().isNull());
        EXPECT_TRUE(clip->thumbnail().isNull());
        EXPECT_FALSE(clip->mediaLastModificationDate().isValid());
        EXPECT_FALSE(clip->MIDINote().isValid());
        EXPECT_EQ(clip->validationStatus(), 0);
        EXPECT_TRUE(clip->mediaFileBookmarkData().isNull());
        EXPECT_EQ(clip->soundClipUniqueID().size(), 36);
        EXPECT_FALSE(clip->useDefaultFadeOut());
        EXPECT_FALSE(clip->useOnOutputA());
    }
    // Numbers of other widths count as numbers.
    const SoundClipPtr clip = SoundClip::clipWithDictionary(
        {{"volume", 1}, {"year", 1984.0}, {"hasOutPoint", qint64(1)}, {"validationStatus", true}});
    EXPECT_EQ(clip->volume(), 1.0);
    EXPECT_EQ(clip->year(), 1984);
    EXPECT_TRUE(clip->hasOutPoint());
    EXPECT_EQ(clip->validationStatus(), 1);
}

// A stored clip (a playlist's, a preset's, the library's) whose average level no analysis gives: 1e300 made
// it silent under auto gain, 5.0 23.6 dB quieter, -1 6 dB louder. Such a level counts as missing: the clip
// plays uncorrected and is analysed again. Levels an analysis gives are taken as they are.
TEST(SoundClipDictionary, AnAverageLevelNoAnalysisGivesCountsAsMissing) {
    const struct {
        double stored;
        bool taken;
    } cases[] = {{1e300, false}, {5.0, false},          {-1.0, false},     {1.0000001, false},
                 {-1e-9, false}, {std::nan(""), false}, {HUGE_VAL, false}, {0.0, true},
                 {0.33, true},   {0.9999, true},        {1.0, true}};
    for (const auto& c : cases) {
        SoundClip analysed;
        analysed.setIsComplete(true);
        analysed.setAverageAudioLevel(0.5);
        QVariantMap stored = analysed.dictionary();
        stored.insert(QStringLiteral("averageAudioLevel"), c.stored);
        const SoundClipPtr clip = SoundClip::clipWithDictionary(stored);
        EXPECT_EQ(clip->isComplete(), c.taken) << c.stored;
        if (c.taken) {
            EXPECT_EQ(clip->averageAudioLevel(), c.stored);
            continue;
        }
        EXPECT_EQ(clip->averageAudioLevel(), 1.0) << c.stored << " reads as not analysed";
        EXPECT_EQ(clip->autoGainCorrection(), 1.0) << c.stored << " plays uncorrected";
        SoundClip onto;
        onto.setDictionary(stored);
        EXPECT_FALSE(onto.isComplete()) << c.stored;
    }
}

TEST(SoundClipDictionary, ThumbnailRule) {
    QImage art(20, 20, QImage::Format_RGB32);
    art.fill(QColor(10, 200, 30));
    const QByteArray tiff = ThumbnailCodec::tiffDataWithImage(art);
    const struct {
        QVariant thumbnail;
        qint64 validation;
        const char* expected; // "art", "default" or "none"
    } cases[] = {
        {QVariant(), 2, "default"},
        {QVariant(), 1, "none"},
        {QVariant(), 3, "none"},
        {tiff, 1, "art"},
        {tiff, 2, "art"},
        {QByteArray("garbage"), 2, "default"},
        {QByteArray("garbage"), 0, "none"},
    };
    for (const auto& c : cases) {
        QVariantMap d{{"validationStatus", c.validation}};
        if (c.thumbnail.isValid())
            d.insert("thumbnail", c.thumbnail);
        for (int reader = 0; reader < 2; ++reader) {
            SoundClipPtr clip = SoundClip::clipWithDictionary({});
            clip->setThumbnail(art);
            if (reader == 0)
                clip = SoundClip::clipWithDictionary(d);
            else
                clip->setDictionary(d);
            const QImage image = clip->thumbnail();
            const std::string what = c.expected;
            if (what == "none")
                EXPECT_TRUE(image.isNull()) << c.validation << " reader " << reader;
            else if (what == "default")
                EXPECT_EQ(image, SoundClip::defaultThumbnail()) << c.validation << " reader " << reader;
            else
                EXPECT_EQ(image.size(), art.size()) << c.validation << " reader " << reader;
        }
    }
}

TEST(SoundClipDictionary, StoredThumbnailsAreWrittenBackAsTheyCame) {
    QImage art(40, 30, QImage::Format_RGB32);
    art.fill(QColor(120, 60, 200));
    const QByteArray tiff = ThumbnailCodec::tiffDataWithImage(art);
    SoundClipPtr clip = SoundClip::clipWithDictionary({{"thumbnail", tiff}});
    // Saved again and again (through copies too) without being encoded anew.
    for (int generation = 0; generation < 3; ++generation) {
        EXPECT_EQ(clip->dictionary().value("thumbnail").toByteArray(), tiff) << generation;
        clip = SoundClip::clipWithDictionary(clip->copy()->dictionary());
    }
    // A new picture is encoded.
    clip->setThumbnail(SoundClip::defaultThumbnail());
    const QByteArray encoded = clip->dictionary().value("thumbnail").toByteArray();
    EXPECT_NE(encoded, tiff);
    EXPECT_EQ(ThumbnailCodec::imageWithData(encoded).size(), QSize(88, 88));
}

TEST(SoundClipDictionary, SetDictionaryKeepsOfflineAndRunTimeState) {
    const QVariantMap golden = fixture();
    for (qint32 status :
         {SoundClip::PlaybackOffline, SoundClip::PlaybackPlaying, SoundClip::PlaybackPaused}) {
        SoundClip clip;
        clip.setPlaybackStatus(status);
        clip.setFadeStatus(SoundClip::FadeIn);
        clip.setAlreadyPlayed(true);
        clip.setUseOnOutputA(false);
        clip.setIsProcessing(true);
        clip.setZoomPositionForWaveform(0.25);
        clip.setOutPointIsAutomatic(true);
        clip.setIsStartingAPlaylist(true);
        clip.setDictionary(golden);
        EXPECT_EQ(clip.playbackStatus(), status == SoundClip::PlaybackOffline ? SoundClip::PlaybackOffline
                                                                              : SoundClip::PlaybackStopped);
        EXPECT_EQ(clip.fadeStatus(), SoundClip::FadeNone);
        EXPECT_TRUE(clip.alreadyPlayed());
        EXPECT_FALSE(clip.useOnOutputA());
        EXPECT_TRUE(clip.isProcessing());
        EXPECT_EQ(clip.zoomPositionForWaveform(), 0.25);
        EXPECT_FALSE(clip.outPointIsAutomatic());
        EXPECT_FALSE(clip.isStartingAPlaylist());
        EXPECT_EQ(clip.fadeVolume(), 0.0f);
        EXPECT_EQ(clip.soundClipUniqueID(), golden.value("uniqueID").toString());
        EXPECT_EQ(clip.title(), QStringLiteral("Jingle Ünë"));
        EXPECT_EQ(clip.MIDIChannel().toInt(), 3);
    }
}

TEST(SoundClipDictionary, CopyCarriesEverythingButIdentityAndStatus) {
    const SoundClipPtr source = fixtureClip();
    source->setThumbnail(SoundClip::defaultThumbnail());
    source->setWaveformDisplayed(true);
    source->setAccessDenied(true);
    source->setOutPointIsAutomatic(true);
    const SoundClipPtr copy = source->copy();
    EXPECT_NE(copy->soundClipUniqueID(), source->soundClipUniqueID());
    EXPECT_EQ(copy->playbackStatus(), SoundClip::PlaybackStopped);
    EXPECT_EQ(copy->fadeStatus(), SoundClip::FadeNone);
    EXPECT_EQ(source->playbackStatus(), SoundClip::PlaybackPlaying);
    EXPECT_EQ(copy->fadeVolume(), 0.5f);
    EXPECT_TRUE(copy->alreadyPlayed() && copy->isProcessing() && copy->waveformDisplayed() &&
                copy->accessDenied() && copy->outPointIsAutomatic());
    EXPECT_EQ(copy->zoomLevelForWaveform(), 3);
    EXPECT_EQ(copy->relativeStartTimeInSeconds(), 600);
    EXPECT_EQ(copy->thumbnail(), source->thumbnail());
    QVariantMap a = source->dictionary(), b = copy->dictionary();
    a.remove("uniqueID");
    b.remove("uniqueID");
    EXPECT_EQ(a, b);
}

TEST(SoundClipDictionary, ArchivedFormIsTheDictionary) {
    const SoundClipPtr source = fixtureClip();
    const QVariant encoded = source->encodedObject();
    ASSERT_TRUE(encoded.canConvert<platform::ArchivedObject>());
    const auto object = encoded.value<platform::ArchivedObject>();
    EXPECT_EQ(object.className, QStringLiteral("SoundClip"));
    EXPECT_EQ(object.fields.keys(), QStringList{QStringLiteral("$0")});

    // Through a real keyed archive and back.
    QString error;
    const QByteArray archive = platform::KeyedArchiver::archivedDataWithRootObject(encoded);
    ASSERT_FALSE(archive.isEmpty());
    const QVariant unarchived = platform::KeyedUnarchiver::unarchivedObjectWithData(archive, &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    const SoundClipPtr decoded = SoundClip::clipWithEncodedObject(unarchived);
    EXPECT_EQ(decoded->title(), source->title());
    EXPECT_EQ(decoded->inPointInSeconds(), source->inPointInSeconds());
    EXPECT_EQ(decoded->mediaLastModificationDate(), source->mediaLastModificationDate());
    EXPECT_NE(decoded->soundClipUniqueID(), source->soundClipUniqueID());

    for (const QVariant& nothing :
         {QVariant(), QVariant(QStringLiteral("text")),
          QVariant::fromValue(platform::ArchivedObject{QStringLiteral("OtherClass"), {}, object.fields})}) {
        const SoundClipPtr fromNothing = SoundClip::clipWithEncodedObject(nothing);
        EXPECT_EQ(fromNothing->soundClipUniqueID().size(), 36);
        EXPECT_TRUE(fromNothing->title().isNull());
        EXPECT_EQ(fromNothing->volume(), 0.0);
    }
}

TEST(SoundClipDictionary, OwnBookmarksResolveToTheirFile) {
    QTemporaryDir dir;
    const QString path = makeFile(dir.filePath(QStringLiteral("Bookmarked.wav")));
    const QVariantMap d{{"mediaFilePath", QStringLiteral("/old/place/Bookmarked.wav")},
                        {"mediaFileBookmarkData", platform::Bookmark::dataWithFilePath(path)}};
    const SoundClipPtr clip = SoundClip::clipWithDictionary(d);
    EXPECT_EQ(clip->sandboxFileAccessPath(), path);
    EXPECT_EQ(clip->mediaFilePath(), QStringLiteral("/old/place/Bookmarked.wav"));
    // setDictionary does not resolve.
    SoundClip other;
    other.setDictionary(d);
    EXPECT_TRUE(other.sandboxFileAccessPath().isEmpty());
}

TEST(SoundClipDictionary, AThumbnailClearedBeforeItWasShownIsNotWrittenBack) {
    QImage art(20, 20, QImage::Format_RGB32);
    art.fill(QColor(10, 200, 30));
    const SoundClipPtr clip =
        SoundClip::clipWithDictionary({{"thumbnail", ThumbnailCodec::tiffDataWithImage(art)}});
    clip->setThumbnail(QImage());
    EXPECT_FALSE(clip->dictionary().contains("thumbnail"));
    EXPECT_TRUE(clip->thumbnail().isNull());
}
