// Formatter of the elapsed counters: "%02ld:%02ld:%02ld" rounded down, in grey. Main thread.
#pragma once

#include "ui/CounterFormatter.h"

class ElapsedFormatter : public CounterFormatter {
public:
    ElapsedFormatter();

    QString stringForObjectValue(const QVariant& value) const override;
    void updateColors() override;

    QColor grayColor() const { return mGrayColor; }
    void setGrayColor(const QColor& color) { mGrayColor = color; }
    QColor disabledGrayColor() const { return mDisabledGrayColor; }
    void setDisabledGrayColor(const QColor& color) { mDisabledGrayColor = color; }

protected:
    QColor colorForSeconds(double) const override { return mIsEnabled ? mGrayColor : mDisabledGrayColor; }

private:
    QColor mGrayColor;
    QColor mDisabledGrayColor;
};
