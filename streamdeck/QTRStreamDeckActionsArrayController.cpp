/*
 * Presents the controller's list of application actions as a flat two-column table and packs a
 * dragged row into MIME data. It keeps no copy: each query reads the controller's list as it is
 * then, so changes to that list must be wrapped in willChange and didChange.
 */
#include "streamdeck/QTRStreamDeckActionsArrayController.h"

#include "streamdeck/QTRStreamDeckAction.h"
#include "streamdeck/QTRStreamDeckController.h"

#include <QMimeData>
#include <QSet>

QTRStreamDeckActionsArrayController::QTRStreamDeckActionsArrayController(QTRStreamDeckController* controller,
                                                                         QObject* parent)
    : QAbstractTableModel(parent), mController(controller) {}

std::shared_ptr<QTRStreamDeckAction> QTRStreamDeckActionsArrayController::actionAtRow(int row) const {
    // value() gives null for a row outside the list, which the callers check.
    return mController ? mController->availableApplicationActions().value(row) : nullptr;
}

// Call before the list changes and follow with didChange, as Qt requires each begun reset to be
// ended.
void QTRStreamDeckActionsArrayController::willChange() {
    beginResetModel();
}

void QTRStreamDeckActionsArrayController::didChange() {
    endResetModel();
}

int QTRStreamDeckActionsArrayController::rowCount(const QModelIndex& parent) const {
    return parent.isValid() || !mController ? 0 : int(mController->availableApplicationActions().size());
}

int QTRStreamDeckActionsArrayController::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 2;
}

QVariant QTRStreamDeckActionsArrayController::data(const QModelIndex& index, int role) const {
    const auto action = actionAtRow(index.row());
    if (!action || index.column() != NameColumn)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        // An action without a name is shown by its selector name, so its row is not blank.
        return action->displayName().isEmpty() ? action->selectorName() : action->displayName();
    case Qt::DecorationRole: {
        const QImage image = action->enabledImage();
        // Fits the image into 24 by 24 without distorting it: 48 by 96 becomes 12 by 24.
        return image.isNull() ? QVariant() : QVariant(image.scaled(24, 24, Qt::KeepAspectRatio));
    }
    case Qt::ToolTipRole:
        return action->isUserAction() ? tr("Your action") : QVariant();
    default:
        return {};
    }
}

Qt::ItemFlags QTRStreamDeckActionsArrayController::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

QStringList QTRStreamDeckActionsArrayController::mimeTypes() const {
    return {QTRStreamDeckAction::mimeType()};
}

QMimeData* QTRStreamDeckActionsArrayController::mimeData(const QModelIndexList& indexes) const {
    // A selected row may arrive as one index per column, so rows are counted, not indexes.
    QSet<int> rows;
    for (const QModelIndex& index : indexes)
        rows.insert(index.row());
    if (rows.size() != 1)
        return nullptr;
    const auto action = actionAtRow(*rows.begin());
    if (!action)
        return nullptr;
    // The caller takes ownership, as Qt's drag code does.
    auto* data = new QMimeData;
    action->writeToMimeData(data);
    return data;
}

Qt::DropActions QTRStreamDeckActionsArrayController::supportedDragActions() const {
    return Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
}
