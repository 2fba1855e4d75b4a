/*
 * Checks that two resource files agree: the MIME declaration must give a playlist's file name the
 * type that the desktop entry lists among those it opens. The declaration is copied into the
 * user's data folder before the MIME database is asked; the desktop entry is read line by line as
 * text.
 */
#include <QDir>
#include <QFile>
#include <QMimeDatabase>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {
const QString kMimeFile =
    QStringLiteral(OMBREL_SOURCE_DIR "/resources/mime/com.quintarmedia.VelmoriaOmbrel.playlist.xml");
const QString kDesktopFile =
    QStringLiteral(OMBREL_SOURCE_DIR "/resources/com.quintarmedia.VelmoriaOmbrel.desktop");
} // namespace

// Installs the MIME declaration where the desktop looks for it and asks Qt's MIME database, which reads
// the same shared-mime-info files as the file managers.
TEST(PlaylistResources, MimeTypeIsKnownByItsExtensionAndOpenedByTheDesktopEntry) {
    const QString packages =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/mime/packages";
    ASSERT_TRUE(QDir().mkpath(packages));
    // QFile::copy does not overwrite, so a copy left by an earlier run would make the next line
    // fail.
    QFile::remove(packages + "/playlist.xml");
    ASSERT_TRUE(QFile::copy(kMimeFile, packages + "/playlist.xml"));

    // Matched by name alone, so no such file has to exist.
    const QMimeType type =
        QMimeDatabase().mimeTypeForFile("Morning Show.ombrelplaylist", QMimeDatabase::MatchExtension);
    EXPECT_EQ(type.name(), "application/x-ombrel-playlist");
    EXPECT_TRUE(type.inherits("application/xml"));

    QFile desktop(kDesktopFile);
    ASSERT_TRUE(desktop.open(QIODevice::ReadOnly));
    QStringList mimeTypes;
    QString exec;
    for (const QByteArray& line : desktop.readAll().split('\n')) {
        if (line.startsWith("MimeType="))
            mimeTypes = QString::fromUtf8(line.mid(9)).split(';', Qt::SkipEmptyParts);
        if (line.startsWith("Exec="))
            exec = QString::fromUtf8(line.mid(5));
    }
    EXPECT_TRUE(mimeTypes.contains("application/x-ombrel-playlist"));
    EXPECT_TRUE(exec.endsWith(" %F")) << exec.toStdString();
}
