/*
 * Shows a text beside a rectangle of a widget in a popover that is built at the first showing and
 * reused, with the current label put in each time.
 */
#include "IndicatorViewController.h"

#include "midi/MIDIPopover.h"

#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

IndicatorViewController::IndicatorViewController(QObject* parent) : QObject(parent) {}

IndicatorViewController::~IndicatorViewController() {
    delete mPopover.data();
}

void IndicatorViewController::showWithPopoverInView(QWidget* view, const QRect& rect) {
    if (!mPopover) {
        mPopover = new MIDIPopover(false);
        auto* layout = new QVBoxLayout(mPopover);
        // A child of the popover, so it goes with it; a popover built anew brings a new label.
        mLabelField = new QLabel(mPopover);
        mLabelField->setAlignment(Qt::AlignCenter);
        layout->addWidget(mLabelField);
    }
    mLabelField->setText(mLabel);
    mPopover->adjustSize();
    mPopover->showRelativeToRect(view, rect);
    // With this object as context, the timer does not fire into it once it is destroyed.
    QTimer::singleShot(closeDelayMilliseconds, this, &IndicatorViewController::closePopover);
}

void IndicatorViewController::closePopover() {
    if (mPopover)
        mPopover->closePopover();
}

bool IndicatorViewController::isShown() const {
    return mPopover && mPopover->isVisible();
}
