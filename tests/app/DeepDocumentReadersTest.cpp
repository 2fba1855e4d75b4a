#include "common/DamagedFiles.h"
#include "common/TestHome.h"

#include "clips/WaveformData.h"
#include "platform/KeyedUnarchiver.h"
#include "platform/PreferencesFile.h"
#include "playlist/ClipPasteboard.h"
#include "playlist/PlaylistDocument.h"
#include "playlist/PlaylistDurationReader.h"
#include "preset/PresetDocument.h"
#include "schedule/CPlaylistDatabase.h"

#include <QMimeData>

#include <functional>

#include <gtest/gtest.h>

// One XML document of 200,000 nested arrays (3 MB), handed to every reader of outside XML: libplist would
// build it whole and overflow the stack freeing it. Each reader refuses it as it refuses any unreadable
// input, and the program goes on. (The Stream Deck library's readers are tried in its own tests.)
TEST(DeepDocumentReaders, EveryReaderRefusesATooDeepDocument) {
    TestHome home;
    const QByteArray deep = damagedfiles::deepXml(200000);
    const QString path = home.filePath("Deep.ombrelplaylist");
    ASSERT_TRUE(damagedfiles::writeFile(path, deep));
    const struct {
        const char* reader;
        std::function<bool()> refuses;
    } readers[] = {
        {"playlist document",
         [&] {
             PlaylistDocument document;
             QString error;
             return !document.readFromData(deep, PlaylistDocument::fileType(), &error) &&
                    error.contains("nested more than");
         }},
        {"preset document",
         [&] {
             PresetDocument document;
             QString error;
             return !document.readFromData(deep, PresetDocument::fileType(), &error) &&
                    error.contains("nested more than");
         }},
        {"clip pasteboard",
         [&] {
             QMimeData data;
             data.setData(ClipPasteboard::clipMimeType(), deep);
             return !ClipPasteboard::clips(&data);
         }},
        {"keyed archive",
         [&] { return !platform::KeyedUnarchiver::unarchivedObjectWithData(deep).isValid(); }},
        {"waveform file", [&] { return !WaveformData::waveFormDataWithContentsOfFile(path); }},
        {"playlist duration cache file",
         [&] {
             return CPlaylistDatabase(path,
                                      [](const QString&, int*, const PlaylistMeasurement*) { return 0.0; })
                 .knownPlaylists()
                 .isEmpty();
         }},
        {"playlist measured for a schedule",
         [&] { return PlaylistDurationReader::durationOfPlaylistFile(path, nullptr) == 0.0; }},
        {"preferences file", [&] { return platform::PreferencesFile(path).read().isEmpty(); }},
    };
    for (const auto& reader : readers)
        EXPECT_TRUE(reader.refuses()) << reader.reader;
}
