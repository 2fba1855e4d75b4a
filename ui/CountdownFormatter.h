// Formatter of the time-left counters: "%02ld:%02ld:%02ld" rounded up to a whole second, red under 10 s,
// orange under 30 s, grey otherwise. Main thread.
#pragma once

#include "ui/CounterFormatter.h"

class CountdownFormatter : public CounterFormatter {
public:
    CountdownFormatter();

    QString stringForObjectValue(const QVariant& value) const override;
    void updateColors() override;

    QColor greenColor() const { return mGreenColor; }
    void setGreenColor(const QColor& color) { mGreenColor = color; }
    QColor redColor() const { return mRedColor; }
    void setRedColor(const QColor& color) { mRedColor = color; }
    QColor orangeColor() const { return mOrangeColor; }
    void setOrangeColor(const QColor& color) { mOrangeColor = color; }
    QColor grayColor() const { return mGrayColor; }
    void setGrayColor(const QColor& color) { mGrayColor = color; }
    QColor disabledGreenColor() const { return mDisabledGreenColor; }
    void setDisabledGreenColor(const QColor& color) { mDisabledGreenColor = color; }
    QColor disabledOrangeColor() const { return mDisabledOrangeColor; }
    void setDisabledOrangeColor(const QColor& color) { mDisabledOrangeColor = color; }
    QColor disabledGrayColor() const { return mDisabledGrayColor; }
    void setDisabledGrayColor(const QColor& color) { mDisabledGrayColor = color; }
    QColor disabledRedColor() const { return mDisabledRedColor; }
    void setDisabledRedColor(const QColor& color) { mDisabledRedColor = color; }

protected:
    QColor colorForSeconds(double seconds) const override;

private:
    QColor mGreenColor;
    QColor mRedColor;
    QColor mOrangeColor;
    QColor mGrayColor;
    QColor mDisabledGreenColor;
    QColor mDisabledOrangeColor;
    QColor mDisabledGrayColor;
    QColor mDisabledRedColor;
};
