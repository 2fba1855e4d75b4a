// The edit button of one row of the actions table; it asks its delegate to edit the row's action from
// the button's place. Main thread only.
#pragma once

#include <QWidget>

#include <functional>
#include <memory>

class QTRStreamDeckAction;

class QTRStreamDeckActionTableCellView : public QWidget {
    Q_OBJECT
public:
    using EditAction = std::function<void(const std::shared_ptr<QTRStreamDeckAction>&, QWidget* fromView)>;

    QTRStreamDeckActionTableCellView(const std::shared_ptr<QTRStreamDeckAction>& action, EditAction delegate,
                                     QWidget* parent = nullptr);

    const std::shared_ptr<QTRStreamDeckAction>& objectValue() const { return mAction; }
    void editButtonPushed();

private:
    std::shared_ptr<QTRStreamDeckAction> mAction;
    EditAction mDelegate;
};
