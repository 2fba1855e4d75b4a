// The rows of one schedule's table: start date (local time, in the schedule's format), playlist name with
// its mark, loop mark, and the tint of the playing and the invalid rows. Main thread only.
#pragma once

#include <QAbstractTableModel>

class ScheduleEngine;
class ScheduleItem;

class ScheduleTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { DateColumn, TimeColumn, PlaylistColumn, LoopColumn, ColumnCount };
    // The name of the image drawn left of the text: "empty", "warning" or "BlackCheckmark".
    static constexpr int ImageNameRole = Qt::UserRole + 1;

    explicit ScheduleTableModel(ScheduleEngine& engine, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Items replaced: every row again. Playing rows changed: only the tint.
    void reload();
    void refreshTint();

    // The start instant in UTC, "2025-03-07 09:00:00 +0000"; empty for a follow-on.
    static QString formattedStartDate(const ScheduleItem& item);

private:
    ScheduleEngine& mEngine;
};
