#include "streamdeck/QTRStreamDeckPagesArrayController.h"

#include "streamdeck/QTRStreamDeckActionPage.h"
#include "streamdeck/QTRStreamDeckNotifications.h"
#include "streamdeck/QTRStreamDeckPageList.h"

#include <QCollator>
#include <QMimeData>

QTRStreamDeckPagesArrayController::QTRStreamDeckPagesArrayController(QTRStreamDeckPageList* pages,
                                                                     QObject* parent)
    : QSortFilterProxyModel(parent), mPages(pages) {
    setSourceModel(pages);
    setDynamicSortFilter(true);
    sort(0, Qt::AscendingOrder);
}

QList<std::shared_ptr<QTRStreamDeckActionPage>> QTRStreamDeckPagesArrayController::arrangedObjects() const {
    QList<std::shared_ptr<QTRStreamDeckActionPage>> pages;
    for (int row = 0; row < rowCount(); ++row)
        pages.append(pageAtRow(row));
    return pages;
}

std::shared_ptr<QTRStreamDeckActionPage> QTRStreamDeckPagesArrayController::pageAtRow(int row) const {
    if (row < 0 || row >= rowCount())
        return nullptr;
    return mPages->at(mapToSource(index(row, 0)).row());
}

int QTRStreamDeckPagesArrayController::rowOfPage(const std::shared_ptr<QTRStreamDeckActionPage>& page) const {
    for (int row = 0; row < rowCount(); ++row)
        if (pageAtRow(row) == page)
            return row;
    return -1;
}

void QTRStreamDeckPagesArrayController::filterDeviceTypesWithType(int deviceType) {
    mFilterDeviceType = deviceType;
    invalidateFilter();
}

void QTRStreamDeckPagesArrayController::addObject(const std::shared_ptr<QTRStreamDeckActionPage>& page) {
    if (page)
        mPages->append({page});
}

void QTRStreamDeckPagesArrayController::removeObjects(
    const QList<std::shared_ptr<QTRStreamDeckActionPage>>& pages) {
    for (const auto& page : pages)
        mPages->remove(page);
}

void QTRStreamDeckPagesArrayController::insertPagesAtRow(
    const QList<std::shared_ptr<QTRStreamDeckActionPage>>& pages, int row, const QList<int>& movedRows) {
    QList<std::shared_ptr<QTRStreamDeckActionPage>> shown = arrangedObjects();
    row = qBound(0, row, int(shown.size()));
    QList<int> moved = movedRows;
    std::sort(moved.begin(), moved.end(), std::greater<int>());
    for (int at : moved) {
        if (at < 0 || at >= shown.size())
            continue;
        shown.removeAt(at);
        if (at < row)
            --row;
    }
    for (int offset = 0; offset < pages.size(); ++offset)
        shown.insert(row + offset, pages[offset]);
    // A copy is a new entry of the list; a move keeps the entries it has.
    if (moved.isEmpty())
        for (const auto& page : pages)
            mPages->append({page});
    for (int position = 0; position < shown.size(); ++position) {
        shown[position]->setSortOrder(uint(position));
        shown[position]->writePage();
    }
    invalidate();
}

QVariant QTRStreamDeckPagesArrayController::data(const QModelIndex& index, int role) const {
    const auto page = pageAtRow(index.row());
    if (!page)
        return {};
    switch (index.column()) {
    case NameColumn:
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            return page->displayName();
        break;
    case ModelColumn:
        if (role == Qt::DisplayRole)
            return page->deviceTypeName();
        break;
    default:
        break;
    }
    return {};
}

bool QTRStreamDeckPagesArrayController::setData(const QModelIndex& index, const QVariant& value, int role) {
    const auto page = pageAtRow(index.row());
    if (!page || index.column() != NameColumn || role != Qt::EditRole)
        return false;
    QString error;
    if (!page->setDisplayName(value.toString().trimmed(), &error)) {
        emit renameFailed(error);
        return false;
    }
    const QModelIndex source = mPages->index(mPages->indexOf(page), 0);
    emit mPages->dataChanged(source, source);
    // Devices showing the page keep its new name in their settings.
    emit QTRStreamDeckNotifications::instance()->actionPageDidChange(page);
    return true;
}

