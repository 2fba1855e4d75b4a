#include "ui/BigCounterTextField.h"

#include "ui/CounterFormatter.h"
#include "ui/PreferenceMenu.h"

#include <QContextMenuEvent>
#include <QMenu>

BigCounterTextField::BigCounterTextField(const QString& preferenceKey, QWidget* parent)
    : QLabel(parent), mPreferenceKey(preferenceKey) {
    setTextFormat(Qt::RichText);
}

BigCounterTextField::~BigCounterTextField() = default;

void BigCounterTextField::setFormatter(std::unique_ptr<CounterFormatter> formatter) {
    mFormatter = std::move(formatter);
    setDoubleValue(mValue);
}

void BigCounterTextField::setDoubleValue(double seconds) {
    mValue = seconds;
    if (mFormatter)
        setText(mFormatter->attributedStringForObjectValue(seconds).html());
    else
        setText(QString::number(seconds));
}

void BigCounterTextField::setIsEnabled(bool enabled) {
    if (mFormatter)
        mFormatter->setIsEnabled(enabled);
    setDoubleValue(mValue);
}

QMenu* BigCounterTextField::menuForEvent() {
    return PreferenceMenu::menuTickedByPreference(mContextualMenu, mPreferenceKey);
}

void BigCounterTextField::contextMenuEvent(QContextMenuEvent* event) {
    if (QMenu* menu = menuForEvent())
        menu->exec(event->globalPos());
    event->accept();
}
