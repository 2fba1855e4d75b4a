/*
 * Builds a table cell with one Edit button, whose click is passed to the callback with the page
 * the cell was made for.
 */
#include "streamdeck/QTRStreamDeckActionPageTableCellView.h"

#include <QHBoxLayout>
#include <QToolButton>

QTRStreamDeckActionPageTableCellView::QTRStreamDeckActionPageTableCellView(
    const std::shared_ptr<QTRStreamDeckActionPage>& page, EditPage delegate, QWidget* parent)
    : QWidget(parent), mPage(page), mDelegate(std::move(delegate)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 0, 2, 0);
    auto* button = new QToolButton(this);
    button->setObjectName(QStringLiteral("editButton"));
    button->setText(tr("Edit"));
    layout->addWidget(button);
    connect(button, &QToolButton::clicked, this, &QTRStreamDeckActionPageTableCellView::editButtonPushed);
}

void QTRStreamDeckActionPageTableCellView::editButtonPushed() {
    // Calling an empty std::function throws, so a cell made without a callback or without a page
    // ignores the click.
    if (mDelegate && mPage)
        mDelegate(mPage);
}
