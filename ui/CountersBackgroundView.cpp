#include "ui/CountersBackgroundView.h"

#include "ui/NamedColors.h"

#include <QPainter>
#include <QPainterPath>

CountersBackgroundView::CountersBackgroundView(QWidget* parent) : QWidget(parent) {
    updateColors();
}

void CountersBackgroundView::updateColors() {
    mCurrentAppearanceName = NamedColors::currentAppearanceName();
    const auto named = [this](const char* name) {
        return NamedColors::color(QStringLiteral("CountersBackgroundView_") + QLatin1String(name),
                                  mCurrentAppearanceName);
    };
    mGradientStartColor = named("gradientStart");
    mGradientEndColor = named("gradientEnd");
    mBottomInnerColor = named("bottomInner");
    mTopInnerColor = named("topInner");
    mLightGrayColor = named("lightGray");
    mStrokeColor = named("stroke");
    update();
}

QRectF CountersBackgroundView::backgroundRect(const QRectF& bounds) {
    return {bounds.x() + 0.5, bounds.y() + 0.5, bounds.width() - 2, bounds.height() - 2};
}

void CountersBackgroundView::paintEvent(QPaintEvent*) {
    if (NamedColors::currentAppearanceName() != mCurrentAppearanceName)
        updateColors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF r = backgroundRect(rect());
    QPainterPath path;
    path.addRoundedRect(r, 6, 6);
    // The light grey shadow half a point below, drawn here: a graphics effect would render the view and
    // every counter on it offscreen and blur them again at each tick of the position timer.
    painter.fillPath(path.translated(0, 0.5), mLightGrayColor);
    // An angle of -90 degrees: the start colour at the top.
    QLinearGradient gradient(r.topLeft(), r.bottomLeft());
    gradient.setColorAt(0, mGradientStartColor);
    gradient.setColorAt(1, mGradientEndColor);
    painter.fillPath(path, gradient);
    painter.setPen(QPen(mStrokeColor, 1));
    painter.drawPath(path);
}
