#include "common/DamagedFiles.h"
#include "common/TestHome.h"
#include "fuzz/PlistShapes.h"

#include "clips/WaveformData.h"
#include "platform/KeyedUnarchiver.h"
#include "platform/PreferencesFile.h"
#include "platform/PropertyList.h"
#include "platform/ShutdownWatcher.h"
#include "playlist/ClipPasteboard.h"
#include "playlist/PlaylistDocument.h"
#include "playlist/PlaylistDurationReader.h"
#include "preset/PresetDocument.h"
#include "schedule/CPlaylistDatabase.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMimeData>
#include <QProcess>
#include <QStandardPaths>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <utility>

#include <gtest/gtest.h>

// XML documents libplist would build too deep (200,000 nested arrays, 3 MB; as many arrays each followed by a
// <plist> wrapper, which libplist takes as no container, 6.6 MB) or too slowly (one dictionary of 1,000,000
// keys, 24 MB, half a minute), handed to every reader of outside XML: libplist would overflow the stack
// freeing the deep ones and hold the program on the large one. Each reader refuses them as it refuses any
// unreadable input, and the program goes on. (The Stream Deck library's readers are tried in its own tests.)
TEST(DeepDocumentReaders, EveryReaderRefusesWhatLibplistWouldBuildTooDeepOrTooSlowly) {
    TestHome home;
    const struct {
        const char* name;
        QByteArray xml;
        const char* error;
    } documents[] = {
        {"200,000 nested arrays", damagedfiles::deepXml(200000), "nested more than"},
        {"arrays with an empty key in a wrapper", damagedfiles::wrappedDeepXml(200000, "<key></key>"),
         "nested more than"},
        {"arrays with a string in a wrapper", damagedfiles::wrappedDeepXml(200000, "<string>a</string>"),
         "nested more than"},
        {"arrays with true in a wrapper", damagedfiles::wrappedDeepXml(200000, "<true/>"),
         "nested more than"},
        {"arrays with an empty array in a wrapper", damagedfiles::wrappedDeepXml(200000, "<array/>"),
         "nested more than"},
        {"arrays with <key/> in a wrapper", damagedfiles::wrappedDeepXml(200000, "<key/>"),
         "nested more than"},
        {"a dictionary of 1,000,000 keys", damagedfiles::manyKeysXml(1000000), "too many keys"},
    };
    for (const auto& document : documents) {
        const QByteArray& xml = document.xml;
        const QString path = home.filePath("Hostile.ombrelplaylist");
        ASSERT_TRUE(damagedfiles::writeFile(path, xml));
        const struct {
            const char* reader;
            std::function<bool()> refuses;
        } readers[] = {
            {"playlist document",
             [&] {
                 PlaylistDocument playlist;
                 QString error;
                 return !playlist.readFromData(xml, PlaylistDocument::fileType(), &error) &&
                        error.contains(document.error);
             }},
            {"preset document",
             [&] {
                 PresetDocument preset;
                 QString error;
                 return !preset.readFromData(xml, PresetDocument::fileType(), &error) &&
                        error.contains(document.error);
             }},
            {"clip pasteboard",
             [&] {
                 QMimeData data;
                 data.setData(ClipPasteboard::clipMimeType(), xml);
                 return !ClipPasteboard::clips(&data);
             }},
            {"keyed archive",
             [&] { return !platform::KeyedUnarchiver::unarchivedObjectWithData(xml).isValid(); }},
            {"waveform file", [&] { return !WaveformData::waveFormDataWithContentsOfFile(path); }},
            {"playlist duration cache file",
             [&] {
                 return CPlaylistDatabase(
                            path, [](const QString&, int*, const PlaylistMeasurement*) { return 0.0; })
                     .knownPlaylists()
                     .isEmpty();
             }},
            {"playlist measured for a schedule",
             [&] { return PlaylistDurationReader::durationOfPlaylistFile(path, nullptr) == 0.0; }},
            {"preferences file", [&] { return platform::PreferencesFile(path).read().isEmpty(); }},
        };
        for (const auto& reader : readers)
            EXPECT_TRUE(reader.refuses()) << reader.reader << ", " << document.name;
    }
}

