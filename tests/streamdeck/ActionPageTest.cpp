/*
 * Tests Stream Deck pages as files: naming, creating, opening, saving, renaming, deleting and
 * passing over the pasteboard. Most tests put a property list in a model's folder, open it for
 * that device type and compare the page in memory with what is on disk before and after
 * writePage(). Two rules recur: opening leaves the file as it was, and actions beyond the model's
 * keys are not shown but are written back on a save. Tests that touch files create a TestHome
 * before asking for any path.
 */
#include "DamagedFiles.h"
#include "StreamDeckTestSupport.h"
#include "TestHome.h"

#include "platform/SystemLog.h"

#include <QFile>
#include <QMimeData>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace streamdecktest;

namespace {

QString modelFolder(int type) {
    return QTRStreamDeckController::pathToStreamDeckUserPagesFolderForDeviceWithType(type);
}

// ASSERT_TRUE leaves only the function it stands in, so a failed write is recorded here but does
// not stop the calling test.
void writeRaw(const QString& path, const QVariant& content) {
    ASSERT_TRUE(platform::PropertyList::writeFile(path, content));
}

// A name not yet taken comes back unchanged, even for a copy. For copies, a trailing "copy" with a
// number is counted on: "Page copy 1" with copies 1 and 2 taken gives "Page copy 3". "copy"
// without a number, or followed by a letter, is part of the name and gets a new suffix. Without
// forCopy a number at the end is not counted on, so a taken "Name 1" becomes "Name 1 1".
TEST(ActionPageNaming, UniqueNames) {
    struct Case {
        QString name;
        QStringList existing;
        bool forCopy;
        QString expected;
    };
    const Case cases[] = {
        {"Page", {}, true, "Page"},
        {"Page", {"Page"}, true, "Page copy 1"},
        {"Page copy 1", {"Page", "Page copy 1"}, true, "Page copy 2"},
        {"Page copy 1", {"Page", "Page copy 1", "Page copy 2"}, true, "Page copy 3"},
        {"My Page copy", {"My Page copy"}, true, "My Page copy copy 1"},
        {"Page copy x", {"Page copy x"}, true, "Page copy x copy 1"},
        {"Name", {"Name", "Name 1"}, false, "Name 2"},
        {"Name 1", {"Name 1"}, false, "Name 1 1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QTRStreamDeckActionPage::generateUniqueDisplayName(c.name, c.existing, c.forCopy, " "),
                  c.expected)
            << c.name.toStdString();
}

TEST(ActionPageFiles, NewPagesAreUntitledAndNeverReplaceAFile) {
    TestHome home;
    const QString folder = modelFolder(QTRStreamDeckDevice::XL);
    auto first = QTRStreamDeckActionPage::newPage(QTRStreamDeckDevice::XL);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->displayName(), "Untitled");
    EXPECT_EQ(first->actions().size(), 32);
    EXPECT_TRUE(QFileInfo::exists(folder + "/Untitled.plist"));
    // Opening for writing leaves an empty file, which is no page but still occupies its name, so
    // the next new page must skip to 2.
    QFile(folder + "/Untitled 1.plist").open(QIODevice::WriteOnly);
    EXPECT_EQ(QTRStreamDeckActionPage::newPage(QTRStreamDeckDevice::XL)->displayName(), "Untitled 2");
    // Starts at 3 because the call above has just made "Untitled 2". With the names up to 99
    // taken, the search has to go on into three digits.
    for (int n = 3; n <= 99; ++n)
        QFile(folder + QStringLiteral("/Untitled %1.plist").arg(n)).open(QIODevice::WriteOnly);
    EXPECT_EQ(QTRStreamDeckActionPage::newPage(QTRStreamDeckDevice::XL)->displayName(), "Untitled 100");

    // A copy goes next to the page under a copy name.
    EXPECT_EQ(QFileInfo(QTRStreamDeckActionPage::pathForCopyOfPage(*first)).fileName(),
              "Untitled copy 1.plist");
}

TEST(ActionPageFiles, RoundTrip) {
    TestHome home;
    auto page = QTRStreamDeckActionPage::newPage(QTRStreamDeckDevice::Mini);
    ASSERT_TRUE(page);
    page->setSortOrder(3);
    auto action = QTRStreamDeckAction::fromDictionary({{"selectorName", "streamDeckJump:"},
                                                       {"parameter", "-10"},
                                                       {"enabled", 1},
                                                       {"displayName", "Back"},
                                                       {"enabledImageName", "back.png"},
                                                       {"activeImageName", "back Active.png"},
                                                       {"isUserAction", true}});
    // Index 5 is the last of the Mini's six keys; index 6, read further down, must give no action.
    page->setActionAtIndex(action, 5);
    ASSERT_TRUE(page->writePage());
    // Binary files are read as well as XML ones.
    const QVariant stored = platform::PropertyList::readFile(page->filePath());
    EXPECT_EQ(stored.toMap().value("filePath"), page->filePath());
    // The binary format also serves as a marker: it is still there after fromFile() if opening
    // wrote nothing, and turns to XML once the page is saved.
    ASSERT_TRUE(
        platform::PropertyList::writeFile(page->filePath(), stored, platform::PropertyList::Format::Binary));

    const auto back = QTRStreamDeckActionPage::fromFile(page->filePath(), QTRStreamDeckDevice::Mini);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->dictionary(), page->dictionary());
    EXPECT_EQ(back->actionAtIndex(5)->dictionary(), action->dictionary());
    EXPECT_FALSE(back->actionAtIndex(6)) << "bounded";
    // Preset to the other format, so that Binary can only come from readFile().
    platform::PropertyList::Format format = platform::PropertyList::Format::XML;
    platform::PropertyList::readFile(page->filePath(), nullptr, &format);
    EXPECT_EQ(format, platform::PropertyList::Format::Binary) << "opening writes nothing";
    ASSERT_TRUE(back->writePage());
    platform::PropertyList::readFile(page->filePath(), nullptr, &format);
    EXPECT_EQ(format, platform::PropertyList::Format::XML) << "a save writes XML";
}

