/*
 * Checks what the schedule table model gives a view for three rows: a dated playlist, an undated
 * looping one and a default-built item. Schedule text is parsed with file lookups answered from
 * the fake host, the items go into an engine, and the model reads them from there. Changing the
 * engine's playing index therefore changes the tints without a new model.
 */
#include "FakeSchedulePlaylistHost.h"

#include "schedule/LocalDateTimeParser.h"
#include "schedule/ScheduleFile.h"
#include "schedule/ScheduleTableModel.h"

#include <QColor>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {
// Sets TZ for its lifetime and puts the former value back when destroyed, with tzset() after each
// change so the C library takes it up.
struct LocalZone {
    explicit LocalZone(const char* zone) : mOld(std::getenv("TZ") ? std::getenv("TZ") : "") {
        setenv("TZ", zone, 1);
        tzset();
    }
    ~LocalZone() {
        if (mOld.empty())
            unsetenv("TZ");
        else
            setenv("TZ", mOld.c_str(), 1);
        tzset();
    }
    // A copy, because setenv() may invalidate the pointer that getenv() returned.
    std::string mOld;
};
} // namespace

TEST(ScheduleTableModel, RowsShowLocalStartTimesNamesMarksAndTheTintOfPlayingAndBrokenRows) {
    // Paris is at +0100 on 7 March, so a date text made in the process zone would read 10:00:00
    // +0100. The +0000 expected below shows that the parser's zone counts.
    LocalZone zone("Europe/Paris");
    FakeSchedulePlaylistHost host;
    host.durations = {{"/p/Morning Show.ombrelplaylist", 600.0}, {"/p/Jingles.ombrelplaylist", 60.0}};
    RecordingScheduleDelegate delegate;
    ScheduleEngine engine(host, delegate, "default");
    const LocalDateTimeParser utc(QStringLiteral("UTC"));
    ScheduleItem::LineContext context;
    context.exists = [&](const QString& path) { return host.durations.count(path) > 0; };
    context.duration = [&](const QString& path, int*) { return host.durations.at(path); };
    context.parser = &utc;
    auto items = ScheduleFile::readItems("2025-03-07\t09:00:00\t/p/Morning Show.ombrelplaylist\t0\n"
                                         "\t\t/p/Jingles.ombrelplaylist\t1\n",
                                         context, ScheduleItem::DefaultDateTimeFormat)
                     .items;
    items.push_back(ScheduleItem()); // a row whose line is not valid
    engine.setScheduleItems(std::move(items));
    ScheduleTableModel model(engine);

    ASSERT_EQ(model.rowCount(), 3);
    ASSERT_EQ(model.columnCount(), 4);
    const auto text = [&](int row, int column) { return model.index(row, column).data().toString(); };
    const auto image = [&](int row, int column) {
        return model.index(row, column).data(ScheduleTableModel::ImageNameRole).toString();
    };
    // The whole date with its year, whatever the schedule's display format.
    EXPECT_EQ(text(0, ScheduleTableModel::DateColumn), "2025-03-07 09:00:00 +0000");
    EXPECT_EQ(text(1, ScheduleTableModel::DateColumn), "");
    EXPECT_EQ(text(0, ScheduleTableModel::TimeColumn), "");
    EXPECT_EQ(text(0, ScheduleTableModel::PlaylistColumn), "Morning Show");
    EXPECT_EQ(image(0, ScheduleTableModel::PlaylistColumn), "empty");
    EXPECT_EQ(image(2, ScheduleTableModel::PlaylistColumn), "warning");
    EXPECT_EQ(image(0, ScheduleTableModel::LoopColumn), "empty");
    EXPECT_EQ(image(1, ScheduleTableModel::LoopColumn), "BlackCheckmark");
    EXPECT_EQ(model.headerData(ScheduleTableModel::DateColumn, Qt::Horizontal).toString(), "Date");

    const auto tint = [&](int row) { return model.index(row, 0).data(Qt::BackgroundRole).value<QColor>(); };
    // With nothing playing, a valid row has no background value at all, not a transparent colour.
    EXPECT_FALSE(model.index(0, 0).data(Qt::BackgroundRole).isValid());
    engine.setCurrentPlayingScheduleItemIndex(0);
    EXPECT_NEAR(tint(0).alphaF(), 0.4, 0.01);
    EXPECT_NEAR(tint(0).greenF(), 1.0, 0.01);
    EXPECT_NEAR(tint(2).alphaF(), 0.2, 0.01);
    // Row 2 is now both playing and not valid, so its tints are blended: 0.2 + 0.4 × (1 - 0.2) =
    // 0.52 alpha.
    engine.setCurrentPlayingScheduleItemIndex(2);
    // Orange over green.
    EXPECT_NEAR(tint(2).alphaF(), 0.52, 0.01);
    EXPECT_GT(tint(2).redF(), 0.3);
    EXPECT_GT(tint(2).greenF(), 0.7);
}