QVariant QTRStreamDeckPagesArrayController::headerData(int section, Qt::Orientation orientation,
                                                       int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case NameColumn:
        return tr("Page");
    case ModelColumn:
        return tr("Model");
    default:
        return QString();
    }
}

Qt::ItemFlags QTRStreamDeckPagesArrayController::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    if (index.column() == NameColumn)
        flags |= Qt::ItemIsEditable;
    return flags;
}

QStringList QTRStreamDeckPagesArrayController::mimeTypes() const {
    return {QStringLiteral("application/x-") + QTRStreamDeckActionPage::pasteboardType};
}

QMimeData* QTRStreamDeckPagesArrayController::mimeData(const QModelIndexList& indexes) const {
    QSet<int> rows;
    for (const QModelIndex& index : indexes)
        rows.insert(index.row());
    mRowsBeingDragged.clear();
    if (rows.size() != 1)
        return nullptr;
    const int row = *rows.begin();
    const auto page = pageAtRow(row);
    if (!page)
        return nullptr;
    auto* data = new QMimeData;
    page->writeToMimeData(data);
    mRowsBeingDragged = {row};
    return data;
}

Qt::DropActions QTRStreamDeckPagesArrayController::supportedDragActions() const {
    return Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
}

Qt::DropActions QTRStreamDeckPagesArrayController::supportedDropActions() const {
    return Qt::CopyAction | Qt::MoveAction;
}

bool QTRStreamDeckPagesArrayController::canDropMimeData(const QMimeData* data, Qt::DropAction, int, int,
                                                        const QModelIndex& parent) const {
    // Only between rows, never onto one.
    return data && !parent.isValid() && data->hasFormat(mimeTypes().first());
}

bool QTRStreamDeckPagesArrayController::dropMimeData(const QMimeData* data, Qt::DropAction action, int row,
                                                     int column, const QModelIndex& parent) {
    if (!canDropMimeData(data, action, row, column, parent))
        return false;
    if (row < 0)
        row = rowCount();
    QList<int> movedRows;
    QList<std::shared_ptr<QTRStreamDeckActionPage>> pages;
    if (action == Qt::MoveAction && !mRowsBeingDragged.isEmpty()) {
        // Our own rows: the very objects move, so devices showing them keep them.
        movedRows = mRowsBeingDragged;
        for (int dragged : std::as_const(movedRows))
            if (const auto page = pageAtRow(dragged))
                pages.append(page);
    } else {
        // A copy is a new page with a file of its own: an entry for the same file would take the file
        // with it when either is deleted.
        const auto dragged = QTRStreamDeckActionPage::fromMimeData(data);
        const auto copy = dragged ? QTRStreamDeckActionPage::copyOfPageWithFile(*dragged) : nullptr;
        if (!copy)
            return false;
        pages.append(copy);
    }
    if (pages.isEmpty())
        return false;
    insertPagesAtRow(pages, row, movedRows);
    mRowsBeingDragged.clear();
    return true;
}

bool QTRStreamDeckPagesArrayController::removeRows(int, int, const QModelIndex&) {
    return false;
}

bool QTRStreamDeckPagesArrayController::filterAcceptsRow(int sourceRow, const QModelIndex&) const {
    if (mFilterDeviceType == 0)
        return true;
    const auto page = mPages->at(sourceRow);
    return page && page->deviceType() == mFilterDeviceType;
}

bool QTRStreamDeckPagesArrayController::lessThan(const QModelIndex& left, const QModelIndex& right) const {
    const auto a = mPages->at(left.row());
    const auto b = mPages->at(right.row());
    if (!a || !b)
        return bool(b);
    if (a->sortOrder() != b->sortOrder())
        return a->sortOrder() < b->sortOrder();
    if (a->deviceType() != b->deviceType())
        return a->deviceType() < b->deviceType();
    static const QCollator collator = [] {
        QCollator made;
        made.setCaseSensitivity(Qt::CaseInsensitive);
        return made;
    }();
    return collator.compare(a->displayName(), b->displayName()) < 0;
}
