/*
 * Rolls text with two labels stacked in a document widget twice the view's height. A new string
 * goes into the lower label, the document slides up by one height, and a timer then copies the
 * string to the upper label, which is out of view by that time. The next roll can therefore jump
 * back to the top without a visible change of text.
 */
#include "ui/PromptTextScrollView.h"

#include <QLabel>
#include <QPropertyAnimation>
#include <QTimer>

PromptTextScrollView::PromptTextScrollView(QWidget* parent)
    : QWidget(parent), mDocumentView(new QWidget(this)), mTopTextField(new QLabel(mDocumentView)),
      mBottomTextField(new QLabel(mDocumentView)),
      mAnimation(new QPropertyAnimation(mDocumentView, "pos", this)) {
    for (QLabel* field : {mTopTextField, mBottomTextField}) {
        field->setAlignment(Qt::AlignCenter);
        field->setTextInteractionFlags(Qt::NoTextInteraction);
    }
    setMinimumHeight(1);
}

void PromptTextScrollView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The previous text above the new one; the document shows the upper half at rest.
    mDocumentView->setGeometry(0, mDocumentView->y() < 0 ? -height() : 0, width(), 2 * height());
    mTopTextField->setGeometry(0, 0, width(), height());
    mBottomTextField->setGeometry(0, height(), width(), height());
}

void PromptTextScrollView::setStringValue(const QString& string) {
    mBottomTextField->setText(string);
    mNewStringValue = string;
    startAnimation();
}

void PromptTextScrollView::startAnimation() {
    mAnimation->stop();
    mDocumentView->move(0, 0);
    mAnimation->setStartValue(QPoint(0, 0));
    // For a view 20 high the document moves from y 0 to -20, which brings the lower label exactly
    // into view.
    mAnimation->setEndValue(QPoint(0, -height()));
    mAnimation->setDuration(RollMilliseconds);
    mAnimation->start();
    QTimer::singleShot(TopTextDelayMilliseconds, this, &PromptTextScrollView::setTopTextFieldStringValue);
}

void PromptTextScrollView::setTopTextFieldStringValue() {
    mTopTextField->setText(mNewStringValue);
}
