#include "streamdeck/QTRStreamDeckPageList.h"

#include "streamdeck/QTRStreamDeckActionPage.h"

int QTRStreamDeckPageList::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : mPages.size();
}

int QTRStreamDeckPageList::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 3;
}

QVariant QTRStreamDeckPageList::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= mPages.size())
        return {};
    if (index.column() == 1)
        return role == Qt::DisplayRole ? QVariant(mPages[index.row()]->deviceTypeName()) : QVariant();
    if (index.column() == 0 && (role == Qt::DisplayRole || role == Qt::EditRole))
        return mPages[index.row()]->displayName();
    return {};
}

std::shared_ptr<QTRStreamDeckActionPage> QTRStreamDeckPageList::pageWithIdentity(quint64 identity) const {
    for (const auto& page : mPages)
        if (page && page->identity() == identity)
            return page;
    return nullptr;
}

bool QTRStreamDeckPageList::wasRemoved(const QTRStreamDeckActionPage& page) const {
    return mRemovedIdentities.contains(page.identity());
}

void QTRStreamDeckPageList::append(const QList<std::shared_ptr<QTRStreamDeckActionPage>>& pages) {
    if (pages.isEmpty())
        return;
    beginInsertRows(QModelIndex(), mPages.size(), mPages.size() + pages.size() - 1);
    mPages.append(pages);
    endInsertRows();
}

void QTRStreamDeckPageList::insert(int row, const std::shared_ptr<QTRStreamDeckActionPage>& page) {
    row = qBound(0, row, int(mPages.size()));
    beginInsertRows(QModelIndex(), row, row);
    mPages.insert(row, page);
    endInsertRows();
}

void QTRStreamDeckPageList::removeAt(int row) {
    if (row < 0 || row >= mPages.size())
        return;
    beginRemoveRows(QModelIndex(), row, row);
    const auto page = mPages.takeAt(row);
    endRemoveRows();
    if (page)
        mRemovedIdentities.insert(page->identity());
    emit pagesRemoved({page});
}

void QTRStreamDeckPageList::remove(const std::shared_ptr<QTRStreamDeckActionPage>& page) {
    removeAt(mPages.indexOf(page));
}

void QTRStreamDeckPageList::replace(int row, const std::shared_ptr<QTRStreamDeckActionPage>& page) {
    if (row < 0 || row >= mPages.size())
        return;
    if (page && mPages[row])
        page->takeIdentityOf(*mPages[row]);
    mPages[row] = page;
    // Every column: the row's cell widgets hold the page too.
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

void QTRStreamDeckPageList::move(int from, int to) {
    if (from < 0 || from >= mPages.size() || to < 0 || to >= mPages.size() || from == to)
        return;
    beginMoveRows(QModelIndex(), from, from, QModelIndex(), to > from ? to + 1 : to);
    mPages.move(from, to);
    endMoveRows();
}

void QTRStreamDeckPageList::clear() {
    if (mPages.isEmpty())
        return;
    // Dropping the whole list (at close) deletes no page.
    beginResetModel();
    mPages.clear();
    endResetModel();
}
