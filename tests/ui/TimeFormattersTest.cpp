#include "ui/CTimeCodeFormatter.h"
#include "ui/CTimeFormatter.h"
#include "ui/RoundToMultiple.h"
#include "ui/TimeFormatter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(TimeFormatter, ShowsHoursMinutesSecondsAndTenths) {
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {0.0, "00:00:00.0"},          {0.04, "00:00:00.0"},
        {3725.46, "01:02:05.4"},      {2.3, "00:00:02.3"},
        {59.99, "00:00:59.9"},        {60.0, "00:01:00.0"},
        {356400.0, "99:00:00.0"},     {356400.01, "--:--:--.-"},
        {-1.0, "00:00:00.0"},         {-0.05, "00:00:00.0"},
        {std::nan(""), "--:--:--.-"}, {std::numeric_limits<double>::infinity(), "--:--:--.-"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TimeFormatter::stringWithSeconds(c.seconds), QString::fromLatin1(c.text)) << c.seconds;
}

TEST(TimeFormatter, DimsLeadingZerosButNotTheUnitsOfSeconds) {
    const struct {
        const char* text;
        int dimmed;
    } cases[] = {
        {"00:00:05.2", 7}, {"00:00:00.4", 7}, {"00:00:00.0", 7}, {"00:12:05.2", 3},
        {"01:00:00.0", 1}, {"12:00:00.0", 0}, {"--:--:--.-", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TimeFormatter::dimmedPrefixLength(QString::fromLatin1(c.text)), c.dimmed) << c.text;

    const QString html = TimeFormatter().attributedStringForObjectValue(5.2, QColor(10, 20, 30));
    EXPECT_TRUE(html.contains(QStringLiteral("rgba(10,20,30,0.1")) &&
                html.contains(QStringLiteral(">00:00:0<")))
        << html.toStdString();
    EXPECT_TRUE(html.endsWith(QStringLiteral("5.2</span>"))) << html.toStdString();
}

TEST(TimeFormatter, ParsesTypedDigitsByTheirCount) {
    const struct {
        const char* typed;
        double seconds;
    } cases[] = {
        {"5", 0.5},
        {"12", 1.2},
        {"123", 12.3},
        {"4321", 4 * 60 + 32.1},
        {"12345", 12 * 60 + 34.5},
        {"123456", 3600 + 23 * 60 + 45.6},
        {"7654321", 76 * 3600 + 54 * 60 + 32.1},
        {"00:01:75.0", 60 + 75.0},
        {"1:75:0", 135.0},
        {" 00:00:02.3 ", 2.3},
    };
    TimeFormatter formatter;
    for (const auto& c : cases) {
        QVariant value;
        ASSERT_TRUE(formatter.getObjectValue(&value, QString::fromLatin1(c.typed))) << c.typed;
        EXPECT_DOUBLE_EQ(value.toDouble(), c.seconds) << c.typed;
        // What is typed shows again as typed.
        if (QByteArray(c.typed).trimmed() == "00:00:02.3")
            EXPECT_EQ(formatter.stringForObjectValue(value), QStringLiteral("00:00:02.3"));
    }
    for (const char* bad : {"", "abc", "::.", "12345678", "1234:5678"}) {
        QVariant value(42);
        EXPECT_FALSE(formatter.getObjectValue(&value, QString::fromLatin1(bad))) << bad;
    }
}

TEST(TimeFormatter, DateTimeCarriesTheTimeOfDay) {
    const QDateTime date = TimeFormatter::dateTimeWithTimeInSeconds(3725.7);
    EXPECT_EQ(date.time(), QTime(1, 2, 6));
    EXPECT_EQ(TimeFormatter::dateTimeWithTimeInSeconds(100 * 3600.0 + 5).time(), QTime(0, 0, 5));
}

TEST(RoundToMultiple, RoundsHalvesAwayFromZero) {
    const struct {
        double value, step, expected;
    } cases[] = {
        {0.25, 0.1, 0.3},  {-0.25, 0.1, -0.3},  {0.24, 0.1, 0.2}, {0.5, 1.0, 1.0},
        {-0.5, 1.0, -1.0}, {0.49, 1.0, 0.0},    {7.0, 2.0, 8.0},  {0.0, 0.1, 0.0},
        {1e12, 0.5, 1e12}, {-1e12, 0.5, -1e12}, {3.0, 0.0, 3.0},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(RoundToMultiple(c.value, c.step), c.expected, 1e-12) << c.value << " / " << c.step;
}

TEST(CTimeFormatter, ShowsAndParsesTenths) {
    CTimeFormatter formatter;
    const struct {
        QVariant value;
        const char* text;
    } shown[] = {
        {65.25, "00:01:05:3"},
        {0.0, "00:00:00:0"},
        {QVariant(), "00:00:00:0"},
        {QStringLiteral("x"), "00:00:00:0"},
        {3600 * 99 + 59 * 60 + 59.0, "99:59:59:0"},
        {3600 * 100.0, "00:00:00:0"},
        // A fraction that rounds to a whole second is carried into the seconds.
        {1.96, "00:00:02:0"},
        {-5.0, "00:00:00:0"},
        {7, "00:00:07:0"},
    };
    for (const auto& c : shown)
        EXPECT_EQ(formatter.stringForObjectValue(c.value), QString::fromLatin1(c.text)) << c.text;

    const struct {
        const char* typed;
        double seconds;
    } parsed[] = {
        {"", 0},
        {"5", 0.5},
        {"123", 12.3},
        {"01023", 62.3},
        {"0102034", 3600 + 2 * 60 + 3.4},
        {"01:02:03:4", 3600 + 2 * 60 + 3.4},
        {"2:3", 2.3},
        {"25:00:00:0", 0},
        {"00:61:00:0", 0},
        {"00:00:00:12", 0.1},
        {"x", 0},
        {"-1:00:00:0", 0},
    };
    for (const auto& c : parsed) {
        QVariant value;
        QString error = QStringLiteral("untouched");
        EXPECT_TRUE(formatter.getObjectValue(&value, QString::fromLatin1(c.typed), &error));
        EXPECT_TRUE(error.isEmpty());
        EXPECT_DOUBLE_EQ(value.toDouble(), double(float(c.seconds))) << c.typed;
    }
}

TEST(CTimeCodeFormatter, ShowsAndParsesFrames) {
    CTimeCodeFormatter formatter;
    EXPECT_DOUBLE_EQ(formatter.framesPerSecond(), 29.97);
    EXPECT_TRUE(formatter.displayZero());
    EXPECT_EQ(formatter.stringForObjectValue(1.5), QStringLiteral("00:00:01:15"));
    EXPECT_EQ(formatter.stringForObjectValue(0.0), QStringLiteral("00:00:00:00"));
    EXPECT_EQ(formatter.stringForObjectValue(QStringLiteral("1.5")), QString());
    formatter.setDisplayZero(false);
    EXPECT_EQ(formatter.stringForObjectValue(0.0), QString());

    ASSERT_TRUE(formatter.setFramesPerSecond(25));
    EXPECT_EQ(formatter.stringForObjectValue(3661.2), QStringLiteral("01:01:01:05"));
    EXPECT_EQ(formatter.stringForObjectValue(10.99), QStringLiteral("00:00:11:00"));

    QVariant value;
    ASSERT_TRUE(formatter.getObjectValue(&value, QStringLiteral("00:00:01:05")));
    EXPECT_DOUBLE_EQ(value.toDouble(), double(float(1.2)));
    ASSERT_TRUE(formatter.getObjectValue(&value, QStringLiteral("00000125")));
    EXPECT_DOUBLE_EQ(value.toDouble(), 1.0); // 25 frames is not below the rate
    ASSERT_TRUE(formatter.getObjectValue(&value, QStringLiteral("0124")));
    EXPECT_DOUBLE_EQ(value.toDouble(), double(float(1 + 24 / 25.0)));

    for (double bad : {0.0, -25.0, std::nan("")}) {
        EXPECT_FALSE(formatter.setFramesPerSecond(bad));
        EXPECT_DOUBLE_EQ(formatter.framesPerSecond(), 25.0);
    }
}
