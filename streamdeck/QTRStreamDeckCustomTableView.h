// The editor's tables: whole-row selection, drags of single rows and drops between rows, a contextual
// menu, and a drag image drawn from the row. Main thread only.
#pragma once

#include <QTableView>

class QTRStreamDeckCustomTableView : public QTableView {
    Q_OBJECT
public:
    explicit QTRStreamDeckCustomTableView(QWidget* parent = nullptr);

    // Shown rows under a point of the viewport; -1 for none.
    int rowAtPoint(const QPoint& point) const;

signals:
    void rowDoubleClicked(int row);

protected:
    void startDrag(Qt::DropActions supportedActions) override;
    void dropEvent(QDropEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};
