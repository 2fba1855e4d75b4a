/*
 * Checks that object graphs survive being written as keyed archives and read back, and that the
 * archives have the layout of NSKeyedArchiver. An archive is a flat object table whose entries
 * refer to each other by index, so many tests look at the table itself as well as at the decoded
 * result. Dictionaries are also archived entry by entry, in memory and into a device, and compared
 * with the archive made in one go. The reader is further given hand-built tables, valid and
 * damaged, which the writer would not produce.
 */
#include "platform/KeyedArchiver.h"
#include "platform/ArchivedObject.h"
#include "platform/KeyedUnarchiver.h"
#include "platform/PropertyList.h"

#include "PlistDescribe.h"

#include <QBuffer>
#include <QDateTime>
#include <QRandomGenerator>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace platform;
using UID = PropertyList::UID;

namespace {

// Builds the graph used for the round trip and for the random damage. It mixes the cases that are
// easily lost: text outside Latin-1, bytes that are not text, a date with milliseconds, a date
// before the 2001 epoch of NSDate (a negative time), empty containers and a string equal to the
// null marker. The dictionary named shared is placed in it three times.
QVariant graph() {
    const QVariantMap shared{
        {"MIDINote", 60LL}, {"MIDIChannel", 1LL}, {"MIDISourceName", QString::fromUtf8("Clé 🎹")}};
    const QVariantMap clip{
        {"mediaFilePath", "/music/a.wav"},
        {"volume", 0.75},
        {"loop", true},
        {"thumbnail", QByteArray("\x00\x01\xff", 3)},
        {"modificationDate", QDateTime::fromMSecsSinceEpoch(1700000000123LL, QTimeZone::utc())},
        {"midi", shared}};
    // The initialiser gives the class name, the superclasses and the fields. The clip's content
    // sits in a field of its own and not directly in the object.
    ArchivedObject soundClip{"SoundClip", {}, {{"$0", clip}}};
    return QVariantMap{
        {"first", shared},
        {"second", QVariantList{shared, QVariant::fromValue(soundClip), 42LL, -7LL, 2.5, false,
                                QVariantList{"x", "y"}}},
        {"empty", QVariantMap{}},
        {"emptyList", QVariantList{}},
        {"null-looking", "$null"},
        {"before2001", QDateTime(QDate(1990, 5, 1), QTime(12, 0), QTimeZone::utc())},
    };
}

// Returns the object table of an archive. Data that does not hold a dictionary gives an empty
// list, so a count over it is zero and the caller's check fails.
QVariantList objectsOf(const QByteArray& archive) {
    return PropertyList::read(archive).toMap().value("$objects").toList();
}

} // namespace

TEST(KeyedArchiver, AGraphRoundTripsWithSharedObjectsWrittenOnce) {
    for (auto format : {PropertyList::Format::Binary, PropertyList::Format::XML}) {
        QString error;
        const QByteArray data = KeyedArchiver::archivedDataWithRootObject(graph(), format, &error);
        ASSERT_FALSE(data.isEmpty()) << error.toStdString();
        bool ok = false;
        const QVariant back = KeyedUnarchiver::unarchivedObjectWithData(data, &error, &ok);
        ASSERT_TRUE(ok) << error.toStdString();
        // Both sides are turned into text first, so a mismatch shows where the graphs differ.
        EXPECT_EQ(describe(back).toStdString(), describe(graph()).toStdString());

        const QVariantMap root = back.toMap();
        const ArchivedObject clip = root.value("second").toList().value(1).value<ArchivedObject>();
        EXPECT_EQ(clip.className, QStringLiteral("SoundClip"));
        // Types are checked as well as values, because a number or a boolean could come back as
        // another type that still converts to the same value. Items 2 and 5 of the list are 42 and
        // false.
        EXPECT_EQ(clip.fields.value("$0").toMap().value("volume").typeId(), QMetaType::Double);
        EXPECT_EQ(root.value("second").toList().value(2).typeId(), QMetaType::LongLong);
        EXPECT_EQ(root.value("second").toList().value(5).typeId(), QMetaType::Bool);
        // Entry 0 of the object table is the string $null and stands for nil. A real string with
        // the same text must come back as a string and not as nil.
        EXPECT_EQ(root.value("null-looking"), QVariant("$null"));

        // The dictionary held three times is one archived object.
        int midiDictionaries = 0;
        // Only the shared dictionary has three keys; the clip and the root have six each, so the
        // size is enough to recognise it.
        for (const QVariant& object : objectsOf(data))
            if (object.toMap().value("NS.keys").toList().size() == 3)
                ++midiDictionaries;
        EXPECT_EQ(midiDictionaries, 1);
    }
}

