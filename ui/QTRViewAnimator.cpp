/*
 * Runs a Qt animation as a clock and turns its elapsed share into a value between two numbers,
 * which it hands to the view.
 */
#include "ui/QTRViewAnimator.h"

#include "ui/QTRViewAnimatorDataSource.h"

#include <QVariantAnimation>

QTRViewAnimator::QTRViewAnimator(int durationMilliseconds, QObject* parent)
    : QObject(parent), mAnimation(new QVariantAnimation(this)) {
    mAnimation->setStartValue(0.0f);
    mAnimation->setEndValue(1.0f);
    mAnimation->setDuration(durationMilliseconds);
    // Each step reports its share of the duration; the view's number follows it linearly.
    connect(mAnimation, &QVariantAnimation::valueChanged, this, [this] {
        // At 25 of 100 ms progress is 0.25, so going from 6 to 40 gives 14.5.
        setCurrentProgress(static_cast<float>(mAnimation->currentTime()) / mAnimation->duration());
    });
}

void QTRViewAnimator::startAnimation() {
    // Without a view, the from value stays as last set.
    if (mDelegateView)
        mFromValue = mDelegateView->currentAnimationValueForAnimator(this);
    // Qt ignores start() on a running animation, so it is stopped first to begin again from zero.
    mAnimation->stop();
    mAnimation->start();
}

void QTRViewAnimator::stopAnimation() {
    mAnimation->stop();
}

bool QTRViewAnimator::isAnimating() const {
    return mAnimation->state() == QAbstractAnimation::Running;
}

void QTRViewAnimator::setCurrentProgress(float progress) {
    mCurrentProgress = progress;
    if (mDelegateView)
        mDelegateView->animatorChangedValueTo(this, mFromValue + (mToValue - mFromValue) * progress);
}
