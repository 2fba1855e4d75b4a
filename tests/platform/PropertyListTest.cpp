#include "platform/PropertyList.h"
#include "platform/ShutdownWatcher.h"
#include "platform/XmlPlistScan.h"

#include "DamagedFiles.h"
#include "LibplistReading.h"
#include "PlistDescribe.h"
#include "RandomPlistDocuments.h"
#include "ResidentMemory.h"
#include "TestHome.h"

#include <QDateTime>
#include <QFile>
#include <QObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <plist/plist.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <set>
#include <thread>
#include <utility>
#include <vector>

using namespace platform;

namespace {

const QString kScript = QStringLiteral(OMBREL_TEST_DATA_DIR "/plist_fixtures.py");

QDateTime utc(int y, int mo, int d, int h, int mi, int s) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::utc());
}

// The same value as FIXTURE in plist_fixtures.py.
QVariant fixture() {
    QVariantList integers;
    for (qint64 i : {0LL, 1LL, -1LL, 127LL, 128LL, 255LL, 256LL, 65535LL, 65536LL, -65536LL, 2147483647LL,
                     2147483648LL, -2147483648LL, 4294967296LL, 9223372036854775807LL})
        integers << QVariant(i);
    integers << QVariant(std::numeric_limits<qint64>::min());
    QByteArray bytes;
    for (int i = 0; i < 256; ++i)
        bytes.append(char(i));
    QVariantMap nested{
        {"empty array", QVariantList{}},
        {"empty dict", QVariantMap{}},
        {"array of dicts",
         QVariantList{
             QVariantMap{{"MIDINote", 0LL}, {"MIDIChannel", 0LL}, {"MIDISourceName", ""}},
             QVariantMap{{"MIDINote", 60LL}, {"MIDIChannel", 15LL}, {"MIDISourceName", "Keyboard"}}}},
        {"deep", QVariantList{QVariantList{QVariantList{QVariantMap{{"level", 3LL}, {"on", true}}}}}},
        {QString::fromUtf8("Schlüssel ä"), "non-ASCII key"},
    };
    return QVariantMap{
        {"booleans", QVariantList{true, false}},
        {"integers", integers},
        {"reals", QVariantList{0.0, -14.4249, 0.1, 30.0, 1.5e-10, 1e300, -2.5, 1.0 / 3.0}},
        {"strings",
         QVariantList{"", "plain", "<&>\"' escaped", QString::fromUtf8("Grüße — Ünïcödé"),
                      QString::fromUtf8("日本語"), QString::fromUtf8("music 🎵 emoji"), "tab\tand\nnewline"}},
        {"data", QVariantList{QByteArray(""), bytes}},
        {"dates",
         QVariantList{utc(2001, 1, 1, 0, 0, 0), utc(2024, 2, 29, 12, 34, 56), utc(1999, 12, 31, 23, 59, 59)}},
        {"nested", nested},
        {"chain", true},
        {"autoOutLevel", -14.4249},
        {"playlistFadeDuration", 30.0},
    };
}

} // namespace

TEST(PropertyList, ReadsFilesWrittenByAnotherImplementationExactly) {
    for (const auto& [name, expectedFormat] :
         {std::pair{"fixture.xml.plist", PropertyList::Format::XML},
          std::pair{"fixture.binary.plist", PropertyList::Format::Binary}}) {
        QString error;
        PropertyList::Format format{};
        const QVariant value =
            PropertyList::readFile(QStringLiteral(OMBREL_TEST_DATA_DIR "/") + name, &error, &format);
        ASSERT_TRUE(value.isValid()) << name << ": " << error.toStdString();
        EXPECT_EQ(format, expectedFormat) << name;
        EXPECT_EQ(describe(value).toStdString(), describe(fixture()).toStdString()) << name;
    }
}

TEST(PropertyList, WrittenFilesReadBackInAnotherImplementation) {
    if (QStandardPaths::findExecutable("python3").isEmpty())
        GTEST_SKIP() << "python3 is not installed";
    TestHome home;
    for (auto format : {PropertyList::Format::XML, PropertyList::Format::Binary}) {
        const QString path = home.filePath("written.plist");
        QString error;
        ASSERT_TRUE(PropertyList::writeFile(path, fixture(), format, &error)) << error.toStdString();
        QProcess python;
        python.start("python3", {kScript, "check", path});
        ASSERT_TRUE(python.waitForFinished(30000));
        EXPECT_EQ(python.exitCode(), 0) << python.readAll().toStdString();
        // And our own reader agrees.
        EXPECT_EQ(describe(PropertyList::readFile(path)).toStdString(), describe(fixture()).toStdString());
    }
}

