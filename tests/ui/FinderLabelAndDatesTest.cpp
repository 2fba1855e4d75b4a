/*
 * Checks the label index read from a file's Finder information and the date and duration texts.
 * The label test writes the extended attribute itself and reads it back through the utility, so it
 * needs a file system that takes user attributes and is skipped elsewhere. Missing files, empty
 * paths and absent or short attributes all count as label 0.
 */
#include "ui/FinderLabelUtilities.h"
#include "ui/SuperDate.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/xattr.h>

TEST(FinderLabelUtilities, ReadsTheColourOfTheFinderInformation) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("song.wav"));
    EXPECT_EQ(FinderLabelUtilities::finderLabelIndexWithPath(path), 0); // missing file
    EXPECT_EQ(FinderLabelUtilities::finderLabelIndexWithPath(QString()), 0);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_EQ(FinderLabelUtilities::finderLabelIndexWithPath(path), 0); // no attribute

    for (int label = 0; label <= 7; ++label) {
        unsigned char info[32] = {};
        info[0] = 'W'; // file type and creator must not leak into the label
        info[8] = 0xFF;
        // The label occupies the three bits above the lowest one in byte 9. Label 5 is stored as
        // 0x0B: 5 shifted left gives 0x0A, plus a set lowest bit that the reader has to ignore,
        // like the full byte before it.
        info[9] = static_cast<unsigned char>((label << 1) | 0x01);
        if (::setxattr(QFile::encodeName(path).constData(), "user.com.apple.FinderInfo", info, sizeof info,
                       0) != 0)
            GTEST_SKIP() << "no user extended attributes on this file system";
        EXPECT_EQ(FinderLabelUtilities::finderLabelIndexWithPath(path), label);
    }
    // The 0x0E would give label 7 if it were taken for the label byte; with 4 bytes there is no
    // byte 9, so the answer must be 0.
    const unsigned char shortInfo[4] = {0, 0, 0, 0x0E};
    ::setxattr(QFile::encodeName(path).constData(), "user.com.apple.FinderInfo", shortInfo, sizeof shortInfo,
               0);
    EXPECT_EQ(FinderLabelUtilities::finderLabelIndexWithPath(path), 0);
}

TEST(SuperDate, MidnightKeepsTheDayAndDropsTheTime) {
    const QDateTime local(QDate(2026, 3, 29), QTime(17, 45, 12, 250));
    EXPECT_EQ(SuperDate::dateAtMidnight(local), QDateTime(QDate(2026, 3, 29), QTime(0, 0)));
    const QDateTime utc(QDate(2026, 12, 31), QTime(23, 59, 59), QTimeZone::utc());
    // The time zone of the input is kept: midnight in UTC, not in local time.
    EXPECT_EQ(SuperDate::dateAtMidnight(utc), QDateTime(QDate(2026, 12, 31), QTime(0, 0), QTimeZone::utc()));
    EXPECT_FALSE(SuperDate::dateAtMidnight(QDateTime()).isValid());
    EXPECT_EQ(SuperDate::fullDescription(local), QStringLiteral("29/03/2026"));
    // 3725 s is 1 h 2 min 5 s. This form writes a sign for positive values too, while the hms form
    // writes none.
    EXPECT_EQ(SuperDate::stringWithSeconds(-3725), QStringLiteral("-01:02:05"));
    EXPECT_EQ(SuperDate::stringWithSeconds(59), QStringLiteral("+00:00:59"));
    EXPECT_EQ(SuperDate::hmsStringWithSeconds(3725), QStringLiteral("01:02:05"));
}
