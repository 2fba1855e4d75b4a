/*
 * Feeds a table view from the engine's list of schedule items without keeping a copy: row count,
 * text, marks and tint are worked out from the engine whenever the view asks. Because nothing is
 * cached, the model can't notice a change by itself. Its owner calls reload after the items were
 * replaced and refreshTint when only the playing or wrong rows differ.
 */
#include "ScheduleTableModel.h"

#include "ScheduleEngine.h"

#include <QColor>
#include <QLocale>

ScheduleTableModel::ScheduleTableModel(ScheduleEngine& engine, QObject* parent)
    : QAbstractTableModel(parent), mEngine(engine) {}

int ScheduleTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(mEngine.scheduleItems().size());
}

int ScheduleTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

// A line that starts at 10:00 on 7 March 2025 in a zone one hour ahead of UTC gives "2025-03-07
// 09:00:00 +0000". The offset is literal text, correct only because the instant is converted to
// UTC first.
QString ScheduleTableModel::formattedStartDate(const ScheduleItem& item) {
    const auto start = item.startDate();
    if (!item.hasStartDateTime() || !start)
        return {};
    // The whole instant, year and zone included: a line dated in the wrong year must show it.
    return QLocale::c().toString(start->toUTC(), QStringLiteral("yyyy-MM-dd HH:mm:ss +0000"));
}

namespace {
// Source-over of a translucent colour on another.
QColor over(const QColor& top, const QColor& bottom) {
    // The mix divides by the combined alpha, so at least one of the colours must not be fully
    // transparent.
    const double a = top.alphaF() + bottom.alphaF() * (1.0 - top.alphaF());
    const auto mix = [&](double t, double b) {
        return (t * top.alphaF() + b * bottom.alphaF() * (1.0 - top.alphaF())) / a;
    };
    return QColor::fromRgbF(float(mix(top.redF(), bottom.redF())), float(mix(top.greenF(), bottom.greenF())),
                            float(mix(top.blueF(), bottom.blueF())), float(a));
}
} // namespace

QVariant ScheduleTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const ScheduleItem& item = mEngine.scheduleItems()[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        if (index.column() == DateColumn)
            return formattedStartDate(item);
        if (index.column() == TimeColumn)
            return item.startTimeString();
        if (index.column() == PlaylistColumn)
            return item.playlistNameString();
        return {};
    case ImageNameRole:
        if (index.column() == PlaylistColumn)
            return item.isValid() ? QStringLiteral("empty") : QStringLiteral("warning");
        if (index.column() == LoopColumn)
            return item.shouldLoop() ? QStringLiteral("BlackCheckmark") : QStringLiteral("empty");
        return {};
    case Qt::BackgroundRole: {
        QColor tint(Qt::transparent);
        if (mEngine.isPlaying(index.row()))
            tint = QColor::fromRgbF(0.0f, 1.0f, 0.0f, 0.4f);
        // A row can be both playing and wrong, and then shows both tints. Orange at alpha 0.2 over
        // green at 0.4 gives alpha 0.2 + 0.4 * 0.8 = 0.52, with red about 0.38 and green about
        // 0.81.
        if (mEngine.isWrongLine(index.row()))
            tint = tint.alpha() == 0 ? QColor::fromRgbF(1.0f, 0.5f, 0.0f, 0.2f)
                                     : over(QColor::fromRgbF(1.0f, 0.5f, 0.0f, 0.2f), tint);
        return tint.alpha() == 0 ? QVariant() : QVariant(tint);
    }
    case Qt::ToolTipRole:
        return index.column() == PlaylistColumn ? item.playlistURLString() : QVariant();
    default:
        return {};
    }
}

QVariant ScheduleTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case DateColumn:
        return tr("Date");
    case TimeColumn:
        return tr("Time");
    case PlaylistColumn:
        return tr("Playlist");
    case LoopColumn:
        return tr("Loop");
    default:
        return {};
    }
}

void ScheduleTableModel::reload() {
    beginResetModel();
    endResetModel();
}

void ScheduleTableModel::refreshTint() {
    // Without rows there is no last cell to name, so no signal is sent.
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1), {Qt::BackgroundRole});
}
