#include "common/DamagedFiles.h"
#include "common/TestHome.h"

#include "clips/WaveformData.h"
#include "platform/KeyedUnarchiver.h"
#include "platform/PreferencesFile.h"
#include "platform/ShutdownWatcher.h"
#include "playlist/ClipPasteboard.h"
#include "playlist/PlaylistDocument.h"
#include "playlist/PlaylistDurationReader.h"
#include "preset/PresetDocument.h"
#include "schedule/CPlaylistDatabase.h"

#include <QMimeData>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>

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