TEST(ActionPageFiles, OpeningTrustsTheFileNameAndFolderAndWritesNothing) {
    TestHome home;
    // A legacy array of twelve in the Mini folder: read as a Classic (padded to 15), then typed by its
    // folder and shown on the Mini's six keys.
    QVariantList twelve;
    for (int i = 0; i < 12; ++i)
        twelve.append(QVariantMap{{"selectorName", QStringLiteral("key%1:").arg(i)}, {"description", "Old"}});
    const QString legacy = modelFolder(QTRStreamDeckDevice::Mini) + "/Legacy.plist";
    writeRaw(legacy, twelve);
    // Raw bytes are compared, not parsed values, so even a rewrite with equal content would be
    // noticed.
    const QByteArray legacyBytes = damagedfiles::fileContents(legacy);
    auto page = QTRStreamDeckActionPage::fromFile(legacy, QTRStreamDeckDevice::Mini);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->deviceType(), QTRStreamDeckDevice::Mini);
    EXPECT_EQ(page->actions().size(), 6);
    EXPECT_EQ(page->actionAtIndex(0)->displayName(), "Old") << "description stands in for the display name";
    EXPECT_EQ(damagedfiles::fileContents(legacy), legacyBytes) << "opening writes nothing";
    EXPECT_EQ(QTRStreamDeckController::pagesForDeviceWithType(QTRStreamDeckDevice::Mini).size(), 1);
    EXPECT_EQ(damagedfiles::fileContents(legacy), legacyBytes) << "nor does listing the folder";

    // Saved with a key changed: the current form, the six keys, then the six it could not show as read.
    page->setActionAtIndex(QTRStreamDeckAction::fromDictionary({{"selectorName", "new:"}}), 0);
    ASSERT_TRUE(page->writePage());
    const QVariantMap rewritten = platform::PropertyList::readFile(legacy).toMap();
    // 2 is the number stored for a Mini. The legacy array held no type, name or path, so all three
    // now come from where the file lies.
    EXPECT_EQ(rewritten.value("deviceType").toInt(), 2);
    EXPECT_EQ(rewritten.value("displayName"), "Legacy");
    EXPECT_EQ(rewritten.value("filePath"), legacy);
    const QVariantList stored = rewritten.value("actions").toList();
    ASSERT_EQ(stored.size(), 12);
    EXPECT_EQ(stored[0].toMap().value("selectorName"), "new:");
    EXPECT_EQ(stored[5].toMap().value("selectorName"), "key5:");
    // Entries 6 to 11 must equal the input maps exactly, still with their old "description" key:
    // actions set aside are not converted to the current form.
    EXPECT_EQ(stored.mid(6), twelve.mid(6));

    // A stored name and type that disagree with the file's place: the file wins, and a dictionary page
    // keeps the number of actions it stores.
    const QString moved = modelFolder(QTRStreamDeckDevice::Studio) + "/Moved.plist";
    // Name, type and path all contradict the file's place, while the sort order has no other
    // source and is taken as stored. The single action stays single, unlike the legacy array,
    // which is padded.
    writeRaw(moved, QVariantMap{{"displayName", "Something Else"},
                                {"deviceType", 3},
                                {"actions", QVariantList{QVariantMap{{"selectorName", "a:"}}}},
                                {"filePath", "/elsewhere/Something Else.plist"},
                                {"sortOrder", 4}});
    page = QTRStreamDeckActionPage::fromFile(moved, QTRStreamDeckDevice::Studio);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->displayName(), "Moved");
    EXPECT_EQ(page->deviceType(), QTRStreamDeckDevice::Studio);
    EXPECT_EQ(page->actions().size(), 1);
    EXPECT_EQ(page->sortOrder(), 4u);
    ASSERT_TRUE(page->writePage());
    // The save replaces the contradicting stored name with the one taken from the file name.
    EXPECT_EQ(platform::PropertyList::readFile(moved).toMap().value("displayName"), "Moved");

    // Broken and foreign files give no page and are left alone.
    const QString broken = modelFolder(QTRStreamDeckDevice::Studio) + "/Broken.plist";
    QFile file(broken);
    file.open(QIODevice::WriteOnly);
    file.write("not a property list");
    file.close();
    EXPECT_FALSE(QTRStreamDeckActionPage::fromFile(broken, QTRStreamDeckDevice::Studio));
    // A readable property list whose root is neither a dictionary nor an array, so it is no page.
    writeRaw(modelFolder(QTRStreamDeckDevice::Studio) + "/String.plist", QString("text"));
    // An array root would pass as a legacy page; it is the leading dot that keeps this file out of
    // the listing. Of the four files in the folder only "Moved" is left.
    writeRaw(modelFolder(QTRStreamDeckDevice::Studio) + "/.Hidden.plist", QVariantList{});
    const auto pages = QTRStreamDeckController::pagesForDeviceWithType(QTRStreamDeckDevice::Studio);
    ASSERT_EQ(pages.size(), 1);
    EXPECT_EQ(pages[0]->displayName(), "Moved");
    // Read after both fromFile() and the folder listing have met the broken file, so this covers
    // the two ways of opening it.
    QFile check(broken);
    check.open(QIODevice::ReadOnly);
    EXPECT_EQ(check.readAll(), "not a property list");
}

