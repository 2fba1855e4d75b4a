/*
 * Builds a table cell with an Edit button that hands the cell's action, and the cell itself, to a
 * callback.
 */
#include "streamdeck/QTRStreamDeckActionTableCellView.h"

#include "streamdeck/QTRStreamDeckAction.h"

#include <QHBoxLayout>
#include <QToolButton>

QTRStreamDeckActionTableCellView::QTRStreamDeckActionTableCellView(
    const std::shared_ptr<QTRStreamDeckAction>& action, EditAction delegate, QWidget* parent)
    : QWidget(parent), mAction(action), mDelegate(std::move(delegate)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 0, 2, 0);
    auto* button = new QToolButton(this);
    button->setObjectName(QStringLiteral("editButton"));
    button->setText(tr("Edit"));
    // Only the user's own actions can be edited.
    button->setEnabled(action && action->isUserAction());
    layout->addWidget(button);
    connect(button, &QToolButton::clicked, this, &QTRStreamDeckActionTableCellView::editButtonPushed);
}

void QTRStreamDeckActionTableCellView::editButtonPushed() {
    // The cell is passed along so that the receiver can place its editor beside it. Without a
    // callback or an action the click does nothing.
    if (mDelegate && mAction)
        mDelegate(mAction, this);
}
