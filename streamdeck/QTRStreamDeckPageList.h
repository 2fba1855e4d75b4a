// The controller's observable list of pages, shown and edited by the page editor. Main thread only.
#pragma once

#include <QAbstractListModel>
#include <QSet>

#include <memory>

class QTRStreamDeckActionPage;

class QTRStreamDeckPageList : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    // The editor's columns: name, model and the edit button's.
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    const QList<std::shared_ptr<QTRStreamDeckActionPage>>& pages() const { return mPages; }
    int size() const { return mPages.size(); }
    std::shared_ptr<QTRStreamDeckActionPage> at(int row) const { return mPages.value(row); }
    int indexOf(const std::shared_ptr<QTRStreamDeckActionPage>& page) const { return mPages.indexOf(page); }
    // The listed object of that page (see QTRStreamDeckActionPage::identity); null when none is listed.
    std::shared_ptr<QTRStreamDeckActionPage> pageWithIdentity(quint64 identity) const;
    // Whether that page was removed from the list (the user deleted it): no object of it comes back,
    // whatever an undo stack or a notification still holds.
    bool wasRemoved(const QTRStreamDeckActionPage& page) const;

    void append(const QList<std::shared_ptr<QTRStreamDeckActionPage>>& pages);
    void insert(int row, const std::shared_ptr<QTRStreamDeckActionPage>& page);
    void removeAt(int row);
    void remove(const std::shared_ptr<QTRStreamDeckActionPage>& page);
    // The page takes the entry's place and becomes that page (its identity).
    void replace(int row, const std::shared_ptr<QTRStreamDeckActionPage>& page);
    void move(int from, int to);
    void clear();

signals:
    // After a page was removed from the list (not when the whole list is dropped).
    void pagesRemoved(const QList<std::shared_ptr<QTRStreamDeckActionPage>>& pages);

private:
    QList<std::shared_ptr<QTRStreamDeckActionPage>> mPages;
    QSet<quint64> mRemovedIdentities;
};
