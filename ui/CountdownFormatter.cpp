#include "ui/CountdownFormatter.h"

#include "ui/NamedColors.h"

#include <cmath>

CountdownFormatter::CountdownFormatter() {
    mCurrentAppearanceName = NamedColors::currentAppearanceName();
    updateColors();
}

void CountdownFormatter::updateColors() {
    const auto named = [this](const char* name) {
        return NamedColors::color(QStringLiteral("CountdownFormatter_") + QLatin1String(name),
                                  mCurrentAppearanceName);
    };
    mGreenColor = named("green");
    mOrangeColor = named("orange");
    mRedColor = named("red");
    mGrayColor = named("gray");
    mDisabledGreenColor = named("disabledGreen");
    mDisabledOrangeColor = named("disabledOrange");
    mDisabledRedColor = named("disabledRed");
    mDisabledGrayColor = named("disabledGray");
}

QString CountdownFormatter::stringForObjectValue(const QVariant& value) const {
    double seconds = value.toDouble();
    if (seconds > MaximumSeconds)
        return OverflowText;
    seconds = std::ceil(seconds);
    long hours, minutes, wholeSeconds;
    splitSeconds(seconds, &hours, &minutes, &wholeSeconds);
    return QString::asprintf("%02ld:%02ld:%02ld", hours, minutes, wholeSeconds);
}

QColor CountdownFormatter::colorForSeconds(double seconds) const {
    const float f = static_cast<float>(seconds);
    if (f > 0 && f < 10)
        return mIsEnabled ? mRedColor : mDisabledRedColor;
    if (f >= 10 && f < 30)
        return mIsEnabled ? mOrangeColor : mDisabledOrangeColor;
    return mIsEnabled ? mGrayColor : mDisabledGrayColor;
}
