/*
 * Installs the preset MIME package where Qt looks for such packages, then checks that the type
 * found for the document's extension is the one PresetDocument names and the desktop entry lists.
 */
#include "preset/PresetDocument.h"

#include <QDir>
#include <QFile>
#include <QMimeDatabase>
#include <QStandardPaths>

#include <gtest/gtest.h>

// The desktop knows preset files by their extension and hands them to the program.
TEST(PresetResources, MimeTypeMatchesTheDocumentTypeAndTheDesktopEntryOpensIt) {
    const QString packages =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/mime/packages";
    ASSERT_TRUE(QDir().mkpath(packages));
    // QFile::copy refuses to overwrite, so a copy left by an earlier run has to go first.
    QFile::remove(packages + "/preset.xml");
    ASSERT_TRUE(QFile::copy(OMBREL_SOURCE_DIR "/resources/mime/com.quintarmedia.VelmoriaOmbrel.preset.xml",
                            packages + "/preset.xml"));
    // Matching by extension alone means that no such file has to exist.
    const QMimeType type = QMimeDatabase().mimeTypeForFile("Jingles." + PresetDocument::fileExtension(),
                                                           QMimeDatabase::MatchExtension);
    EXPECT_EQ(type.name(), PresetDocument::mimeType());
    EXPECT_EQ(PresetDocument::documentType().name, "OmbrelPresetDocument");

    QFile desktop(OMBREL_SOURCE_DIR "/resources/com.quintarmedia.VelmoriaOmbrel.desktop");
    ASSERT_TRUE(desktop.open(QIODevice::ReadOnly));
    EXPECT_TRUE(desktop.readAll().contains(PresetDocument::mimeType().toUtf8() + ";"));
}
