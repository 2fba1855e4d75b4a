/*
 * Checks how a QTRStreamDeckAction is stored, copied, pasted and drawn. An action is built from a
 * dictionary, turned back into one, and compared with what went in. Copying in memory keeps
 * run-time state such as custom images and the blinking status, while the pasteboard form goes
 * through the stored form and loses it. The last test fills a temporary resource folder with
 * one-colour images, so that a single pixel tells which file the lookup by key state and device
 * type chose.
 */
#include "StreamDeckTestSupport.h"
#include "TestHome.h"

#include <QMimeData>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace streamdecktest;

namespace {

TEST(StreamDeckAction, DictionaryRoundTrip) {
    struct Case {
        const char* name;
        QVariantMap dictionary;
        int status;
        // Other keys may differ without failing a case; the size check and the second round trip
        // cover them.
        QVariantMap written; // the keys that must come back as given
    };
    const Case cases[] = {
        {"no selector comes back as the empty string",
         {},
         0,
         {{"selectorName", ""}, {"parameter", ""}, {"enabled", 0}}},
        {"enabled as an integer", {{"selectorName", "play:"}, {"enabled", 1}}, 1, {{"enabled", 1}}},
        {"enabled as a boolean",
         {{"selectorName", "play:"}, {"enabled", true}, {"parameter", "3"}},
         1,
         {{"enabled", 1}, {"parameter", "3"}}},
        {"user action",
         {{"isUserAction", true}, {"displayName", "Mine"}, {"enabledImageName", "a.png"}},
         0,
         {{"isUserAction", true},
          {"displayName", "Mine"},
          {"enabledImageName", "a.png"},
          {"activeImageName", ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto action = QTRStreamDeckAction::fromDictionary(c.dictionary);
        EXPECT_EQ(action->status(), c.status);
        const QVariantMap written = action->dictionary();
        // All seven keys are written even when few were given: the first case starts from an empty
        // dictionary.
        EXPECT_EQ(written.size(), 7);
        for (auto it = c.written.begin(); it != c.written.end(); ++it)
            EXPECT_EQ(written.value(it.key()), it.value()) << it.key().toStdString();
        // QVariant compares numbers by value across types, so the comparison above would not
        // notice a change of the stored type.
        EXPECT_EQ(written.value("enabled").typeId(), QMetaType::LongLong) << "stored as an integer";
        // Writing must be stable: reading the written form and writing it again gives the same
        // dictionary.
        const auto back = QTRStreamDeckAction::fromDictionary(written);
        EXPECT_EQ(back->dictionary(), written);
    }
    // In memory a missing parameter differs from an empty one. The stored form has "" for both, so
    // a missing parameter comes back from storage as an empty one.
    EXPECT_FALSE(QTRStreamDeckAction::fromDictionary({})->parameter().has_value());
    EXPECT_EQ(QTRStreamDeckAction::fromDictionary({{"parameter", ""}})->parameter(),
              std::optional<QString>(""));

    // Statuses 2 and 3 are run-time only.
    auto active = QTRStreamDeckAction::fromDictionary({{"selectorName", "play:"}});
    // No "enabled" was given, so the status starts at 0. Active (2) is stored as enabled 1 and so
    // reads back as 1, not 2.
    active->setStatus(QTRStreamDeckAction::Active);
    EXPECT_EQ(QTRStreamDeckAction::fromDictionary(active->dictionary())->status(), 1);
}

TEST(StreamDeckAction, CopyKeepsCustomImagesWhileStoredFormsDropThem) {
    auto action = QTRStreamDeckAction::fromDictionary({{"selectorName", "play:"}, {"parameter", "2"}});
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    action->setCustomEnabledImage(image);
    action->setCustomActiveImage(image);
    // Blinking is a run-time status: the copy below must keep it, while the pasted action falls
    // back to 1.
    action->setStatus(QTRStreamDeckAction::Blinking);
    const auto copy = action->copy();
    EXPECT_NE(copy.get(), action.get());
    EXPECT_EQ(copy->customEnabledImage(), image);
    EXPECT_EQ(copy->customActiveImage(), image);
    EXPECT_EQ(copy->status(), QTRStreamDeckAction::Blinking);
    EXPECT_EQ(copy->parameter(), std::optional<QString>("2"));

    QMimeData data;
    action->writeToMimeData(&data);
    const auto pasted = QTRStreamDeckAction::fromMimeData(&data);
    // The checks below dereference the result, so a failed paste has to end the test here.
    ASSERT_TRUE(pasted);
    EXPECT_TRUE(pasted->customEnabledImage().isNull());
    EXPECT_EQ(pasted->selectorName(), "play:");
    EXPECT_EQ(pasted->status(), 1);

    // Only the framework's own type is read back; the plain text is for other programs.
    QMimeData text;
    // The text holds the same property list, but without the framework's own type the paste gives
    // null.
    text.setText(action->propertyList());
    EXPECT_FALSE(QTRStreamDeckAction::fromMimeData(&text));
}

TEST(StreamDeckAction, PasteboardTextIsAPropertyListAnyParserReads) {
    // The accented letters show that the text survives the encoding to UTF-8 and back.
    const auto action = QTRStreamDeckAction::fromDictionary(
        {{"selectorName", "streamDeckJump:"}, {"parameter", "Ünïcode"}, {"enabled", 1}});
    QMimeData data;
    action->writeToMimeData(&data);
    EXPECT_TRUE(data.text().startsWith("<?xml"));
    QTemporaryDir dir;
    const QString path = dir.filePath("action.plist");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data.text().toUtf8());
    // Closing flushes the buffered text; Python would otherwise find an empty or partial file.
    file.close();
    QProcess python;
    // Python's plistlib serves as an independent parser. The script also prints the type name of
    // "enabled", so a value stored as a boolean would show as "True bool" instead of "1 int".
    python.start("python3",
                 {"-c",
                  "import plistlib,sys; d=plistlib.load(open(sys.argv[1],'rb')); "
                  "print(d['selectorName'], d['parameter'], d['enabled'], type(d['enabled']).__name__)",
                  path});
    ASSERT_TRUE(python.waitForFinished(10000));
    EXPECT_EQ(QString::fromUtf8(python.readAllStandardOutput()).trimmed(), "streamDeckJump: Ünïcode 1 int");
}

TEST(StreamDeckAction, KeyImagesByState) {
    TestHome home;
    QTemporaryDir resources;
    // The variable redirects the resource lookup to the temporary folder and has to be set before
    // the first image is looked up.
    qputenv("QTRSTREAMDECK_RESOURCES", resources.path().toUtf8());
    QDir().mkpath(resources.filePath("Stream Deck/Images/Studio"));
    QImage red(4, 4, QImage::Format_ARGB32), blue(4, 4, QImage::Format_ARGB32);
    red.fill(qRgb(255, 0, 0));
    blue.fill(qRgb(0, 0, 255));
    red.save(resources.filePath("Stream Deck/Images/Play.png"));
    blue.save(resources.filePath("Stream Deck/Images/Play Active.png"));
    QImage green(4, 4, QImage::Format_ARGB32);
    green.fill(qRgb(0, 255, 0));
    green.save(resources.filePath("Stream Deck/Images/Studio/Play.png"));

    // One name lacks its extension and one has it; both must find their PNG file.
    auto action = QTRStreamDeckAction::fromDictionary(
        {{"enabledImageName", "Play"}, {"activeImageName", "Play Active.png"}});
    EXPECT_EQ(action->imageWithEnabled(true, false, 1).pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(action->imageWithEnabled(true, true, 1).pixel(0, 0), qRgb(0, 0, 255));
    const QImage disabled = action->imageWithEnabled(false, false, 1);
    // A quarter of 255 is 63.75, hence 64; the tolerance of 2 allows for rounding.
    EXPECT_NEAR(qAlpha(disabled.pixel(0, 0)), 64, 2) << "a quarter opacity";
    // The Studio has its own images only.
    EXPECT_EQ(action->imageWithEnabled(true, false, 6).pixel(0, 0), qRgb(0, 255, 0));
    // There is no "Play Active" in the Studio folder, and the general one must not stand in for
    // it.
    EXPECT_TRUE(action->imageWithEnabled(true, true, 6).isNull());
    EXPECT_EQ(action->enabledImage().pixel(0, 0), qRgb(0, 255, 0)) << "the editor looks up Studio images";

    // A user image in the images folder comes first.
    QImage white(4, 4, QImage::Format_ARGB32);
    white.fill(qRgb(255, 255, 255));
    // The file name has no extension for Qt to take the format from, so "PNG" is given explicitly.
    ASSERT_TRUE(white.save(QTRStreamDeckController::pathToStreamDeckImagesFolder() + "/Play", "PNG"));
    EXPECT_EQ(action->imageWithEnabled(true, false, 1).pixel(0, 0), qRgb(255, 255, 255));

    // Names from page files are file names only: a path out of the image folders gives no image.
    QImage secret(4, 4, QImage::Format_ARGB32);
    secret.fill(qRgb(1, 2, 3));
    // The file really exists where the relative names with forward slashes and the absolute path
    // lead, so an empty image means that the name was refused, not that nothing was there.
    ASSERT_TRUE(secret.save(resources.filePath("Stream Deck/Secret.png")));
    for (const QString& name :
         {QStringLiteral("../Secret.png"), resources.filePath("Stream Deck/Secret.png"),
          QStringLiteral("Studio/../../Secret.png"), QStringLiteral("..\\Secret.png")}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(QTRStreamDeckAction::fromDictionary({{"enabledImageName", name}})
                        ->imageWithEnabled(true, false, 1)
                        .isNull());
    }

    // A custom image beats the named one; no image at all gives none.
    action->setCustomActiveImage(green);
    // Green is the custom image; the named "Play Active.png" would give blue.
    EXPECT_EQ(action->imageWithEnabled(true, true, 1).pixel(0, 0), qRgb(0, 255, 0));
    EXPECT_TRUE(QTRStreamDeckAction::emptyAction()->imageWithEnabled(false, false, 1).isNull());
    // The environment belongs to the whole process, and the folder is deleted when this test ends.
    qunsetenv("QTRSTREAMDECK_RESOURCES");
}

} // namespace
