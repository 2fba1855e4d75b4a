#include "Readers.h"

#include "clips/ClipEntryBudget.h"
#include "clips/ClipInfoDatabase.h"
#include "clips/SoundClip.h"
#include "clips/WaveformData.h"
#include "core/UserDefaults.h"
#include "platform/KeyedUnarchiver.h"
#include "platform/PropertyList.h"
#include "platform/XmlPlistScan.h"
#include "playlist/ClipPasteboard.h"
#include "playlist/PlaylistFile.h"
#include "preset/PresetFile.h"
#include "schedule/LocalDateTimeParser.h"
#include "schedule/ScheduleFile.h"
#include "schedule/ScheduleReadProgress.h"
#include "tests/common/LibplistReading.h"

#include <QCoreApplication>
#include <QMimeData>
#include <QTemporaryDir>

#include <sys/mman.h>
#include <unistd.h>

namespace fuzzreaders {

namespace {

void readAnyPropertyList(const QByteArray& input) {
    QString error;
    platform::PropertyList::read(input, &error);
}

void readKeyedArchive(const QByteArray& input) {
    QString error;
    bool ok = false;
    platform::KeyedUnarchiver::unarchivedObjectWithData(input, &error, &ok);
}

void readWaveform(const QByteArray& input) {
    WaveformData::waveFormDataWithData(input);
}

// As the playlist document reads its file: the list, then its clips; their number, or -1 when refused.
qsizetype openPlaylist(const QByteArray& input) {
    QString reason;
    const QVariant root = platform::PropertyList::read(input, &reason);
    if (!root.isValid())
        return -1;
    const std::optional<PlaylistFile> file = PlaylistFile::fromPropertyList(root, &reason);
    if (!file)
        return -1;
    int skipped = 0;
    const auto clips = file->buildClips(ClipEntryBudget::Document::of(input), nullptr, &skipped, &reason);
    return clips ? clips->size() : -1;
}
void readPlaylist(const QByteArray& input) {
    openPlaylist(input);
}

// As the preset document reads its file: the list, then its buttons' clips.
qsizetype openPreset(const QByteArray& input) {
    QString reason;
    const QVariant root = platform::PropertyList::read(input, &reason);
    if (root.typeId() != QMetaType::QVariantMap)
        return -1;
    const auto clips =
        PresetFile::buttonClips(root.toMap(), 12, 24, ClipEntryBudget::Document::of(input), nullptr, &reason);
    return clips ? qsizetype(clips->size()) : -1;
}
void readPreset(const QByteArray& input) {
    openPreset(input);
}

// Clip data pasted or dropped onto a playlist or preset window.
void readClipData(const QByteArray& input) {
    QMimeData data;
    data.setData(ClipPasteboard::clipMimeType(), input);
    ClipPasteboard::clips(&data);
}

void readClipDatabase(const QByteArray& input) {
    bool complete = false, readable = false;
    ClipInfoDatabase::clipsFromArchive(input, nullptr, complete, readable);
}

// As the schedule's reading thread reads its file, with no playlist there, its progress crossing to the
// main thread as the engine's does: what the reading queues for the main thread is delivered, and charged,
// before the reading counts as done.
void readSchedule(const QByteArray& input) {
    const std::optional<QString> text = ScheduleFile::decode(input);
    if (!text)
        return;
    ScheduleItem::LineContext context;
    context.scheduleFolder = QStringLiteral("/nonexistent");
    context.exists = [](const QString&) { return false; };
    context.duration = [](const QString&, int*) { return 0.0; };
    context.parser = &LocalDateTimeParser::shared();
    QObject mainThread;
    ScheduleReadProgress progress;
    [[maybe_unused]] double shown = 0;
    ScheduleFile::readItems(*text, context, QStringLiteral("%d/%m  %H:%M:%S (%a)"), nullptr,
                            [&](double ratio) {
                                if (progress.report(ratio))
                                    QMetaObject::invokeMethod(
                                        &mainThread, [&] { shown = progress.take(); }, Qt::QueuedConnection);
                            });
    QCoreApplication::sendPostedEvents(&mainThread);
}

// The preferences file, read from a file in memory as the store reads it at launch, and every value
// through the typed getters the program reads them with.
void readPreferences(const QByteArray& input) {
    static const int descriptor = ::memfd_create("preferences", 0);
    if (descriptor < 0 || ::ftruncate(descriptor, 0) != 0 ||
        ::pwrite(descriptor, input.constData(), size_t(input.size()), 0) != input.size())
        return;
    UserDefaults defaults(QStringLiteral("/proc/self/fd/%1").arg(descriptor));
    defaults.registerDefaults(UserDefaults::registeredDefaults());
    for (const QString& key : defaults.dictionaryRepresentation().keys()) {
        defaults.boolForKey(key);
        defaults.doubleForKey(key);
        defaults.integerForKey(key);
        defaults.stringForKey(key);
        defaults.arrayForKey(key);
        defaults.dataForKey(key);
    }
}

// In a build with the sanitizers and coverage (the fuzz targets', the suite's second run): time, some
// three times the slowest reading of an ordinary document (a dictionary of many keys, 1.4 us a byte), and
// a few milliseconds; memory, a little more than the most compact documents build (an array of <true/>,
// 16 bytes for each), and what the first steps of any reading take. A reading that grows faster than its
// input passes these within some tens of kilobytes.
constexpr costoracle::Limits kPropertyListCost{4e-6, 0.005, 40, 256 << 10};
constexpr costoracle::Limits kClipCost{6e-6, 0.01, 48, 256 << 10};
constexpr costoracle::Limits kScheduleCost{6e-6, 0.01, 48, 256 << 10};
// What a kind's whole opening needs (the list and what is built from it), measured on the program's own
// files, with a little room: playlists and presets in XML some 7 bytes a byte, clip data 13, of one row
// copied many times 23; a library 13; a waveform 2. A document's list may take what any binary list may
// (40, one object named by every reference). Its clips, some 1.1 KB each, are as many as its bytes hold
// entries of the fewest bytes one takes (ClipEntryBudget): in XML within those 40; in a binary list,
// where a row may take 9 bytes, a clip's share of them more (compact files of other tools build up to 126
// bytes a byte). Whatever its size a document may build a full preset's clips, within the constant.
// Time the same way: a clip takes some 60 us to build in this build, so each clip a document may build
// is given three times that, which an XML entry's bytes already hold (55 bytes at 6 us) and a binary
// entry's 9 do not.
constexpr double kSecondsPerClip = 180e-6;
constexpr double kDocumentSeconds = 0.01 + double(ClipEntryBudget::MinimumClips) * kSecondsPerClip;
constexpr costoracle::Limits kDocumentCost{6e-6, kDocumentSeconds, 40, 1 << 20};
constexpr costoracle::Limits kBinaryDocumentCost{
    6e-6 + kSecondsPerClip / double(ClipEntryBudget::BinaryEntryBytes), kDocumentSeconds,
    40 + double(ClipEntryBudget::BytesPerClip) / double(ClipEntryBudget::BinaryEntryBytes), 1 << 20};
constexpr costoracle::Limits kLibraryCost{6e-6, 0.01, 32, 256 << 10};
constexpr costoracle::Limits kWaveformCost{4e-6, 0.005, 8, 512 << 10};

} // namespace

const std::vector<Reader>& readers() {
    static const std::vector<Reader> all = {
        {"xml_plist", readAnyPropertyList, kPropertyListCost},
        {"binary_plist", readAnyPropertyList, kPropertyListCost},
        {"keyed_archive", readKeyedArchive, kPropertyListCost},
        {"waveform", readWaveform, kWaveformCost},
        {"playlist", readPlaylist, kDocumentCost, kBinaryDocumentCost},
        {"preset", readPreset, kDocumentCost, kBinaryDocumentCost},
        {"clip_data", readClipData, kDocumentCost, kBinaryDocumentCost},
        {"clip_database", readClipDatabase, kLibraryCost},
        {"schedule", readSchedule, kScheduleCost},
        {"preferences", readPreferences, kClipCost},
    };
    return all;
}

const Reader* readerNamed(const std::string& name) {
    for (const Reader& reader : readers())
        if (name == reader.name)
            return &reader;
    return nullptr;
}

costoracle::Limits limitsFor(const Reader& reader, const QByteArray& input) {
    return reader.binaryLimits.bytesPerByte > 0 && input.startsWith("bplist") ? reader.binaryLimits
                                                                              : reader.limits;
}

qsizetype clipsOpened(plistshapes::Kind kind, const QByteArray& document) {
    switch (kind) {
    case plistshapes::Kind::Playlist:
        return openPlaylist(document);
    case plistshapes::Kind::Preset:
        return openPreset(document);
    default:
        return -1;
    }
}

const std::vector<HonestReader>& honestReaders() {
    static const std::vector<HonestReader> all = {
        {"honest_playlist", plistshapes::Kind::Playlist, "playlist"},
        {"honest_preset", plistshapes::Kind::Preset, "preset"},
    };
    return all;
}

const HonestReader* honestReaderNamed(const std::string& name) {
    for (const HonestReader& reader : honestReaders())
        if (name == reader.name)
            return &reader;
    return nullptr;
}

std::string honestFailure(const HonestReader& honest, const plistshapes::HonestShape& shape,
                          double slowdown) {
    const QByteArray document = plistshapes::honestDocument(honest.kind, shape);
    const Reader* reader = readerNamed(honest.reader);
    if (!reader)
        return std::string("no reader is named ") + honest.reader;
    qsizetype opened = -1;
    const std::string over =
        costoracle::overShare([&] { opened = clipsOpened(honest.kind, document); }, size_t(document.size()),
                              limitsFor(*reader, document), slowdown);
    const std::string what = std::to_string(shape.entries) + " entries in " +
                             std::to_string(document.size()) + " bytes (form " +
                             std::to_string(int(shape.form)) + ", paths " + std::to_string(shape.paths) + ")";
    if (opened != shape.entries)
        return (opened < 0 ? "refused " : std::to_string(opened) + " clips of ") + what;
    return over.empty() ? std::string() : over + ": " + what;
}

void prepare() {
    // The schedule's progress is delivered through this thread's event queue, as on the main thread.
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "fuzz";
        static char* argv[] = {name, nullptr};
        static QCoreApplication application(argc, argv);
    }
    static QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral(".config")).toUtf8());
    UserDefaults::installShared();
}

std::string consistencyFailure(const Reader& reader, const QByteArray& input) {
    // libplist reads entities in time that grows with the square of a text, so only small documents are
    // compared with it.
    if (std::string(reader.name) != "xml_plist" || input.size() > 8192 || input.startsWith("bplist"))
        return {};
    const platform::XmlPlistScan::Result scan = platform::XmlPlistScan::scan(input, 512);
    if (scan.verdict == platform::XmlPlistScan::Verdict::Unreadable && !libplistReading(input).isEmpty())
        return "the scan refused an entity libplist reads";
    if (scan.verdict != platform::XmlPlistScan::Verdict::Readable || scan.plainDocument.isEmpty())
        return {};
    if (libplistReading(scan.plainDocument) != libplistReading(input))
        return "the document with its entities read reads otherwise than the document";
    return {};
}

} // namespace fuzzreaders