TEST(ActionPageFiles, APageShowsNoMoreActionsThanItsModelHasKeysAndKeepsTheRest) {
    TestHome home;
    QStringList log;
    platform::SystemLog::setHookForTesting([&](const QString& line) { log.append(line); });
    QVariantList many;
    for (int i = 0; i < 40; ++i)
        many.append(QVariantMap{{"selectorName", QStringLiteral("key%1:").arg(i)}});
    // The same 40 actions in the current dictionary form and as a bare legacy array; both must be
    // cut to the keys shown and saved in full.
    const struct {
        const char* name;
        QVariant content;
    } files[] = {
        {"Dictionary", QVariantMap{{"displayName", "Dictionary"}, {"deviceType", 2}, {"actions", many}}},
        {"Legacy", many},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        // Emptied for each form so that the count below belongs to this file alone. The 34 actions
        // not shown (40 - 6) give one line together, not one each.
        log.clear();
        const QString path = modelFolder(QTRStreamDeckDevice::Mini) + "/" + f.name + ".plist";
        writeRaw(path, f.content);
        const auto page = QTRStreamDeckActionPage::fromFile(path, QTRStreamDeckDevice::Mini);
        ASSERT_TRUE(page);
        EXPECT_EQ(page->actions().size(), 6);
        EXPECT_EQ(page->actionAtIndex(5)->selectorName(), "key5:");
        EXPECT_EQ(log.size(), 1) << "the actions not shown are logged once";
        ASSERT_TRUE(page->writePage());
        const QVariantList saved = platform::PropertyList::readFile(path).toMap().value("actions").toList();
        ASSERT_EQ(saved.size(), 40);
        EXPECT_EQ(saved.mid(6), many.mid(6));
        // Put back in a folder of a model with keys enough, the page has them all again.
        const QString xl = modelFolder(QTRStreamDeckDevice::XL) + "/" + f.name + ".plist";
        // The file is moved without the page class, so its stored type still says Mini. Opening it
        // from the XL folder shows 32 of the 40 actions, the last being key31, and leaves 8 set
        // aside.
        ASSERT_TRUE(QFile::rename(path, xl));
        const auto big = QTRStreamDeckActionPage::fromFile(xl, QTRStreamDeckDevice::XL);
        ASSERT_TRUE(big);
        EXPECT_EQ(big->actions().size(), 32);
        EXPECT_EQ(big->actionAtIndex(31)->selectorName(), "key31:");
    }

    // A dragged page is outside data too; it carries the actions set aside, and says nothing: a drag reads
    // the pasteboard again at every step, the file was read (and logged) once.
    log.clear();
    // No device type is passed here, so the stored number decides, and type 5 shows ten keys.
    // actionDictionaries() returns those ten and the 30 set aside, which is how a dropped page
    // keeps all 40.
    const auto pasted =
        QTRStreamDeckActionPage::fromPasteboardPropertyList(platform::PropertyList::write(QVariantMap{
            {"displayName", "Big"}, {"filePath", "/x/Big.plist"}, {"deviceType", 5}, {"actions", many}}));
    ASSERT_TRUE(pasted);
    EXPECT_EQ(pasted->actions().size(), 10);
    EXPECT_EQ(pasted->actionDictionaries().size(), 40);
    EXPECT_TRUE(log.isEmpty()) << log.join('\n').toStdString();
    // The hook holds a reference to the local log, so it is removed before log goes out of scope.
    platform::SystemLog::setHookForTesting({});
}

