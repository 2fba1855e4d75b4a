// Animates one number of a view from its current value to toValue; the view is told each step's value.
// Main thread (steps come from the event loop, never blocking).
#pragma once

#include <QObject>

class QTRViewAnimatorDataSource;
class QVariantAnimation;

class QTRViewAnimator : public QObject {
    Q_OBJECT
public:
    explicit QTRViewAnimator(int durationMilliseconds, QObject* parent = nullptr);

    void setDelegateView(QTRViewAnimatorDataSource* view) { mDelegateView = view; }
    QTRViewAnimatorDataSource* delegateView() const { return mDelegateView; }
    double fromValue() const { return mFromValue; }
    void setFromValue(double value) { mFromValue = value; }
    double toValue() const { return mToValue; }
    void setToValue(double value) { mToValue = value; }

    // fromValue becomes the view's current value, then the steps run.
    void startAnimation();
    void stopAnimation();
    bool isAnimating() const;
    // Progress 0 to 1 of the duration; the view gets fromValue + (toValue - fromValue) x progress.
    void setCurrentProgress(float progress);
    float currentProgress() const { return mCurrentProgress; }

private:
    QTRViewAnimatorDataSource* mDelegateView = nullptr;
    double mFromValue = 0;
    double mToValue = 0;
    float mCurrentProgress = 0;
    QVariantAnimation* mAnimation;
};