// A dictionary archived one entry at a time is the archive of the whole (entries without containers
// shared between them), and reads back the same; an entry that cannot be archived is refused by name.
TEST(KeyedArchiver, ADictionaryArchivedEntryByEntryIsTheSameArchive) {
    // All three entries carry equal thumbnail bytes, class names and inner keys, so adding entries
    // one by one has to treat repeated values just as archiving the whole does.
    QVariantMap entries;
    for (int i = 0; i < 3; ++i)
        entries.insert(QStringLiteral("ID%1").arg(i),
                       QVariant::fromValue(
                           ArchivedObject{"SoundClip",
                                          {},
                                          {{"$0", QVariantMap{{"title", QStringLiteral("Track %1").arg(i)},
                                                              {"volume", 0.5},
                                                              {"thumbnail", QByteArray("same")}}}}}));
    // The empty map covers an archive that is finished without any entry added.
    for (const QVariantMap& root : {entries, QVariantMap{}}) {
        KeyedArchiver::DictionaryArchive archive;
        for (auto it = root.cbegin(); it != root.cend(); ++it)
            ASSERT_TRUE(archive.add(it.key(), it.value()));
        const QVariant whole = KeyedArchiver::archiveWithRootObject(root);
        // Comparing the written bytes also compares the order of the object table, so both ways
        // must number their objects alike.
        EXPECT_EQ(PropertyList::write(archive.finish(), PropertyList::Format::Binary),
                  PropertyList::write(whole, PropertyList::Format::Binary));
    }
    KeyedArchiver::DictionaryArchive archive;
    QString error;
    // A default QDateTime is invalid and has no time to store. It sits inside the value, yet the
    // error has to name the outer key, so that the caller knows which entry was refused.
    EXPECT_FALSE(archive.add("bad", QVariantMap{{"date", QDateTime()}}, &error));
    EXPECT_TRUE(error.contains("bad")) << error.toStdString();
}

// Streamed into a device, past the point where it writes what it holds and starts anew, a dictionary's
// archive reads back as the whole one does.
TEST(KeyedArchiver, ADictionaryStreamedIntoADeviceReadsBackTheSame) {
    // The repeated titles make the archive large: Track 1000 and its space are 11 characters, 2200
    // after repeating, and all 2500 titles come to about 5.3 million. The numbers in the keys are
    // padded to five digits, so the map's text order is also their numeric order.
    QVariantMap entries;
    for (int i = 0; i < 2500; ++i)
        entries.insert(
            QStringLiteral("ID%1").arg(i, 5, 10, QLatin1Char('0')),
            QVariant::fromValue(ArchivedObject{
                "SoundClip",
                {},
                {{"$0", QVariantMap{{"title", QStringLiteral("Track %1 ").arg(i).repeated(200)},
                                    {"volume", 0.5},
                                    {"loop", i % 2 == 0},
                                    {"date", QDateTime::fromSecsSinceEpoch(1500000000 + i, QTimeZone::utc())},
                                    {"thumbnail", QByteArray("same")}}}}}));
    QBuffer device;
    ASSERT_TRUE(device.open(QIODevice::WriteOnly));
    {
        KeyedArchiver::DictionaryArchive archive(&device);
        for (auto it = entries.cbegin(); it != entries.cend(); ++it)
            ASSERT_TRUE(archive.add(it.key(), it.value()));
        QString error;
        // The entries alone are not a complete archive; finishWriting has to succeed before the
        // data can be read back.
        ASSERT_TRUE(archive.finishWriting(&error)) << error.toStdString();
    }
    // 4 << 20 is 4194304 bytes. If the sample data were made smaller, this fails instead of
    // letting the test pass without reaching the streaming it is meant to cover.
    ASSERT_GT(device.data().size(), 4 << 20);
    QString error;
    bool ok = false;
    const QVariant back = KeyedUnarchiver::unarchivedObjectWithData(device.data(), &error, &ok);
    ASSERT_TRUE(ok) << error.toStdString();
    EXPECT_EQ(describe(back).toStdString(), describe(entries).toStdString());
}

