/*
 * Checks three helpers without widgets of their own: unique identifiers, splitting text into
 * lines, and the table of content types behind file dialog filters. Type lookups keep the order
 * asked for and drop what they do not know. The table is shared by the process, so a type
 * registered in a test has to be taken out again.
 */
#include "ui/GenerateUniqueID.h"
#include "ui/PanelAdditions.h"
#include "ui/StringAdditions.h"

#include <QFileDialog>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

TEST(GenerateUniqueID, UpperCaseUuidsNeverRepeat) {
    const QRegularExpression form("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$");
    QSet<QString> seen;
    for (int i = 0; i < 1000; ++i) {
        const QString id = GenerateUniqueID::generateUniqueID();
        ASSERT_TRUE(form.match(id).hasMatch()) << id.toStdString();
        // A set swallows duplicates, so a size of 1000 at the end proves that no identifier came
        // twice.
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 1000);
    const QString a = GenerateUniqueID(), b = GenerateUniqueID();
    EXPECT_NE(a, b);
    EXPECT_EQ(a.size(), 36);
}

TEST(StringAdditions, SplitsAtEveryLineDelimiter) {
    // CR LF counts as one delimiter, while LF CR counts as two. A delimiter at the very end closes
    // the last line without opening an empty one, so "\n" gives one empty line, just as the empty
    // text does.
    const struct {
        QString text;
        QStringList lines;
    } cases[] = {
        {"a\r\nb\rc\n", {"a", "b", "c"}},
        {"", {""}},
        {"a\n\nb", {"a", "", "b"}},
        {"\n", {""}},
        {"a\r\n\r\nb", {"a", "", "b"}},
        {"a\n\r", {"a", ""}}, // LF CR is two delimiters
        {QString("a") + QChar(0x0085) + "b", {"a", "b"}},
        {QString("a") + QChar(0x2028) + "b" + QChar(0x2029) + "c", {"a", "b", "c"}},
        {"no delimiter", {"no delimiter"}},
        {"trailing\r", {"trailing"}},
    };
    // A failing case is printed as hex bytes, because the delimiters could not be told apart on
    // the screen.
    for (const auto& c : cases)
        EXPECT_EQ(StringAdditions::componentsSeparatedByLineDelimiter(c.text), c.lines)
            << c.text.toUtf8().toHex().toStdString();
}

TEST(PanelAdditions, LooksUpTypesDroppingUnknownOnes) {
    QStringList ids;
    for (const ContentType& t : PanelAdditions::UTTypesForIdentifiers(
             {"public.image", "com.nobody.unknown", "public.mp3", "com.microsoft.waveform-audio"}))
        ids << t.identifier;
    EXPECT_EQ(ids, (QStringList{"public.image", "public.mp3", "com.microsoft.waveform-audio"}));

    // Upper case and a leading dot make no difference to the lookup; the unknown "zzqqx" leaves no
    // gap, so flac moves up to index 1.
    const QList<ContentType> byExtension = PanelAdditions::UTTypesForExtensions({"MP3", "zzqqx", ".flac"});
    ASSERT_EQ(byExtension.size(), 2);
    EXPECT_EQ(byExtension[0].identifier, QStringLiteral("public.mp3"));
    EXPECT_EQ(byExtension[1].extensions, QStringList{"flac"});

    // The playlist window's clip panel: everything but the unheard-of "a2m" is known.
    const QStringList clipExtensions{"iff", "m3u",  "a2m", "m4a", "mid", "mp3", "mpa", "ra",
                                     "wav", "aiff", "aif", "mov", "avi", "wma", "caf", "flac"};
    // Collects the extensions of the types found. Being equal to the request without "a2m" means
    // that no type is returned twice and none brings an extension that was not asked for.
    QStringList known;
    for (const ContentType& t : PanelAdditions::UTTypesForExtensions(clipExtensions))
        known << t.extensions;
    QStringList expected = clipExtensions;
    expected.removeAll("a2m");
    EXPECT_EQ(known, expected);
}

TEST(PanelAdditions, RestrictsAFileDialog) {
    QFileDialog panel;
    panel.setOption(QFileDialog::DontUseNativeDialog);
    // Kept as the state to return to when a restriction turns out to be empty.
    const QStringList unrestricted = panel.nameFilters();

    PanelAdditions::setAllowedFileExtensions(&panel, {"mp3", "zzqqx"});
    // Each extension is listed in lower and upper case, for file systems where the two differ. The
    // unknown extension leaves no trace, and a single type gets no combined entry.
    EXPECT_EQ(panel.nameFilters(), QStringList{"MP3 audio (*.mp3 *.MP3)"});

    // With two types, a combined filter comes first and is the one selected, so files of both
    // types are visible at once.
    PanelAdditions::setAllowedContentTypeIdentifiers(&panel, {"public.png", "public.jpeg"});
    EXPECT_EQ(panel.nameFilters(),
              (QStringList{"All allowed files (*.png *.PNG *.jpg *.JPG *.jpeg *.JPEG)",
                           "PNG image (*.png *.PNG)", "JPEG image (*.jpg *.JPG *.jpeg *.JPEG)"}));
    EXPECT_EQ(panel.selectedNameFilter(), panel.nameFilters().first());

    // None known: an empty list of types, so nothing is filtered out.
    PanelAdditions::setAllowedFileExtensions(&panel, {"zzqqx"});
    EXPECT_EQ(panel.nameFilters(), unrestricted);

    // A type of the application's own; the table is left as it was found.
    const ContentType own{"com.quintarmedia.test-document", {"zzqqx"}, "application/x-test", "Test document"};
    PanelAdditions::registerContentType(own);
    const QList<ContentType> found = PanelAdditions::UTTypesForExtensions({"zzqqx"});
    // The result was fetched beforehand, so the type can be removed before anything is checked.
    PanelAdditions::unregisterContentType(own);
    // value(0) gives an empty type if nothing was found, so a failed lookup fails the check
    // instead of reading past the list.
    EXPECT_EQ(found.value(0).identifier, QStringLiteral("com.quintarmedia.test-document"));
    EXPECT_TRUE(PanelAdditions::UTTypesForExtensions({"zzqqx"}).isEmpty());
}
