#include "schedule/ScheduleFile.h"
#include "common/DamagedFiles.h"
#include "schedule/LocalDateTimeParser.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

namespace {

// Playlists "on disk": path to duration; anything else does not exist.
struct Playlists {
    std::map<QString, double> durations{
        {"/p/Long", 600.0}, {"/p/Thirty", 30.0}, {"/p/Short", 29.9}, {"/sched/Rel", 120.0}};
    LocalDateTimeParser parser{QStringLiteral("Europe/Paris")};

    ScheduleItem::LineContext context() {
        ScheduleItem::LineContext context;
        context.scheduleFolder = QStringLiteral("/sched");
        context.exists = [this](const QString& path) { return durations.count(path) > 0; };
        context.duration = [this](const QString& path, int* missing) {
            *missing = 0;
            return durations.at(path);
        };
        context.parser = &parser;
        return context;
    }
};

QDateTime paris(int y, int mo, int d, int h, int mi, int s) {
    // Central European Time in March before the switch: UTC + 1.
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC).addSecs(-3600);
}

} // namespace

TEST(ScheduleFile, SplitsAtEveryTerminatorAndKeepsBlankLines) {
    struct Case {
        QString text;
        QStringList lines;
    } cases[] = {
        {"", {""}},
        {"a", {"a"}},
        {"a\n", {"a"}},
        {"a\nb", {"a", "b"}},
        {"a\rb\r\nc", {"a", "b", "c"}},
        {"a\r\n\r\nb\n", {"a", "", "b"}},
        {QString("a") + QChar(0x0085) + "b" + QChar(0x2028) + "c" + QChar(0x2029) + "d",
         {"a", "b", "c", "d"}},
        {"\n", {""}},
        {"\n\n", {"", ""}},
        {"a\n\r", {"a", ""}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScheduleFile::splitLines(c.text), c.lines) << c.text.toStdString();
}

TEST(ScheduleFile, DecodesUtf8DroppingAByteOrderMarkAndRefusesInvalidBytes) {
    EXPECT_EQ(ScheduleFile::decode("\xEF\xBB\xBFz\xC3\xA9"), QStringLiteral("z\u00e9"));
    EXPECT_EQ(ScheduleFile::decode("plain"), QStringLiteral("plain"));
    EXPECT_FALSE(ScheduleFile::decode("bad \xC3\x28 byte"));
    EXPECT_FALSE(ScheduleFile::decode("cut \xE2\x82"));
}

TEST(ScheduleFile, LinesBecomeTimedOrFollowOnItemsOrNothing) {
    Playlists playlists;
    const auto context = playlists.context();
    struct Case {
        const char* line;
        bool valid;
        bool timed = false;
        bool loop = false;
        QString path = {};
    } cases[] = {
        {"2025-03-07\t09:00:00\t/p/Long", false},           // three fields
        {"2025-03-07\t09:00:00\t\t0", false},               // empty path
        {"2025-03-07\t09:00:00\t/p/Missing\t0", false},     // no such file
        {"2025-03-07\t09:00:00\t/p/Short\t0", false},       // 29.9 s
        {"2025-03-07\t09:00:00\t/p/Thirty\t0", true, true}, // exactly 30 s
        {"2025-03-07\t09:00:00\t/p/Long\t0\textra\tmore", true, true},
        {"2\t09:00:00\t/p/Long\t0", true, false},   // one-character date: follow-on
        {"2025-03-07\t9\t/p/Long\t0", true, false}, // one-character time: follow-on
        {"\t\t/p/Long\t1", true, false, true},
        {"\t\t/p/Long\t 2", true, false, true},
        {"\t\t/p/Long\t-1", true, false, true},
        {"\t\t/p/Long\tyes", true, false, false},
        {"\t\t/p/Long\t3x", true, false, true},
        {"\t\tRel\t0", true, false, false, "/sched/Rel"}, // relative to the schedule's folder
    };
    for (const Case& c : cases) {
        const auto item = ScheduleItem::fromLine(QString::fromUtf8(c.line), context);
        ASSERT_EQ(item.has_value(), c.valid) << c.line;
        if (!item)
            continue;
        EXPECT_EQ(item->hasStartDateTime(), c.timed) << c.line;
        EXPECT_EQ(item->shouldLoop(), c.loop) << c.line;
        EXPECT_EQ(item->startDate().has_value(), c.timed) << c.line;
        if (!c.path.isEmpty())
            EXPECT_EQ(item->playlistURLString(), c.path);
    }
    auto item = ScheduleItem::fromLine("2025-03-07\t09:00:00\t/p/Long\t0", context);
    EXPECT_EQ(item->startDate(), paris(2025, 3, 7, 9, 0, 0));
    EXPECT_EQ(item->playlistNameString(), QStringLiteral("Long"));
    EXPECT_EQ(item->duration(), 600.0);
}

// Wall times through both daylight-saving changes: the hour the clocks skip goes to the first time after
// it, the hour they pass twice counts once, at its first occurrence.
TEST(ScheduleFile, LocalTimesAreStrictAndFollowDaylightSaving) {
    const LocalDateTimeParser parser(QStringLiteral("Europe/Berlin"));
    const struct {
        const char* text;
        QDateTime utc;
        const char* movedTo;
    } cases[] = {
        {"2025-03-30 01:30:00", QDateTime(QDate(2025, 3, 30), QTime(0, 30), Qt::UTC), ""},
        {"2025-03-30 02:00:00", QDateTime(QDate(2025, 3, 30), QTime(1, 0), Qt::UTC), "2025-03-30 03:00:00"},
        {"2025-03-30 02:30:00", QDateTime(QDate(2025, 3, 30), QTime(1, 0), Qt::UTC), "2025-03-30 03:00:00"},
        {"2025-03-30 02:59:59", QDateTime(QDate(2025, 3, 30), QTime(1, 0), Qt::UTC), "2025-03-30 03:00:00"},
        {"2025-03-30 03:30:00", QDateTime(QDate(2025, 3, 30), QTime(1, 30), Qt::UTC), ""},
        {"2025-10-26 01:30:00", QDateTime(QDate(2025, 10, 25), QTime(23, 30), Qt::UTC), ""},
        {"2025-10-26 02:30:00", QDateTime(QDate(2025, 10, 26), QTime(0, 30), Qt::UTC), ""},
        {"2025-10-26 03:00:00", QDateTime(QDate(2025, 10, 26), QTime(2, 0), Qt::UTC), ""},
    };
    for (const auto& c : cases) {
        QString movedTo;
        EXPECT_EQ(parser.parse(QString::fromLatin1(c.text), &movedTo), c.utc) << c.text;
        EXPECT_EQ(movedTo, QString::fromLatin1(c.movedTo)) << c.text;
    }
    for (const char* text : {"2025-02-30 10:00:00", "2025-03-07 25:00:00", "2025-03-30 02:60:00",
                             "2025-03-07 10:00:00 trailing", "2025/03/07 10:00:00", "today"})
        EXPECT_FALSE(parser.parse(QString::fromLatin1(text))) << text;
}

// A 24-hour schedule over each daylight-saving change day loads whole: the line in the skipped hour starts at
// the end of the gap, also when the next line starts there; the lines of the hour passed twice are in order
// at their first occurrences; the other lines keep their times.
TEST(ScheduleFile, ADaylightSavingChangeDayLoadsEveryLine) {
    Playlists playlists;
    for (const QDate day : {QDate(2025, 3, 30), QDate(2025, 10, 26)}) {
        SCOPED_TRACE(day.toString(Qt::ISODate).toStdString());
        QString text;
        for (int hour = 0; hour < 24; ++hour)
            for (int minute : {0, 30})
                text += QStringLiteral("%1\t%2:%3:00\t/p/Long\t0\n")
                            .arg(day.toString(Qt::ISODate))
                            .arg(hour, 2, 10, QLatin1Char('0'))
                            .arg(minute, 2, 10, QLatin1Char('0'));
        const auto result = ScheduleFile::readItems(text, playlists.context(), "%H:%M");
        EXPECT_EQ(result.orderFaultLine, 0);
        ASSERT_EQ(result.items.size(), 48u);
        QStringList moved;
        for (const ScheduleItem& item : result.items)
            if (!item.startMovedTo().isEmpty())
                moved << QStringLiteral("%1>%2").arg(item.lineNumber()).arg(item.startMovedTo());
        const bool spring = day.month() == 3;
        EXPECT_EQ(moved,
                  spring ? QStringList({"5>2025-03-30 03:00:00", "6>2025-03-30 03:00:00"}) : QStringList());
        // Local midnight in UTC: summer time ends, winter time begins on the change day.
        const QDateTime midnight = QDateTime(day, QTime(0, 0), Qt::UTC).addSecs(spring ? -3600 : -7200);
        EXPECT_EQ(result.items[3].startDate(), midnight.addSecs(5400)) << "01:30, before the change";
        EXPECT_EQ(result.items[4].startDate(), midnight.addSecs(7200)) << "02:00, the first one in autumn";
        EXPECT_EQ(result.items[6].startDate(), midnight.addSecs(spring ? 7200 : 4 * 3600)) << "03:00";
        EXPECT_EQ(result.items[47].startDate(), midnight.addSecs(23 * 3600 + 1800 + (spring ? -3600 : 3600)))
            << "23:30, after the change";
    }
}

TEST(ScheduleFile, OrderFaultNamesTheLineCountingBlankLinesAndLoadsNothing) {
    Playlists playlists;
    struct Case {
        QString text;
        int faultLine;
        size_t items;
    } cases[] = {
        {"2025-03-07\t09:00:00\t/p/Long\t0\n\t\t/p/Long\t0\n2025-03-07\t10:00:00\t/p/Long\t0\n", 0, 3},
        {"2025-03-07\t09:00:00\t/p/Long\t0\n\n2025-03-07\t09:00:00\t/p/Long\t0", 3, 0},
        {"2025-03-07\t10:00:00\t/p/Long\t0\r\n\r\n\r\n2025-03-07\t09:00:00\t/p/Long\t0", 4, 0},
        // An invalid line in between still counts; a start that does not parse refuses the file.
        {"2025-03-07\t09:00:00\t/p/Long\t0\nbroken\n2025-03-07\t24:30:00\t/p/Long\t0", 3, 0},
        {"\xEF\xBB\xBF"
         "2025-03-07\t09:00:00\t/p/Long\t0\n2025-03-07\t09:00:01\t/p/Long\t1",
         0, 2},
    };
    for (const Case& c : cases) {
        const auto text = ScheduleFile::decode(c.text.toUtf8());
        const auto result = ScheduleFile::readItems(*text, playlists.context(), "%H:%M");
        EXPECT_EQ(result.orderFaultLine, c.faultLine) << c.text.toStdString();
        EXPECT_EQ(result.items.size(), c.items) << c.text.toStdString();
    }
}

TEST(ScheduleFile, ACancelledReadKeepsWhatItReadAndStillChecksTheOrder) {
    Playlists playlists;
    const QString ordered = "2025-03-07\t09:00:00\t/p/Long\t0\n2025-03-07\t10:00:00\t/p/Long\t0\n"
                            "2025-03-07\t11:00:00\t/p/Long\t0\n";
    const QString faulty = "2025-03-07\t09:00:00\t/p/Long\t0\n2025-03-07\t08:00:00\t/p/Long\t0\n"
                           "2025-03-07\t11:00:00\t/p/Long\t0\n";
    for (const QString& text : {ordered, faulty}) {
        std::atomic<bool> mustExit{false};
        std::vector<double> progress;
        const auto result =
            ScheduleFile::readItems(text, playlists.context(), "%H", &mustExit, [&](double r) {
                progress.push_back(r);
                mustExit = true; // asked to stop after the first line
            });
        EXPECT_TRUE(result.cancelled);
        EXPECT_EQ(progress, std::vector<double>{0.0});
        if (text == ordered) {
            ASSERT_EQ(result.items.size(), 2u);
            EXPECT_EQ(result.items[1].scheduleDateTimeFormat(), QStringLiteral("%H"));
            EXPECT_EQ(result.items[1].lineNumber(), 2);
        } else {
            EXPECT_EQ(result.orderFaultLine, 2);
            EXPECT_TRUE(result.items.empty());
        }
    }
}

// Schedule lines with odd numbers in every field, a duration that is no length of time, and random damage
// to a good file: each line is an item with a finite duration or no item at all.
TEST(ScheduleFile, OddNumbersAndDamagedTextGiveItemsWithFiniteDurationsOrNone) {
    Playlists playlists;
    playlists.durations["/p/NaN"] = std::nan("");
    playlists.durations["/p/Inf"] = std::numeric_limits<double>::infinity();
    playlists.durations["/p/Huge"] = 1e300;
    const QString good =
        "2025-03-07\t10:00:00\t/p/Long\t0\n\t\t/p/Thirty\t1\n2025-03-07\t11:00:00\t/p/Long\t-1\n";
    const auto check = [&](const QString& text) {
        for (ScheduleItem& item :
             ScheduleFile::readItems(text, playlists.context(), ScheduleItem::DefaultDateTimeFormat).items)
            EXPECT_TRUE(std::isfinite(item.duration()) && item.duration() >= 30.0) << text.toStdString();
    };
    for (const char* odd :
         {"nan", "inf", "-inf", "1e999", "99999999999999999999999", "-99999999999999999999", "0x10"})
        check(QStringLiteral("2025-03-07\t10:00:00\t/p/Long\t%1\n%1\t%1\t/p/Long\t%1\n")
                  .arg(QLatin1String(odd)));
    for (const char* path : {"/p/NaN", "/p/Inf", "/p/Huge"})
        EXPECT_TRUE(ScheduleFile::readItems(QStringLiteral("\t\t%1\t0\n").arg(QLatin1String(path)),
                                            playlists.context(), ScheduleItem::DefaultDateTimeFormat)
                        .items.empty())
            << path;
    for (const QByteArray& bytes : damagedfiles::corruptions(good.toUtf8(), 3000))
        check(QString::fromUtf8(bytes));
}
