#include "ui/TouchBarStrip.h"

#include <QAction>
#include <QHBoxLayout>
#include <QPainter>

TouchBarStrip::TouchBarStrip(QWidget* parent)
    : QWidget(parent), mLayout(new QHBoxLayout(this)),
      mToggleAction(new QAction(QStringLiteral("Show Touch Bar"), this)) {
    mLayout->setContentsMargins(6, 4, 6, 4);
    mLayout->setSpacing(6);
    setMinimumHeight(38);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    mToggleAction->setCheckable(true);
    connect(mToggleAction, &QAction::toggled, this, &QWidget::setVisible);
    hide();
}

void TouchBarStrip::addItem(QWidget* item, int stretch) {
    mLayout->addWidget(item, stretch);
}

void TouchBarStrip::addSpacing(int width) {
    mLayout->addSpacing(width);
}

void TouchBarStrip::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    mToggleAction->setChecked(true);
}

void TouchBarStrip::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A strip hidden because its window closes stays wanted; only an explicit hide unchecks it.
    if (!isHidden())
        return;
    mToggleAction->setChecked(false);
}

void TouchBarStrip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(58, 58, 60));
}
