#include "ui/ElapsedFormatter.h"

#include "ui/NamedColors.h"

ElapsedFormatter::ElapsedFormatter() {
    mCurrentAppearanceName = NamedColors::currentAppearanceName();
    updateColors();
}

void ElapsedFormatter::updateColors() {
    mGrayColor = NamedColors::color(QStringLiteral("ElapsedFormatter_gray"), mCurrentAppearanceName);
    mDisabledGrayColor =
        NamedColors::color(QStringLiteral("ElapsedFormatter_disabledGray"), mCurrentAppearanceName);
}

QString ElapsedFormatter::stringForObjectValue(const QVariant& value) const {
    const double seconds = value.toDouble();
    if (seconds > MaximumSeconds)
        return OverflowText;
    long hours, minutes, wholeSeconds;
    splitSeconds(seconds, &hours, &minutes, &wholeSeconds);
    return QString::asprintf("%02ld:%02ld:%02ld", hours, minutes, wholeSeconds);
}