TEST(ActionPageFiles, RenameMovesTheFileButNeverOntoAnotherPage) {
    TestHome home;
    auto page = QTRStreamDeckActionPage::newPage(QTRStreamDeckDevice::Neo);
    auto other = QTRStreamDeckActionPage::newPage(QTRStreamDeckDevice::Neo);
    ASSERT_TRUE(page && other);
    ASSERT_TRUE(other->setDisplayName("Other"));
    // Taken after the rename to "Other", since a rename also changes the name stored inside the
    // file. The lambda closes the file before the renames are tried.
    const QByteArray otherBytes = [&] {
        QFile file(other->filePath());
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }();

    // A name already in use, an empty one, one with a path separator and one that would make a
    // hidden file, which the folder listing skips. After each refusal the page must keep both its
    // old name and its file, so a rename stopped halfway would show.
    for (const QString& refused : {QString("Other"), QString(""), QString("a/b"), QString(".hidden")}) {
        QString error;
        EXPECT_FALSE(page->setDisplayName(refused, &error)) << refused.toStdString();
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(page->displayName(), "Untitled");
        EXPECT_TRUE(QFileInfo::exists(page->filePath()));
    }
    QFile file(other->filePath());
    file.open(QIODevice::ReadOnly);
    EXPECT_EQ(file.readAll(), otherBytes) << "the other page's file is untouched";

    // Kept because filePath() gives the new place once the rename has succeeded.
    const QString oldPath = page->filePath();
    ASSERT_TRUE(page->setDisplayName("Live"));
    EXPECT_EQ(page->displayName(), "Live");
    EXPECT_FALSE(QFileInfo::exists(oldPath));
    // Moving the file is not enough: the name stored in it has to follow.
    EXPECT_EQ(platform::PropertyList::readFile(page->filePath()).toMap().value("displayName"), "Live");
    EXPECT_EQ(page->copy()->displayName(), "Live");

    page->deletePageFile();
    EXPECT_FALSE(QFileInfo::exists(page->filePath()));
}

