// The actions table's model: the controller's application actions in their own order (the edited
// action's row is its index in that list), dragged one at a time onto the keys. Main thread only.
#pragma once

#include <QAbstractTableModel>

#include <memory>

class QTRStreamDeckAction;
class QTRStreamDeckController;

class QTRStreamDeckActionsArrayController : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit QTRStreamDeckActionsArrayController(QTRStreamDeckController* controller,
                                                 QObject* parent = nullptr);

    std::shared_ptr<QTRStreamDeckAction> actionAtRow(int row) const;
    // Around a change of the controller's list.
    void willChange();
    void didChange();

    // The name with the key image, then the edit button's column.
    enum Column { NameColumn = 0, EditColumn = 1 };
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override;

private:
    QTRStreamDeckController* mController;
};