TEST(PropertyList, XmlLooksAsTheMacOSToolsWriteIt) {
    const QByteArray xml =
        PropertyList::write(QVariantMap{{"b", true}, {"a", 1}, {"r", 30.0}, {"e", QVariantList{}}});
    EXPECT_EQ(xml.toStdString(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                 "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                                 "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                                 "<plist version=\"1.0\">\n"
                                 "<dict>\n"
                                 "\t<key>a</key>\n\t<integer>1</integer>\n"
                                 "\t<key>b</key>\n\t<true/>\n"
                                 "\t<key>e</key>\n\t<array/>\n"
                                 "\t<key>r</key>\n\t<real>30</real>\n"
                                 "</dict>\n"
                                 "</plist>\n");
}

TEST(PropertyList, KeepsKindsAndSubSecondDatesInBinary) {
    const QDateTime withMs = QDateTime::fromMSecsSinceEpoch(1700000000123LL, QTimeZone::utc());
    const QVariant value = QVariantList{QVariant(int(3)),
                                        QVariant(3.0),
                                        QVariant(true),
                                        QVariant(uint(7)),
                                        QVariant(float(0.5)),
                                        QVariant(QStringList{"x"}),
                                        withMs,
                                        QVariant::fromValue(PropertyList::UID{42})};
    const QVariant back = PropertyList::read(PropertyList::write(value, PropertyList::Format::Binary));
    ASSERT_EQ(back.typeId(), QMetaType::QVariantList);
    const QVariantList list = back.toList();
    EXPECT_EQ(describe(QVariantList(list.mid(0, 7))).toStdString(),
              "[int:3, real:3, bool:true, int:7, real:0.5, [string:\"x\"], date:2023-11-14T22:13:20.123Z]");
    EXPECT_EQ(list.value(7).value<PropertyList::UID>().value, 42u);
    // XML writes a UID as a one-key "CF$UID" dictionary and reads it back as a UID.
    const QVariant xmlBack =
        PropertyList::read(PropertyList::write(QVariantList{QVariant::fromValue(PropertyList::UID{42})}));
    EXPECT_EQ(xmlBack.toList().value(0).value<PropertyList::UID>().value, 42u);
}

TEST(PropertyList, DamagedOrUnwritableInputGivesAnError) {
    const QByteArray binary = PropertyList::write(fixture(), PropertyList::Format::Binary);
    const QByteArray xml = PropertyList::write(fixture());
    QByteArray badOffsets = binary;
    // The trailer's offset-table position points far outside the file.
    for (int i = badOffsets.size() - 8; i < badOffsets.size(); ++i)
        badOffsets[i] = char(0x7f);
    QByteArray badCount = binary;
    for (int i = badCount.size() - 24; i < badCount.size() - 16; ++i)
        badCount[i] = char(0xff);
    const QList<QByteArray> damaged = {
        QByteArray(),
        QByteArray("not a property list at all"),
        QByteArray("bplist00"),
        binary.left(binary.size() / 2),
        binary.left(binary.size() - 1),
        badOffsets,
        badCount,
        xml.left(xml.size() / 2),
        QByteArray("<?xml version=\"1.0\"?><plist><dict><key>a</key></dict></plist>"),
        QByteArray("<plist><integer>12</real></plist>"),
    };
    for (const QByteArray& data : damaged) {
        QString error;
        const QVariant value = PropertyList::read(data, &error);
        if (!value.isValid())
            EXPECT_FALSE(error.isEmpty());
    }
    // The cases that cannot be read at all must be refused, not guessed.
    for (int i : {0, 1, 2, 3, 5, 6})
        EXPECT_FALSE(PropertyList::read(damaged[i]).isValid()) << i;

    QObject object;
    for (const QVariant& unwritable : {QVariant(), QVariant(QVariantMap{{"k", QVariant::fromValue(&object)}}),
                                       QVariant(QVariantList{QVariant()}), QVariant(QDateTime())}) {
        QString error;
        EXPECT_TRUE(PropertyList::write(unwritable, PropertyList::Format::XML, &error).isEmpty());
        EXPECT_FALSE(error.isEmpty());
    }
    QString error;
    EXPECT_FALSE(PropertyList::readFile("/nonexistent/file.plist", &error).isValid());
    EXPECT_TRUE(error.contains("/nonexistent/file.plist"));
}

TEST(PropertyList, LargeBinaryListsNeedWiderReferencesAndReadBack) {
    // Past 255 and 65,535 objects the references take two and three bytes; equal values are written once.
    for (int count : {300, 70000}) {
        QVariantList items;
        for (int i = 0; i < count; ++i)
            items << QVariantMap{{"title", QStringLiteral("Track %1").arg(i)}, {"shared", "same"}, {"n", i}};
        const QByteArray binary = PropertyList::write(QVariant(items), PropertyList::Format::Binary);
        QString error;
        const QVariant back = PropertyList::read(binary, &error);
        ASSERT_TRUE(back.isValid()) << count << ": " << error.toStdString();
        EXPECT_EQ(back.toList(), items) << count;
        EXPECT_LT(binary.size(), count * 60) << "equal keys and values are shared";
    }
}

TEST(PropertyList, DamagedBinaryListsNeverCrashTheReader) {
    // Files come from disks and other machines: any byte may be wrong.
    const QByteArray binary = PropertyList::write(fixture(), PropertyList::Format::Binary);
    std::mt19937 random(22);
    for (int run = 0; run < 3000; ++run) {
        QByteArray damaged = binary;
        for (int flips = 1 + int(random() % 4); flips > 0; --flips)
            damaged[qsizetype(random() % quint32(damaged.size()))] = char(random() % 256);
        QString error;
        if (!PropertyList::read(damaged, &error).isValid())
            EXPECT_FALSE(error.isEmpty());
    }
    for (qsizetype length = 8; length < binary.size(); length += 7) {
        QString error;
        EXPECT_FALSE(PropertyList::read(binary.left(length), &error).isValid()) << length;
    }
}

// Small files made to take the memory: each reads in a bounded amount of memory, or is refused with a
// reason. The repeated data object is handed out once, not copied per reference.
TEST(PropertyList, CraftedBinaryListsReadInBoundedMemoryOrGiveAReason) {
    const QList<QByteArray> crafted = damagedfiles::craftedBinaryLists();
    for (qsizetype i = 0; i < crafted.size(); ++i) {
        const qint64 before = residentBytes();
        QString error;
        const QVariant value = PropertyList::read(crafted[i], &error);
        const qint64 grown = residentBytes() - before;
        EXPECT_LT(grown, qint64(64) << 20) << "case " << i << " of " << crafted[i].size() << " bytes";
        if (!value.isValid())
            EXPECT_FALSE(error.isEmpty()) << "case " << i;
    }
    const QVariantList clips = PropertyList::read(crafted[0]).toMap().value("clips").toList();
    ASSERT_EQ(clips.size(), 65536);
    EXPECT_EQ(clips.last().toByteArray(), QByteArray(64 * 1024, 'x'));
    QString error;
    EXPECT_FALSE(PropertyList::read(crafted[1], &error).isValid()) << "a count that wraps";
    EXPECT_TRUE(error.contains("damaged")) << error.toStdString();
}

// A binary list whose offset table names one object's bytes by 62 indices, the root an array of those 62:
// a text, data, or a container of data is built once and each of the 62 items shares it, whatever index
// names it. Built anew for each index, a 30 MB waveform's points took 2 GB.
TEST(PropertyList, BytesNamedByManyIndicesAreBuiltOnce) {
    const auto be32 = [](quint32 value) {
        QByteArray bytes;
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.append(char((value >> shift) & 0xFF));
        return bytes;
    };
    constexpr int kIndices = 62;
    constexpr quint32 kLength = 256 * 1024;
    const QByteArray data = QByteArray("\x4F\x12", 2) + be32(kLength) + QByteArray(kLength, 'x');
    const QByteArray ascii = QByteArray("\x5F\x12", 2) + be32(kLength) + QByteArray(kLength, 'y');
    QByteArray utf16 = QByteArray("\x6F\x12", 2) + be32(kLength);
    for (quint32 i = 0; i < kLength; ++i)
        utf16 += QByteArray("\x00\xE9", 2);
    // Objects: 0 the root, 1 the shared one, 2 a key, 3 data for the containers to hold.
    const QByteArray key = "\x51k";
    const struct {
        const char* name;
        QByteArray shared;
    } kinds[] = {
        {"data", data},
        {"an ASCII text", ascii},
        {"a UTF-16 text", utf16},
        {"an array holding data", QByteArray("\xA1\x03", 2)},
        {"a dictionary holding data", QByteArray("\xD1\x02\x03", 3)},
    };
    QByteArray root = QByteArray("\xAF\x10", 2) + char(kIndices);
    for (int i = 0; i < kIndices; ++i)
        root += char(4 + i);
    const QList<int> aliases(kIndices, 1);
    const auto leaf = [](QVariant value) {
        while (value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QVariantMap)
            value = value.typeId() == QMetaType::QVariantList ? value.toList().value(0)
                                                              : value.toMap().value(QStringLiteral("k"));
        return value.typeId() == QMetaType::QString
                   ? static_cast<const void*>(value.toString().constData())
                   : static_cast<const void*>(value.toByteArray().constData());
    };
    for (const auto& kind : kinds) {
        const QByteArray file = damagedfiles::binaryList({root, kind.shared, key, data}, aliases);
        QString error;
        const QVariantList items = PropertyList::read(file, &error).toList();
        ASSERT_EQ(items.size(), kIndices) << kind.name << ": " << error.toStdString();
        std::set<const void*> storage;
        for (const QVariant& item : items) {
            EXPECT_EQ(item, items.first()) << kind.name;
            storage.insert(leaf(item));
        }
        EXPECT_EQ(storage.size(), 1u) << kind.name << " is built once for its 62 indices";
    }
}

// libplist builds the whole tree of an XML list and frees it one call per level: a document deeper than
// the reader takes is refused before it is built, whatever kind of container nests and whether or not
// it is closed; the deepest one the reader takes still reads.
TEST(PropertyList, TooDeepXmlIsRefusedBeforeItIsBuilt) {
    const auto nested = [](int levels, const QByteArray& open, const QByteArray& close) {
        return "<plist version=\"1.0\">" + open.repeated(levels) + close.repeated(levels) + "</plist>";
    };
    const QByteArray dictionary = "<dict><key>k</key>";
    const struct {
        const char* name;
        QByteArray data;
    } refused[] = {
        {"200,000 arrays", damagedfiles::deepXml(200000)},
        {"200,000 arrays cut off", damagedfiles::deepXml(200000, false)},
        {"200,000 dictionaries", nested(200000, dictionary, "</dict>")},
        {"2,000,000 arrays", damagedfiles::deepXml(2000000)},
        {"one level too many", nested(513, "<array>", "</array>")},
        // An empty array at the top takes what follows as its items.
        {"under an empty top array", "<plist><array/>" + nested(512, "<array>", "</array>") + "</plist>"},
    };
    for (const auto& document : refused) {
        QString error;
        EXPECT_FALSE(PropertyList::read(document.data, &error).isValid()) << document.name;
        EXPECT_EQ(error, "The property list is nested more than 512 levels deep") << document.name;
    }
    QVariant deepest = PropertyList::read(nested(512, "<array>", "</array>"));
    int depth = 0;
    for (; deepest.typeId() == QMetaType::QVariantList && !deepest.toList().isEmpty(); ++depth)
        deepest = deepest.toList().first();
    EXPECT_EQ(depth, 511);
}

// Levels written where the nesting count skips (comments, character data, declarations, quoted text)
// are never taken for fewer levels than libplist builds: each document is refused or read, never a crash.
TEST(PropertyList, LevelsHiddenInSkippedTextNeverReachTheBuilder) {
    const QByteArray levels[] = {
        "<array><!--</array>-->",
        "<array><?x \"?></array>\" ?>",
        "<array><!DOCTYPE x [</array>]>",
        "<array><!DOCTYPE x \"</array>\">",
        "<array a=\"></array>\">",
        "<array><!x </array>>",
        "<array><string><![CDATA[</string></array>]]></string>",
        "<array><string><!--</string></array>--></string>",
        "<array><string>\"</string></array>\"</string>",
        "<array></array\"><array>\">",
        QByteArray("<array\0 x>", 10),
    };
    for (const QByteArray& level : levels) {
        const QByteArray document = "<plist><array>" + level.repeated(200000) + "</array></plist>";
        QString error;
        const QVariant value = PropertyList::read(document, &error);
        EXPECT_TRUE(value.isValid() || !error.isEmpty()) << level.toStdString();
    }
}

// Random documents of about 512 nested arrays and dictionaries, drawn from every tag libplist reads, with
// <plist> wrappers, empty elements, keys, mismatched closing tags and skipped markup holding pieces of tags
// between the levels: the nesting count is never short of the tree libplist builds, it is that tree's
// depth wherever no key repeats (a repeated key frees what it named), and whatever is deeper than the
// reader takes is refused while the rest reads.
TEST(PropertyList, TheNestingCountNeverFallsShortOfWhatLibplistBuilds) {
    randomplist::Generator generator(38);
    int tooDeep = 0, readable = 0, unreadable = 0;
    for (int i = 0; i < 2000; ++i) {
        const randomplist::Document document = generator.next();
        const int built = randomplist::libplistContainerDepth(document.xml);
        const XmlPlistScan::Result scan = XmlPlistScan::scan(document.xml, 512);
        ASSERT_GE(scan.depth, std::min(built, 513)) << document.xml.toStdString();
        if (built > 0 && !document.mayRepeatKeys)
            ASSERT_EQ(scan.depth, std::min(built, 513)) << document.xml.toStdString();
        QString error;
        const QVariant value = PropertyList::read(document.xml, &error);
        if (built > 512) {
            ++tooDeep;
            ASSERT_EQ(error, "The property list is nested more than 512 levels deep")
                << document.xml.toStdString();
        } else if (built > 0 && scan.verdict == XmlPlistScan::Verdict::Readable) {
            ++readable;
            ASSERT_TRUE(value.isValid()) << error.toStdString() << ": " << document.xml.toStdString();
        } else if (built == 0) {
            ++unreadable;
        }
    }
    EXPECT_GT(tooDeep, 200);
    EXPECT_GT(readable, 200);
    EXPECT_GT(unreadable, 50);
}

// Random dictionaries of plain keys, keys that share one hash (strings of "AB" and "B!"), keys of one long
// start (up to 64 KB) with endings of one length or of many, and repeats, in the list libplist keeps first
// and in its table: every one the key budget lets through, libplist files quickly (within the second allowed
// here, for the half second the budget stands for), with every distinct key kept apart from the ones that
// share its hash; and the budget lets some of them through.
TEST(PropertyList, TheKeyBudgetLetsThroughOnlyWhatLibplistFilesQuickly) {
    std::mt19937 random(50);
    int readable = 0, refused = 0;
    double slowest = 0;
    for (int d = 0; d < 24; ++d) {
        const int plain = random() % 2 ? 251 + int(random() % 200) : int(random() % 200);
        const int special = 20 + int(random() % 1500);
        static const int starts[] = {0, 1024, 16 * 1024, 64 * 1024};
        const QByteArray start(starts[random() % 4], 's');
        const bool oneLength = random() % 2;
        const int repeatOneIn = 2 + int(random() % 20);
        QByteArray xml = "<plist version=\"1.0\"><dict>";
        std::set<QByteArray> distinct;
        std::vector<QByteArray> specials;
        const auto add = [&](const QByteArray& key) {
            xml += "<key>" + key + "</key><true/>";
            distinct.insert(key);
        };
        for (int i = 0; i < plain; ++i)
            add("k" + QByteArray::number(i));
        for (int i = 0; i < special; ++i) {
            if (!specials.empty() && random() % repeatOneIn == 0) {
                add(specials[random() % specials.size()]);
                continue;
            }
            QByteArray ending;
            for (int bit = 0; bit < 11; ++bit)
                ending += (i >> bit) & 1 ? "AB" : "B!";
            if (!oneLength)
                ending += QByteArray(int(random() % 8), 'e');
            specials.push_back(start + ending);
            add(specials.back());
        }
        xml += "</dict></plist>";
        const XmlPlistScan::Result scan = XmlPlistScan::scan(xml, 512);
        const std::string name = std::to_string(plain) + " plain keys, " + std::to_string(special) +
                                 " of a " + std::to_string(start.size()) + "-byte start" +
                                 (oneLength ? " and one length" : "");
        if (scan.verdict != XmlPlistScan::Verdict::Readable) {
            ASSERT_EQ(scan.verdict, XmlPlistScan::Verdict::TooManyKeys) << name;
            ++refused;
            continue;
        }
        ++readable;
        plist_t root = nullptr;
        const auto began = std::chrono::steady_clock::now();
        plist_from_xml(xml.constData(), uint32_t(xml.size()), &root);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        ASSERT_NE(root, nullptr) << name;
        EXPECT_EQ(plist_dict_get_size(root), distinct.size()) << name;
        plist_free(root);
        EXPECT_LT(seconds, 1.0) << name << ": passed by the budget, filed by libplist in " << seconds << " s";
        slowest = std::max(slowest, seconds);
    }
    std::printf("[          ] %d passed (the slowest filed in %.3f s), %d refused\n", readable, slowest,
                refused);
    EXPECT_GT(readable, 4);
    EXPECT_GT(refused, 4);
}

// libplist files each key of a dictionary by comparing it with the keys before it in a table of 4,096
// buckets, so that a dictionary of many keys, or of keys that fall in one bucket or repeat, takes it
// minutes. A dictionary whose keys libplist would take too long to file is refused, with a message naming
// where it opens, before libplist is handed it; dictionaries as large as this program's own files hold (a
// duration cache of 100,000 playlists) and any number of small ones still read.
TEST(PropertyList, ADictionaryWhoseKeysLibplistWouldFileTooSlowlyIsRefused) {
    const auto dict = [](int keys, const std::function<QByteArray(int)>& key) {
        QByteArray xml = "<dict>";
        for (int i = 0; i < keys; ++i)
            xml += "<key>" + key(i) + "</key><true/>";
        return xml + "</dict>";
    };
    const auto dictionary = [&](int keys, const std::function<QByteArray(int)>& key) {
        return "<plist version=\"1.0\">" + dict(keys, key) + "</plist>";
    };
    const auto numbered = [](int i) { return "k" + QByteArray::number(i); };
    // djb2 gives "AB" and "B!" one hash: strings of such pairs all fall in one bucket.
    const auto colliding = [](int i) {
        QByteArray key;
        for (int bit = 0; bit < 17; ++bit)
            key += (i >> bit) & 1 ? "AB" : "B!";
        return key;
    };
    const auto path = [](int i) {
        return "/home/station/Playlists/" + QByteArray::number(2000 + i / 8760) + "/Hour " +
               QByteArray::number(i) + ".ombrelplaylist";
    };
    // Keys of one long start: libplist reads along it in every comparison. (Of a length that puts no plain
    // key in the bucket of the colliding ones, which a budget that took them for repeats would let through.)
    const QByteArray start(64 * 1024 - 1, 's');
    const auto longColliding = [&](int i) { return i < 251 ? numbered(i) : start + colliding(i).left(22); };
    QByteArray smallOnes = "<plist version=\"1.0\"><array>";
    for (int d = 0; d < 1000; ++d)
        smallOnes += dict(250, numbered);
    smallOnes += "</array></plist>";
    const struct {
        const char* name;
        QByteArray xml;
        bool reads;
    } documents[] = {
        {"100,000 playlist paths", dictionary(100000, path), true},
        {"1,000 dictionaries of 250 keys", smallOnes, true},
        {"1,000,000 keys", dictionary(1000000, numbered), false},
        {"20,000 keys in one bucket", dictionary(20000, colliding), false},
        {"300 keys, then one of them 200,000 times",
         dictionary(200300, [&](int i) { return numbered(std::min(i, 299)); }), false},
        {"251 keys, then 1,900 of one 64 KB start whose endings share one hash",
         dictionary(2151, longColliding), false},
        {"250 keys of one 256 KB start, each of its own length",
         dictionary(250, [&](int i) { return start.repeated(4) + QByteArray(i + 1, 'e'); }), false},
    };
    for (const auto& document : documents) {
        QString error;
        const auto began = std::chrono::steady_clock::now();
        const QVariant value = PropertyList::read(document.xml, &error);
        std::printf("[          ] %s: %s in %.3f s\n", document.name, value.isValid() ? "read" : "refused",
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
        EXPECT_EQ(value.isValid(), document.reads) << document.name << ": " << error.toStdString();
        if (!document.reads)
            EXPECT_TRUE(error.startsWith("The dictionary at byte ") && error.contains("too many keys"))
                << document.name << ": " << error.toStdString();
    }
}

// An XML document of 3,000,000 small dictionaries (200 MB), which libplist reads for seconds without a way
// to stop it, read with the flag of a caught SIGTERM as its cancel flag while the signal comes (before the
// reading, early in it or later): the reading ends early with a reason, so that a reader handed the flag
// answers the signal whatever it is reading. Each in a process of its own, since the signal stays caught.
TEST(PropertyList, AReadingCancelledBySigtermEndsEarly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const QByteArray large = damagedfiles::largeArrayXml(3000000);
    for (const int milliseconds : {0, 200, 1000}) {
        EXPECT_EXIT(
            {
                ShutdownWatcher::catchSignalsEarly();
                std::thread signal([milliseconds] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
                    std::raise(SIGTERM);
                });
                if (milliseconds == 0)
                    signal.join();
                QString error;
                const bool read =
                    PropertyList::read(large, &error, nullptr, ShutdownWatcher::signalCaughtFlag()).isValid();
                if (signal.joinable())
                    signal.join();
                std::fprintf(stderr, "%s\n", qPrintable(error));
                std::_Exit(!read && error.contains("cancelled") ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "The reading was cancelled")
            << milliseconds << " ms into the reading";
    }
}

// A file's reading asked to stop reads no more of the file: a quit during a large preferences file's
// reading at launch used to wait for the whole file to come from the disk before the scan saw the stop.
TEST(PropertyList, AFileReadingCancelledReadsNoMoreOfTheFile) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath("large.plist");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const QByteArray large = damagedfiles::largeArrayXml(1000000);
    ASSERT_EQ(file.write(large), large.size());
    file.close();
    // Bytes this thread read through read(2) and its kin.
    const auto bytesRead = [] {
        QFile io("/proc/thread-self/io");
        if (!io.open(QIODevice::ReadOnly))
            return qint64(-1);
        for (const QByteArray& line : io.readAll().split('\n'))
            if (line.startsWith("rchar:"))
                return line.mid(6).trimmed().toLongLong();
        return qint64(-1);
    };
    const qint64 before = bytesRead();
    ASSERT_GE(before, 0);
    const std::atomic<bool> cancelled{true};
    QString error;
    EXPECT_FALSE(PropertyList::readFile(path, &error, nullptr, large.size() + 1, &cancelled).isValid());
    EXPECT_TRUE(error.contains("cancelled")) << error.toStdString();
    EXPECT_LT(bytesRead() - before, large.size() / 8) << "of " << large.size() << " bytes";
}

// Texts of entities of every kind (named, decimal and hexadecimal of each UTF-8 length, written as libplist
// takes them and as it refuses them), in strings and keys, beside character data, comments and NUL bytes:
// each document reads as libplist reads it, or is refused where libplist gives it up. The same text made
// long (a few megabytes) reads in a time in step with its length: every entity moved the rest of the text,
// which took an 8 MB string 278 s.
TEST(PropertyList, EntitiesReadAsLibplistReadsThemInTimeInStepWithTheText) {
    const QByteArray texts[] = {
        "&amp;",
        "a&lt;b&gt;c",
        "&quot;&apos;",
        "&#65;&#x42;&#X43;",
        "&#233;&#x20AC;&#128512;&#x10FFFF;",
        "&#x 41;&#+66;&#0x43;",
        "&ampersand;&lte;",
        "]]&gt;",
        "]]>&amp;",
        "&amp;]]&gt;x",
        "x&",
        "x&amp;&",
        "&amp;&a",
        "&;",
        "&bad;",
        "&#0;",
        "&#x110000;",
        "&#123456789;",
        "&#x;",
        "&#;",
        "&#12a;",
        "a&b;c",
        QByteArray("&amp;\0&amp;", 11),
        QByteArray("&amp;\0&", 7),
        "&amp;<!-- c -->&lt;",
        "&amp;<![CDATA[&amp;]]>&gt;",
        "<![CDATA[]]>&amp;",
        "plain",
    };
    int read = 0, refused = 0;
    for (const QByteArray& text : texts) {
        for (const QByteArray& document :
             {"<plist><string>" + text + "</string></plist>",
              "<plist><dict><key>" + text + "</key><string>" + text + "</string></dict></plist>",
              "<plist><array><string>" + text + "</string><string>&amp;</string></array></plist>"}) {
            const QByteArray tree = libplistReading(document);
            const QString expected = tree.isEmpty() ? QString() : describe(PropertyList::read(tree));
            QString error;
            const QVariant value = PropertyList::read(document, &error);
            EXPECT_EQ(value.isValid() ? describe(value) : QString(), expected)
                << document.toStdString() << ": " << error.toStdString();
            if (value.isValid()) {
                ++read;
            } else {
                ++refused;
                EXPECT_FALSE(error.isEmpty());
            }
        }
    }
    EXPECT_GT(read, 30);
    EXPECT_GT(refused, 20);

    for (const QByteArray& entity : {QByteArray("&amp;"), QByteArray("&#x20AC;"), QByteArray("a&lt;")}) {
        const int count = (4 << 20) / int(entity.size());
        const QByteArray document = "<plist><dict><key>" + entity.repeated(1000) + "</key><string>" +
                                    entity.repeated(count) + "</string></dict></plist>";
        const auto began = std::chrono::steady_clock::now();
        const QVariantMap value = PropertyList::read(document).toMap();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        ASSERT_EQ(value.size(), 1) << entity.toStdString();
        const QString decoded = entity == "&amp;" ? "&" : entity == "a&lt;" ? "a<" : QString::fromUtf8("€");
        EXPECT_EQ(value.firstKey(), decoded.repeated(1000));
        EXPECT_EQ(value.first().toString(), decoded.repeated(count));
        EXPECT_LT(seconds, 5.0) << entity.toStdString() << ": 4 MB of entities";
    }
    // A stop is asked for within one long text too, not only between the elements.
    const QByteArray oneText =
        "<plist><string>" + QByteArray("&amp;").repeated(8 << 20) + "</string></plist>";
    int asked = 0;
    const XmlPlistScan::Result stopped = XmlPlistScan::scan(oneText, 512, XmlPlistScan::DefaultKeyWorkLimit,
                                                            [&asked] { return ++asked >= 3; });
    EXPECT_EQ(stopped.verdict, XmlPlistScan::Verdict::Stopped);
    EXPECT_EQ(asked, 3);
}

// Files dated far from now (a zero NTFS time reads as 1601, FAT goes to 2107) are written and read back
// in both forms, to the second in XML and to the millisecond in binary.
TEST(PropertyList, DatesFarFromNowRoundTripInBothForms) {
    for (const QDateTime& date :
         {utc(1601, 1, 1, 0, 0, 0), utc(1920, 5, 1, 10, 0, 0), utc(1932, 12, 13, 20, 45, 51),
          utc(2069, 1, 19, 3, 14, 8), utc(2099, 6, 30, 12, 0, 1), utc(2107, 12, 31, 23, 59, 58),
          utc(2446, 5, 10, 22, 38, 55), utc(9999, 12, 31, 23, 59, 59)}) {
        const QVariant value = QVariantMap{{"mediaLastModificationDate", date}};
        for (const auto format : {PropertyList::Format::XML, PropertyList::Format::Binary}) {
            QString error;
            const QByteArray bytes = PropertyList::write(value, format, &error);
            ASSERT_FALSE(bytes.isEmpty())
                << date.toString(Qt::ISODate).toStdString() << ": " << error.toStdString();
            EXPECT_EQ(PropertyList::read(bytes).toMap().value("mediaLastModificationDate").toDateTime(), date)
                << date.toString(Qt::ISODate).toStdString()
                << (format == PropertyList::Format::XML ? " XML" : "");
        }
    }
    const QDateTime fraction = utc(2150, 1, 1, 0, 0, 0).addMSecs(250);
    EXPECT_EQ(PropertyList::read(PropertyList::write(QVariantList{fraction}, PropertyList::Format::Binary))
                  .toList()
                  .value(0)
                  .toDateTime(),
              fraction);

    // The XML form has four digits for the year: dates beyond are written as the nearest it holds, as
    // dates beyond what any file system keeps are in binary.
    const struct {
        QDateTime date, xml, binary;
    } beyond[] = {
        {utc(999, 6, 1, 12, 0, 0), utc(1000, 1, 1, 0, 0, 0), utc(999, 6, 1, 12, 0, 0)},
        {utc(12001, 1, 1, 0, 0, 0), utc(9999, 12, 31, 23, 59, 59), utc(12001, 1, 1, 0, 0, 0)},
        {utc(-400000, 1, 1, 0, 0, 0), utc(1000, 1, 1, 0, 0, 0),
         QDateTime::fromMSecsSinceEpoch(PropertyList::ReferenceDateMSecsSinceEpoch - qint64(1e16),
                                        QTimeZone::utc())},
    };
    for (const auto& date : beyond) {
        for (const auto format : {PropertyList::Format::XML, PropertyList::Format::Binary}) {
            QString error;
            const QByteArray bytes =
                PropertyList::write(QVariantMap{{"mediaLastModificationDate", date.date}}, format, &error);
            ASSERT_FALSE(bytes.isEmpty()) << error.toStdString();
            EXPECT_EQ(PropertyList::read(bytes).toMap().value("mediaLastModificationDate").toDateTime(),
                      format == PropertyList::Format::XML ? date.xml : date.binary)
                << date.date.date().year();
        }
    }
}