TEST(ActionPageFiles, Pasteboard) {
    TestHome home;
    auto page = QTRStreamDeckActionPage::newPage(QTRStreamDeckDevice::Mini);
    ASSERT_TRUE(page);
    page->setActionAtIndex(QTRStreamDeckAction::fromDictionary({{"selectorName", "play:"}}), 2);
    // Index 6 is past the Mini's last key, so this call must change nothing; the pasted page still
    // has six actions.
    page->setActionAtIndex(QTRStreamDeckAction::fromDictionary({{"selectorName", "nowhere:"}}), 6);
    QMimeData data;
    page->writeToMimeData(&data);
    EXPECT_EQ(data.urls().value(0).toLocalFile(), page->filePath());
    const auto pasted = QTRStreamDeckActionPage::fromMimeData(&data);
    ASSERT_TRUE(pasted);
    EXPECT_EQ(pasted->filePath(), page->filePath());
    EXPECT_EQ(pasted->deviceType(), QTRStreamDeckDevice::Mini);
    EXPECT_EQ(pasted->actions().size(), 6);
    EXPECT_EQ(pasted->actionAtIndex(2)->selectorName(), "play:");

    // The text of the mime data is the page's property list. Without its "filePath" entry the same
    // dictionary is refused, so the path is required of a pasted page.
    QVariantMap dictionary = platform::PropertyList::read(data.text().toUtf8()).toMap();
    dictionary.remove("filePath");
    EXPECT_FALSE(
        QTRStreamDeckActionPage::fromPasteboardPropertyList(platform::PropertyList::write(dictionary)));
}

} // namespace

// A shipped page with every number in turn NaN, infinite or huge, then random damage: it opens with the
// folder's type, a sort order that fits and no more keys than it stores, or gives no page and is left alone.
TEST(ActionPageFiles, OddNumbersAndDamagedPageFilesOpenSaneOrNotAtAll) {
    TestHome home;
    const QByteArray good = damagedfiles::fileContents(
        QStringLiteral(OMBREL_SOURCE_DIR) + "/resources/Stream Deck/Default Pages/XL/Preset.plist");
    const QString path = modelFolder(QTRStreamDeckDevice::XL) + "/Damaged.plist";
    ASSERT_TRUE(damagedfiles::writeFile(path, good));
    // The undamaged page has to open first; its action count is the base for the limit checked on
    // the damaged ones.
    const auto stored = QTRStreamDeckActionPage::fromFile(path, QTRStreamDeckDevice::XL);
    ASSERT_TRUE(stored);
    QList<QByteArray> variants = damagedfiles::withOddNumbers(good);
    // Guards against a loop that proves nothing: if hardly any numbers were found to replace, the
    // test would pass without trying them.
    ASSERT_GT(variants.size(), 100);
    variants += damagedfiles::corruptions(good, 2000);
    for (const QByteArray& bytes : variants) {
        ASSERT_TRUE(damagedfiles::writeFile(path, bytes));
        const auto page = QTRStreamDeckActionPage::fromFile(path, QTRStreamDeckDevice::XL);
        // Refusing a damaged file is a valid outcome, but its bytes must then be the ones just
        // written.
        if (!page) {
            ASSERT_EQ(damagedfiles::fileContents(path), bytes);
            continue;
        }
        EXPECT_EQ(page->deviceType(), QTRStreamDeckDevice::XL);
        EXPECT_LE(page->actions().size(), stored->actions().size() + 32);
    }
}

// A page file or pasted page that libplist would build too deep (200,000 nested arrays, 3 MB; as many
// behind <plist> wrappers, 6.6 MB: it would overflow the stack freeing them) or too slowly (a dictionary
// of 1,000,000 keys), and a FIFO among the page files (never opened: opening one waits for a writer), are
// not pages.
TEST(ActionPageFiles, ATooDeepOrTooSlowDocumentOrAFifoIsNoPage) {
    TestHome home;
    const QString path = home.filePath("Deep.plist");
    // Each document is tried as a file and as pasteboard data, because the two entry points take
    // it in separately and both must refuse it.
    for (const QByteArray& document :
         {damagedfiles::deepXml(200000), damagedfiles::wrappedDeepXml(200000, "<key></key>"),
          damagedfiles::manyKeysXml(1000000)}) {
        ASSERT_TRUE(damagedfiles::writeFile(path, document));
        // Only the first 200 bytes go into a failure message, as the documents run to megabytes.
        EXPECT_FALSE(QTRStreamDeckActionPage::fromFile(path, QTRStreamDeckDevice::XL))
            << document.left(200).toStdString();
        EXPECT_FALSE(QTRStreamDeckActionPage::fromPasteboardPropertyList(document));
    }
    const QString fifo = home.filePath("Fifo.plist");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // If the FIFO were opened for reading, this call would block and the test would hang instead
    // of reporting a failure.
    EXPECT_FALSE(QTRStreamDeckActionPage::fromFile(fifo, QTRStreamDeckDevice::XL));
}
