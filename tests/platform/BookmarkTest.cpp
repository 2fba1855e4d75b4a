#include "platform/Bookmark.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}
} // namespace

TEST(Bookmark, ResolvesToThePathAndNoticesAChangedFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("clip.wav"));
    EXPECT_TRUE(platform::Bookmark::dataWithFilePath(path).isEmpty());
    writeFile(path, "RIFF");
    const QByteArray data = platform::Bookmark::dataWithFilePath(path);
    ASSERT_FALSE(data.isEmpty());

    auto resolved = platform::Bookmark::resolve(data);
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->path, path);
    EXPECT_FALSE(resolved->isStale);

    writeFile(path, "RIFF and more");
    resolved = platform::Bookmark::resolve(data);
    ASSERT_TRUE(resolved);
    EXPECT_TRUE(resolved->isStale);

    QFile::remove(path);
    resolved = platform::Bookmark::resolve(data);
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->path, path);
    EXPECT_TRUE(resolved->isStale);
}

TEST(Bookmark, ForeignOrDamagedDataDoesNotResolve) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("clip.wav"));
    writeFile(path, "RIFF");
    const QByteArray data = platform::Bookmark::dataWithFilePath(path);
    for (const QByteArray& bad :
         {QByteArray(), QByteArray("book\0\0\0\0mark", 12), data.left(data.size() / 2)})
        EXPECT_FALSE(platform::Bookmark::resolve(bad)) << bad.toHex().toStdString();
}