TEST(KeyedArchiver, WritesTheKeyedArchiveLayout) {
    const QVariant archive =
        PropertyList::read(KeyedArchiver::archivedDataWithRootObject(QVariantMap{{"k", QVariantList{"v"}}}));
    const QVariantMap top = archive.toMap();
    EXPECT_EQ(top.value("$archiver"), QVariant("NSKeyedArchiver"));
    EXPECT_EQ(top.value("$version"), QVariant(qint64(100000)));
    const QVariantList objects = top.value("$objects").toList();
    // The null marker, the dictionary, its key, the array and the string make five, before any
    // class description is counted.
    ASSERT_GE(objects.size(), 5);
    EXPECT_EQ(objects[0], QVariant("$null"));
    // $top holds a reference, not the object: its number is an index into the object table. The
    // class of the dictionary is found in the same way below.
    const quint64 root = top.value("$top").toMap().value("root").value<UID>().value;
    const QVariantMap dictionary = objects.value(qsizetype(root)).toMap();
    ASSERT_TRUE(dictionary.contains("NS.keys"));
    const quint64 cls = dictionary.value("$class").value<UID>().value;
    EXPECT_EQ(objects.value(qsizetype(cls)).toMap(),
              (QVariantMap{{"$classname", "NSDictionary"},
                           {"$classes", QVariantList{"NSDictionary", "NSObject"}}}));

    bool ok = false;
    // An invalid result alone does not mean failure, since nil decodes to an invalid QVariant.
    // Callers have to look at the ok flag to tell the two apart.
    EXPECT_FALSE(KeyedUnarchiver::unarchivedObjectWithData(
                     KeyedArchiver::archivedDataWithRootObject(QVariant()), nullptr, &ok)
                     .isValid());
    EXPECT_TRUE(ok) << "a nil root is not an error";
    QString error;
    // UID is the archive's own reference type, so it is refused as a value in the graph; written
    // as it is, it would read back as a link to object 3.
    EXPECT_TRUE(KeyedArchiver::archivedDataWithRootObject(QVariantList{QVariant::fromValue(UID{3})},
                                                          PropertyList::Format::Binary, &error)
                    .isEmpty());
    EXPECT_FALSE(error.isEmpty());
}

TEST(KeyedUnarchiver, ReadsTheFormsOfTheMacOSArchiver) {
    // Mutable classes, a string object, inline scalars in an object of the application's own class.
    const QVariantMap cls{{"$classname", "NSMutableDictionary"},
                          {"$classes", QStringList{"NSMutableDictionary", "NSDictionary", "NSObject"}}};
    // The UIDs below are positions in this list, so inserting or moving an entry means renumbering
    // them. Object 1 is the root: its keys 2 and 3 are title and clip, and its values 4 and 6 are
    // the string object and the SoundClip. Classes are at 5, 7, 9 and 10, and the date is at 8.
    const QVariantList objects{
        "$null",
        QVariantMap{{"NS.keys", QVariantList{QVariant::fromValue(UID{2}), QVariant::fromValue(UID{3})}},
                    {"NS.objects", QVariantList{QVariant::fromValue(UID{4}), QVariant::fromValue(UID{6})}},
                    {"$class", QVariant::fromValue(UID{9})}},
        "title",
        "clip",
        QVariantMap{{"NS.string", "mutable text"}, {"$class", QVariant::fromValue(UID{5})}},
        QVariantMap{{"$classname", "NSMutableString"},
                    {"$classes", QStringList{"NSMutableString", "NSString"}}},
        QVariantMap{{"$class", QVariant::fromValue(UID{7})},
                    {"count", qint64(3)},
                    {"flag", true},
                    {"when", QVariant::fromValue(UID{8})},
                    {"missing", QVariant::fromValue(UID{0})}},
        QVariantMap{{"$classname", "SoundClip"}, {"$classes", QStringList{"SoundClip", "NSObject"}}},
        QVariantMap{{"NS.time", 0.5}, {"$class", QVariant::fromValue(UID{10})}},
        cls,
        QVariantMap{{"$classname", "NSDate"}, {"$classes", QStringList{"NSDate", "NSObject"}}},
    };
    const QVariantMap archive{{"$archiver", "NSKeyedArchiver"},
                              {"$version", 100000},
                              {"$top", QVariantMap{{"root", QVariant::fromValue(UID{1})}}},
                              {"$objects", objects}};
    QString error;
    bool ok = false;
    // Going through XML means that the references and numbers also have to survive being written
    // and parsed as text.
    const QVariantMap root = KeyedUnarchiver::unarchivedObjectWithData(
                                 PropertyList::write(archive, PropertyList::Format::XML), &error, &ok)
                                 .toMap();
    ASSERT_TRUE(ok) << error.toStdString();
    EXPECT_EQ(root.value("title"), QVariant("mutable text"));
    const ArchivedObject clip = root.value("clip").value<ArchivedObject>();
    EXPECT_EQ(clip.className, QStringLiteral("SoundClip"));
    // The first name in $classes is the class itself and is left out of the superclasses.
    EXPECT_EQ(clip.superclasses, QStringList{"NSObject"});
    EXPECT_EQ(clip.fields.value("count"), QVariant(qint64(3)));
    EXPECT_EQ(clip.fields.value("flag"), QVariant(true));
    // NS.time counts seconds from the start of 2001 in UTC, so 0.5 is half a second past midnight.
    EXPECT_EQ(clip.fields.value("when").toDateTime(),
              QDateTime(QDate(2001, 1, 1), QTime(0, 0, 0, 500), QTimeZone::utc()));
    // A reference to object 0 is nil. The field must stay present with an invalid value, so that
    // it can be told from a field that was not archived.
    EXPECT_TRUE(clip.fields.contains("missing"));
    EXPECT_FALSE(clip.fields.value("missing").isValid());
}