// A playlist or preset of 3,000,000 small dictionaries (200 MB), which libplist reads for seconds, named
// at launch when SIGTERM comes: its reading ends at once, so that the program answers the signal. In a
// process of its own, since the signal stays caught.
TEST(DeepDocumentReaders, ADocumentsReadingEndsWhenSigtermComes) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const QByteArray large = damagedfiles::largeArrayXml(3000000);
    const struct {
        const char* name;
        std::function<QString()> readingError;
    } readers[] = {
        {"playlist",
         [&] {
             PlaylistDocument playlist;
             QString error;
             playlist.readFromData(large, PlaylistDocument::fileType(), &error);
             return error;
         }},
        {"preset",
         [&] {
             PresetDocument preset;
             QString error;
             preset.readFromData(large, PresetDocument::fileType(), &error);
             return error;
         }},
    };
    for (const auto& reader : readers)
        EXPECT_EXIT(
            {
                platform::ShutdownWatcher::catchSignalsEarly();
                std::raise(SIGTERM);
                const QString error = reader.readingError();
                std::fprintf(stderr, "%s\n", qPrintable(error));
                std::_Exit(error.contains("cancelled") ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "cancelled")
            << reader.name;
}

// A binary playlist, preset or clip data whose list names one clip dictionary 3,000,000 times, each reference
// padded with an unnamed byte (7 MB), and the same unpadded at 250,000 (250 KB): the list reads within its
// reader's share, since each object is built once, but each entry would build a clip of its own (3 M clips,
// gigabytes). Each reader refuses them, at once and before building the clips, with the reason; the same
// document naming the clip 2,000 times in the bytes as many real entries take still opens.
TEST(DeepDocumentReaders, ADocumentNamingOneClipManyTimesIsRefusedBeforeItsClipsAreBuilt) {
    TestHome home;
    using plistshapes::Kind;
    // Each gives the clips it built, or -1 when it refused the document.
    const struct {
        const char* name;
        std::function<qsizetype(const QByteArray&, QString&)> clipsBuilt;
        Kind kind;
    } readers[] = {
        {"playlist document",
         [](const QByteArray& bytes, QString& error) {
             PlaylistDocument playlist;
             return playlist.readFromData(bytes, PlaylistDocument::fileType(), &error)
                        ? playlist.playlistItems().size()
                        : -1;
         },
         Kind::Playlist},
        {"preset document",
         [](const QByteArray& bytes, QString& error) {
             PresetDocument preset;
             return preset.readFromData(bytes, PresetDocument::fileType(), &error) ? qsizetype(1) : -1;
         },
         Kind::Preset},
        {"clip data",
         [](const QByteArray& bytes, QString&) {
             QMimeData data;
             data.setData(ClipPasteboard::clipMimeType(), bytes);
             const auto clips = ClipPasteboard::clips(&data);
             return clips ? clips->size() : -1;
         },
         Kind::ClipData},
    };
    for (const auto& reader : readers) {
        SCOPED_TRACE(reader.name);
        QString error;
        EXPECT_EQ(reader.clipsBuilt(plistshapes::sharedEntries(reader.kind, 2000, 100), error),
                  reader.kind == Kind::Preset ? 1 : 2000)
            << error.toStdString();
        for (const auto& [entries, padding] : {std::pair<uint64_t, size_t>{3'000'000, 1}, {250'000, 0}}) {
            const QByteArray bytes = plistshapes::sharedEntries(reader.kind, entries, padding);
            QElapsedTimer clock;
            clock.start();
            error.clear();
            const qsizetype built = reader.clipsBuilt(bytes, error);
            std::printf("[          ] %s of %lld bytes naming one clip %llu times: %s in %lld ms %s\n",
                        reader.name, static_cast<long long>(bytes.size()),
                        static_cast<unsigned long long>(entries), built < 0 ? "refused" : "opened",
                        static_cast<long long>(clock.elapsed()), qPrintable(error));
            EXPECT_EQ(built, -1) << entries;
            // Some tenths of a second here, a few seconds under the sanitizers; building the clips took a
            // minute.
            EXPECT_LT(clock.elapsed(), 10000);
            if (reader.kind != Kind::ClipData)
                EXPECT_TRUE(error.contains("names more clips")) << error.toStdString();
        }
    }
}

// The honest twins of the documents above: playlists and presets another tool wrote (Python's plistlib),
// whose entries name only their file (a row of 200 in 56 bytes; one file named on 10,000 rows in 11) or a
// file and its button (a full preset in 5 KB), up to 10,000 rows in binary and in XML, and one file on 10,000
// rows as libplist writes it (10 bytes a row, near the fewest a row can take): each opens whole, as the
// intact file it is.
TEST(DeepDocumentReaders, CompactDocumentsOtherToolsWriteOpenWhole) {
    if (QStandardPaths::findExecutable("python3").isEmpty())
        GTEST_SKIP() << "python3 is not installed";
    TestHome home;
    QProcess python;
    python.start("python3", {OMBREL_TEST_DATA_DIR "/honest_documents.py", home.path()});
    ASSERT_TRUE(python.waitForFinished(60000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    QFile manifest(home.filePath("manifest.txt"));
    ASSERT_TRUE(manifest.open(QIODevice::ReadOnly));
    QList<std::pair<QString, QByteArray>> documents;
    QList<int> named;
    for (const QByteArray& line : manifest.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() != 2)
            continue;
        QFile file(home.filePath(QString::fromUtf8(fields[0])));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << fields[0].toStdString();
        documents.append({QString::fromUtf8(fields[0]), file.readAll()});
        named.append(fields[1].toInt());
    }
    ASSERT_EQ(documents.size(), 7);
    const QVariantList oneFile(10000, QVariantMap{{"mediaFilePath", "/home/studio/Jingles/Station ID.wav"}});
    documents.append({"One file by libplist.ombrelplaylist",
                      platform::PropertyList::write(QVariantMap{{"clips", oneFile}},
                                                    platform::PropertyList::Format::Binary)});
    named.append(10000);
    ASSERT_LT(documents.last().second.size(), 11 * 10000) << "some 10 bytes a row";
    for (qsizetype i = 0; i < documents.size(); ++i) {
        const auto& [name, bytes] = documents[i];
        SCOPED_TRACE(name.toStdString());
        QString error;
        if (name.endsWith(".ombrelpreset")) {
            PresetDocument preset;
            ASSERT_TRUE(preset.readFromData(bytes, PresetDocument::fileType(), &error))
                << error.toStdString();
            int buttons = 0;
            for (int bank = 0; bank < PresetDocument::bankCount; ++bank)
                for (int button = 0; button < PresetDocument::clipsCount; ++button)
                    buttons += !preset.clipAt(button, bank)->mediaFilePath().isEmpty();
            EXPECT_EQ(buttons, named[i]);
        } else {
            PlaylistDocument playlist;
            ASSERT_TRUE(playlist.readFromData(bytes, PlaylistDocument::fileType(), &error))
                << error.toStdString();
            EXPECT_EQ(playlist.playlistItems().size(), named[i]);
        }
    }
}
