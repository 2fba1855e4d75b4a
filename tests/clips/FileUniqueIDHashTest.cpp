#include "clips/FileUniqueIDHash.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <thread>
#include <vector>

namespace {

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

void setModificationTime(const QString& path, time_t seconds) {
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

const QRegularExpression
    kIDForm(QRegularExpression::anchoredPattern(QStringLiteral("[A-Z0-9]{4}(-[A-Z0-9]{4}){4}-0000")));

} // namespace

TEST(FileUniqueIDHash, MapsDigestBytesToLettersThenDigits) {
    const QByteArray bytes("\x19\x1a\x23\x24\xff\x00\x01\x47\x48\x49\x4a\x4b\x4c\x4d\x4e\x4f\x50\x51\x52\x53",
                           20);
    // 25 Z, 26 0, 35 9, 36 A, 255 D, 0 A, 1 B, 71 (35) 9, 72 (0) A ...
    EXPECT_EQ(FileUniqueIDHash::stringFromDigest(bytes), QStringLiteral("Z09A-DAB9-ABCD-EFGH-IJKL"));
}

TEST(FileUniqueIDHash, TransformIsFixedForAFixedRecord) {
    const QVariantMap record{
        {QStringLiteral("filename"), QStringLiteral("Jingle.wav")},
        {QStringLiteral("lastModificationDate"), QDateTime(QDate(2024, 5, 3), QTime(7, 0), QTimeZone::utc())},
        {QStringLiteral("creationDate"), QDateTime(QDate(2023, 1, 2), QTime(3, 4, 5), QTimeZone::utc())},
        {QStringLiteral("fileSize"), qint64(1234567)},
    };
    const QString text = FileUniqueIDHash::cryptedHashStringWithDictionary(record);
    ASSERT_EQ(text.size(), 24);
    // The database and waveform files are keyed by this text: it must not change between runs or builds.
    // (Checked against the same pipeline run through the openssl command on the serialised record.)
    EXPECT_EQ(text, QStringLiteral("63TU-ENIQ-R50S-T79H-ENV8"));
    QVariantMap renamed = record;
    renamed[QStringLiteral("filename")] = QStringLiteral("Jingle2.wav");
    EXPECT_NE(FileUniqueIDHash::cryptedHashStringWithDictionary(renamed), text);
}

TEST(FileUniqueIDHash, FollowsTheFileNameDatesAndSize) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Song.mp3"));
    EXPECT_TRUE(FileUniqueIDHash::hashStringForFileAtPath(path).isNull());
    EXPECT_TRUE(FileUniqueIDHash::hashStringForFileAtPath(QString()).isNull());

    writeFile(path, "ID3 data");
    setModificationTime(path, 1700000000);
    const QString id = FileUniqueIDHash::hashStringForFileAtPath(path);
    if (id.isNull())
        GTEST_SKIP() << "this file system keeps no birth times";
    EXPECT_EQ(id.size(), 29);
    EXPECT_TRUE(kIDForm.match(id).hasMatch()) << id.toStdString();
    EXPECT_EQ(FileUniqueIDHash::hashStringForFileAtPath(path), id);

    setModificationTime(path, 1700000060);
    const QString touched = FileUniqueIDHash::hashStringForFileAtPath(path);
    EXPECT_NE(touched, id);
    setModificationTime(path, 1700000000);
    EXPECT_EQ(FileUniqueIDHash::hashStringForFileAtPath(path), id);

    const QString renamedPath = dir.filePath(QStringLiteral("Other.mp3"));
    ASSERT_TRUE(QFile::rename(path, renamedPath));
    const QString renamed = FileUniqueIDHash::hashStringForFileAtPath(renamedPath);
    EXPECT_TRUE(kIDForm.match(renamed).hasMatch());
    EXPECT_NE(renamed, id);
    // The name, not the folder, counts.
    QDir(dir.path()).mkdir(QStringLiteral("sub"));
    ASSERT_TRUE(QFile::rename(renamedPath, dir.filePath(QStringLiteral("sub/Song.mp3"))));
    EXPECT_EQ(FileUniqueIDHash::hashStringForFileAtPath(dir.filePath(QStringLiteral("sub/Song.mp3"))), id);

    writeFile(dir.filePath(QStringLiteral("sub/Song.mp3")), "ID3 data, longer");
    setModificationTime(dir.filePath(QStringLiteral("sub/Song.mp3")), 1700000000);
    EXPECT_NE(FileUniqueIDHash::hashStringForFileAtPath(dir.filePath(QStringLiteral("sub/Song.mp3"))), id);
}

// tmpfs and btrfs keep dates before year 1000 and after 9999: such a file gets an ID like any other.
TEST(FileUniqueIDHash, FilesDatedBeyondFourDigitYearsGetAnID) {
    QTemporaryDir dir(QStringLiteral("/dev/shm/ombrel-XXXXXX"));
    if (!dir.isValid())
        GTEST_SKIP() << "no tmpfs at /dev/shm";
    QStringList ids;
    for (const time_t seconds : {time_t(-30640000000), time_t(316560000000)}) {
        const QString path = dir.filePath(QStringLiteral("Song %1.mp3").arg(qint64(seconds)));
        writeFile(path, "ID3 data");
        setModificationTime(path, seconds);
        const QString id = FileUniqueIDHash::hashStringForFileAtPath(path);
        EXPECT_TRUE(kIDForm.match(id).hasMatch()) << seconds << ": " << id.toStdString();
        ids << id;
    }
    EXPECT_NE(ids[0], ids[1]);
}

TEST(FileUniqueIDHash, ConcurrentCallersGetTheSameIDs) {
    QTemporaryDir dir;
    std::vector<QString> paths, expected;
    for (int i = 0; i < 4; ++i) {
        paths.push_back(dir.filePath(QStringLiteral("clip%1.wav").arg(i)));
        writeFile(paths.back(), QByteArray(i + 1, 'x'));
        expected.push_back(FileUniqueIDHash::hashStringForFileAtPath(paths.back()));
    }
    std::vector<std::thread> threads;
    std::vector<int> mismatches(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 50; ++round) {
                const size_t i = static_cast<size_t>((t + round) % 4);
                if (FileUniqueIDHash::hashStringForFileAtPath(paths[i]) != expected[i])
                    ++mismatches[static_cast<size_t>(t)];
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (int count : mismatches)
        EXPECT_EQ(count, 0);
}