TEST(KeyedUnarchiver, ADamagedArchiveGivesAnErrorNotACrash) {
    const auto uid = [](quint64 v) { return QVariant::fromValue(UID{v}); };
    const QVariantMap arrayClass{{"$classname", "NSArray"}, {"$classes", QStringList{"NSArray"}}};
    const QVariantMap dictClass{{"$classname", "NSDictionary"}, {"$classes", QStringList{"NSDictionary"}}};
    // Wraps an object table in an otherwise valid archive, so each case fails for the damage in
    // its table or root and not for its header. The root is object 1 unless given.
    const auto archive = [&](const QVariantList& objects,
                             const QVariant& root = QVariant::fromValue(UID{1})) {
        return QVariantMap{{"$archiver", "NSKeyedArchiver"},
                           {"$version", 100000},
                           {"$top", QVariantMap{{"root", root}}},
                           {"$objects", objects}};
    };
    // The first three cases have no usable header or root. The others cover a root index past the
    // end, a root that is no reference, an array containing itself, an item index of 99, items
    // that are no list, an object serving as its own class, a missing class, one key with no
    // value, a number as a key, a date given as text, and a bare list in the object table. The
    // array containing itself would recurse without end if cycles were not detected.
    const QVariant damaged[] = {
        QVariantList{1, 2},
        QVariantMap{{"$archiver", "Other"}},
        QVariantMap{{"$archiver", "NSKeyedArchiver"}, {"$top", QVariantMap{}}},
        archive({"$null"}, uid(5)),
        archive({"$null", "x"}, "not a uid"),
        archive({"$null", QVariantMap{{"NS.objects", QVariantList{uid(1)}}, {"$class", uid(2)}}, arrayClass}),
        archive(
            {"$null", QVariantMap{{"NS.objects", QVariantList{uid(99)}}, {"$class", uid(2)}}, arrayClass}),
        archive({"$null", QVariantMap{{"NS.objects", "x"}, {"$class", uid(2)}}, arrayClass}),
        archive({"$null", QVariantMap{{"NS.objects", QVariantList{}}, {"$class", uid(1)}}}),
        archive({"$null", QVariantMap{{"NS.objects", QVariantList{}}}}),
        archive({"$null",
                 QVariantMap{
                     {"NS.keys", QVariantList{uid(3)}}, {"NS.objects", QVariantList{}}, {"$class", uid(2)}},
                 dictClass, "k"}),
        archive({"$null",
                 QVariantMap{{"NS.keys", QVariantList{uid(3)}},
                             {"NS.objects", QVariantList{uid(3)}},
                             {"$class", uid(2)}},
                 dictClass, 5}),
        archive({"$null", QVariantMap{{"NS.time", "soon"}, {"$class", uid(2)}},
                 QVariantMap{{"$classname", "NSDate"}}}),
        archive({"$null", QVariantList{uid(0)}}),
    };
    for (const QVariant& bad : damaged) {
        QString error;
        // Starts as true, so the check below passes only if the reader clears it.
        bool ok = true;
        EXPECT_FALSE(KeyedUnarchiver::unarchivedObjectWithArchive(bad, &error, &ok).isValid());
        EXPECT_FALSE(ok);
        EXPECT_FALSE(error.isEmpty());
    }

    // Random damage to a real binary archive: any outcome but a crash.
    const QByteArray good = KeyedArchiver::archivedDataWithRootObject(graph());
    // The fixed seed makes each run damage the same bytes, so a crash can be reproduced.
    QRandomGenerator random(1234);
    for (int i = 0; i < 3000; ++i) {
        QByteArray data = good;
        // Overwrites one to four bytes, depending on i. A position may be hit twice or get its old
        // value, so the data can still be valid.
        for (int n = 0; n < 1 + i % 4; ++n)
            data[random.bounded(int(data.size()))] = char(random.bounded(256));
        // Every seventh round also cuts the data short, to anything from zero bytes to one less
        // than the full size.
        if (i % 7 == 0)
            data.truncate(random.bounded(int(data.size())));
        bool ok = false;
        QString error;
        KeyedUnarchiver::unarchivedObjectWithData(data, &error, &ok);
        // Damage may leave a readable archive, so success is accepted. A failure has to come with
        // a message.
        if (!ok)
            EXPECT_FALSE(error.isEmpty());
    }
}
