// What a view gives the animator that drives one of its numbers. Main thread.
#pragma once

class QTRViewAnimator;

class QTRViewAnimatorDataSource {
public:
    virtual ~QTRViewAnimatorDataSource() = default;
    virtual double currentAnimationValueForAnimator(QTRViewAnimator* animator) = 0;
    virtual void animatorChangedValueTo(QTRViewAnimator* animator, double value) = 0;
};
