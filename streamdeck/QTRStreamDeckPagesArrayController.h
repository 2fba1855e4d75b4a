// The page editor's view of the controller's page list: sorted by sort order, model and name, optionally
// filtered to one model, with the editing the pages table needs (add, remove, reorder by drop, rename in
// place). Changes go to the controller's very list, so the controller hears of removed pages. Main thread.
#pragma once

#include <QList>
#include <QSet>
#include <QSortFilterProxyModel>

#include <memory>

class QTRStreamDeckActionPage;
class QTRStreamDeckPageList;

class QTRStreamDeckPagesArrayController : public QSortFilterProxyModel {
    Q_OBJECT
public:
    enum Column { NameColumn = 0, ModelColumn = 1, EditColumn = 2 };

    explicit QTRStreamDeckPagesArrayController(QTRStreamDeckPageList* pages, QObject* parent = nullptr);

    QTRStreamDeckPageList* pageList() const { return mPages; }

    // The pages as the table shows them.
    QList<std::shared_ptr<QTRStreamDeckActionPage>> arrangedObjects() const;
    std::shared_ptr<QTRStreamDeckActionPage> pageAtRow(int row) const;
    // The first shown row holding that page object; -1 when not shown.
    int rowOfPage(const std::shared_ptr<QTRStreamDeckActionPage>& page) const;

    // 0 shows every model.
    void filterDeviceTypesWithType(int deviceType);
    int filterDeviceType() const { return mFilterDeviceType; }

    void addObject(const std::shared_ptr<QTRStreamDeckActionPage>& page);
    void removeObjects(const QList<std::shared_ptr<QTRStreamDeckActionPage>>& pages);

    // Puts the pages at the shown row (a drop between rows). For a move the dragged rows are taken out
    // first and the pages are those rows' objects; a copy adds the pages as new entries. Then every shown
    // page gets its shown position as sort order and its file written.
    void insertPagesAtRow(const QList<std::shared_ptr<QTRStreamDeckActionPage>>& pages, int row,
                          const QList<int>& movedRows);

    // The row of the current drag (only single-row drags start).
    const QList<int>& rowsBeingDragged() const { return mRowsBeingDragged; }
    void clearRowsBeingDragged() { mRowsBeingDragged.clear(); }

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override;
    Qt::DropActions supportedDropActions() const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;
    // The view's own removal after a move drop is refused: the drop already placed the rows.
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;

signals:
    // A rename in place was refused; the reason is for the user.
    void renameFailed(const QString& reason);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    QTRStreamDeckPageList* mPages;
    int mFilterDeviceType = 0;
    mutable QList<int> mRowsBeingDragged;
};
