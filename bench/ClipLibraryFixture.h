// Clip information databases of a station's size for the benchmarks, written by the database itself.
// They are made in a temporary folder once per run, or kept in OMBREL_BENCH_DATABASES and reused.
#pragma once

#include "clips/ClipInfoDatabase.h"
#include "clips/SoundClip.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMap>
#include <QTemporaryDir>
#include <QTimeZone>

#include <benchmark/benchmark.h>

#include <map>

class ClipLibraryFixture {
public:
    // A library as analysis leaves it: ten tracks an album, the album's artwork on each of its tracks
    // (every third album has none and shows the default picture), every text its own.
    static SoundClipPtr analysedClip(int index, const QString& idPrefix = QStringLiteral("B")) {
        const int album = index / 10;
        auto clip = std::make_shared<SoundClip>();
        const QString artist = QStringLiteral("Artist %1").arg(album / 3);
        const QString albumTitle = QStringLiteral("Album %1").arg(album);
        const QString title = QStringLiteral("Track %1").arg(index);
        clip->setMediaFilePath(
            QStringLiteral("/home/station/Music/%1/%2/%3.mp3").arg(artist, albumTitle, title));
        clip->setTitle(title);
        clip->setDisplayName(title);
        clip->setArtist(artist);
        clip->setAlbum(albumTitle);
        clip->setYear(1960 + album % 60);
        const double seconds = 150.0 + (index * 7919) % 200;
        clip->setMediaDurationInSeconds(seconds);
        clip->setMediaDurationAsString(SoundClip::stringWithSeconds(seconds));
        clip->setAutoInPointInSeconds(0.2 + (index % 10) / 10.0);
        clip->setAutoOutPointInSeconds(seconds - 3.0);
        clip->setAutoInPointFound(true);
        clip->setAutoInPointActivated(true);
        clip->setAutoOutPointFound(true);
        clip->setAutoOutPointActivated(true);
        clip->setAverageAudioLevel(0.2 + (index % 50) / 100.0);
        clip->setValidationStatus(SoundClip::Valid);
        clip->setPlaybackStatus(SoundClip::PlaybackStopped);
        clip->setMediaLastModificationDate(
            QDateTime::fromSecsSinceEpoch(1500000000 + index, QTimeZone::utc()));
        clip->setIsComplete(true);
        clip->setMediaItemUniqueID(QStringLiteral("%1%2-%3-0000-0000-0000-0000")
                                       .arg(idPrefix)
                                       .arg(index / 10000, 4 - int(idPrefix.size()), 10, QLatin1Char('0'))
                                       .arg(index % 10000, 4, 10, QLatin1Char('0')));
        static std::map<int, QImage> artwork;
        if (album % 3 == 0) {
            clip->setThumbnail(SoundClip::defaultThumbnail());
        } else {
            QImage& picture = artwork[album];
            if (picture.isNull()) {
                picture = QImage(88, 88, QImage::Format_RGB32);
                for (int y = 0; y < 88; ++y)
                    for (int x = 0; x < 88; ++x)
                        picture.setPixel(x, y, qRgb((x * album) % 256, (y * 3 + album) % 256, (x + y) % 256));
            }
            clip->setThumbnail(picture);
        }
        return clip;
    }

    // The benchmarks' main: the databases are written with the clips' preferences, so a home of its own
    // keeps the user's untouched.
    static int runBenchmarks(int argc, char** argv) {
        static QTemporaryDir home;
        qputenv("HOME", home.path().toUtf8());
        QCoreApplication app(argc, argv);
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        return 0;
    }

    // The database folder holding `count` clips.
    static QString databaseFolder(int count) {
        static QMap<int, QString> made;
        if (made.contains(count))
            return made.value(count);
        const QString kept = qEnvironmentVariable("OMBREL_BENCH_DATABASES");
        static QTemporaryDir temporary;
        const QString path =
            QDir(kept.isEmpty() ? temporary.path() : kept).filePath(QStringLiteral("db%1").arg(count));
        if (kept.isEmpty() || !QFile::exists(QDir(path).filePath(ClipInfoDatabase::DatabaseFileName))) {
            ClipInfoDatabase database(path);
            for (int i = 0; i < count; ++i)
                database.addSoundClip(analysedClip(i));
            database.waitForPendingSaves();
        }
        made.insert(count, path);
        return path;
    }
};
