#include "ui/VolumeControlView.h"

#include "core/DecibelConverter.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

QColor calibratedGrey(double white) {
    return QColor::fromRgbF(white, white, white, 1.0);
}

QColor darkGrey() {
    return QColor::fromRgbF(1.0 / 3.0, 1.0 / 3.0, 1.0 / 3.0);
}

float clampDecibels(float decibels) {
    return std::clamp(decibels, VolumeControlView::MinimumDecibels, VolumeControlView::MaximumDecibels);
}

} // namespace

VolumeControlView::VolumeControlView(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
    initItemPositionWithInterfaceStyle(0);
}

VolumeControlView::Layout VolumeControlView::layoutForInterfaceStyle(int style, double W, double H) {
    Layout l;
    if (style == 0) {
        l.vuMeterWidth = W * 30 / 100;
        l.vuMeterOriginY = H * 7 / 100;
        l.leftVuMeterOriginX = std::round(W * 10 / 100) + 0.5;
        l.rightVuMeterOriginX = std::round(W * 15 / 100 + l.leftVuMeterOriginX + l.vuMeterWidth) + 0.5;
        l.cursorWidth = W * 50 / 100;
        l.cursorOriginX = W * 7.5 / 100 + l.leftVuMeterOriginX + l.vuMeterWidth - l.cursorWidth / 2;
        l.cursorHeight = l.vuMeterOriginY * 1.9;
    } else {
        l.vuMeterWidth = W * 10 / 100;
        l.vuMeterOriginY = H * 5 / 100;
        l.leftVuMeterOriginX = W * 7.5 / 100;
        l.rightVuMeterOriginX = W * 25 / 100;
        l.cursorWidth = W * 20 / 100;
        l.cursorOriginX = W * 78 / 100;
        l.cursorHeight = l.vuMeterOriginY * 2;
        l.guideLineOriginX = static_cast<std::uint64_t>(W * 85 / 100);
        l.guideLineWidth = W * 6 / 100;
    }
    l.vuMeterHeight = H - 2 * l.vuMeterOriginY;
    l.vuMeterMaxOriginY = H - l.vuMeterOriginY;
    return l;
}

void VolumeControlView::initItemPositionWithInterfaceStyle(int style) {
    if (style != 0 && style != 1)
        return;
    mLayout = layoutForInterfaceStyle(style, width(), height());
}

void VolumeControlView::resizeEvent(QResizeEvent* event) {
    // Widgets get their final size from their layout after construction, so the geometry follows it.
    QWidget::resizeEvent(event);
    initItemPositionWithInterfaceStyle(mInterfaceStyle);
}

void VolumeControlView::setInterfaceStyle(int style) {
    mInterfaceStyle = style;
    initItemPositionWithInterfaceStyle(style);
    update();
}

// The meters' timers set them 20 times a second: a level that did not change draws nothing again.
void VolumeControlView::setLeftVuMeterValueInDB(float decibels) {
    if (decibels == mLeftVuMeterValueInDB)
        return;
    mLeftVuMeterValueInDB = decibels;
    update();
}

void VolumeControlView::setRightVuMeterValueInDB(float decibels) {
    if (decibels == mRightVuMeterValueInDB)
        return;
    mRightVuMeterValueInDB = decibels;
    update();
}

void VolumeControlView::setLeftVuMeterValueInAmplitudeRatio(float ratio) {
    setLeftVuMeterValueInDB(static_cast<float>(DecibelConverter::decibelValueForAmplitudeRatio(ratio)));
}

void VolumeControlView::setRightVuMeterValueInAmplitudeRatio(float ratio) {
    setRightVuMeterValueInDB(static_cast<float>(DecibelConverter::decibelValueForAmplitudeRatio(ratio)));
}

void VolumeControlView::setCursorAtLevelInDB(float decibels) {
    mCursorPositionInDB = clampDecibels(decibels);
    mCursorPositionAmplitudeRatio =
        static_cast<float>(DecibelConverter::amplitudeRatioForDecibelValue(mCursorPositionInDB));
    QMetaObject::invokeMethod(this, qOverload<>(&QWidget::update), Qt::QueuedConnection);
}

void VolumeControlView::setCursorAtLevelInAmplitudeRatio(float ratio) {
    float decibels = static_cast<float>(DecibelConverter::decibelValueForAmplitudeRatio(ratio));
    if (decibels > MaximumDecibels) {
        decibels = MaximumDecibels;
        ratio = static_cast<float>(DecibelConverter::amplitudeRatioForDecibelValue(MaximumDecibels));
    }
    mCursorPositionInDB = decibels;
    mCursorPositionAmplitudeRatio = ratio;
    update();
}

double VolumeControlView::yForDecibels(double decibels) const {
    return DecibelConverter::vuMeterRatioForDecibelValue(decibels) * mLayout.vuMeterHeight +
           mLayout.vuMeterOriginY;
}

float VolumeControlView::decibelsForPointerY(double y) const {
    const float ratio = static_cast<float>((y - mLayout.vuMeterOriginY + 4) / mLayout.vuMeterHeight);
    float decibels = MinimumDecibels;
    if (ratio > 0)
        decibels = static_cast<float>(DecibelConverter::decibelValueForVuMeterRatio(ratio));
    // A zero-height scale gives NaN, which clamps to nothing useful.
    if (std::isnan(decibels))
        decibels = MinimumDecibels;
    return clampDecibels(decibels);
}

QRectF VolumeControlView::cursorRect() const {
    const double H = height();
    double y = yForDecibels(mCursorPositionInDB) - mLayout.cursorHeight / 2;
    if (y < 0)
        y = 0.5;
    if (y + mLayout.cursorHeight > H)
        y = H - mLayout.cursorHeight - 0.5;
    return {mLayout.cursorOriginX, y, mLayout.cursorWidth, mLayout.cursorHeight};
}

QRectF VolumeControlView::toWidget(double x, double y, double w, double h) const {
    return {x, height() - y - h, w, h};
}

void VolumeControlView::updateSliderLevelWithMouseEvent() {
    mCursorPositionInDB = decibelsForPointerY(mMousePosition.y());
    mCursorPositionAmplitudeRatio =
        static_cast<float>(DecibelConverter::amplitudeRatioForDecibelValue(mCursorPositionInDB));
    emit volumeDidChange();
    update();
}

void VolumeControlView::trackPointer(const QPointF& position) {
    mHideDBInfo = false;
    mMousePosition = QPointF(position.x(), height() - position.y());
    updateSliderLevelWithMouseEvent();
}

void VolumeControlView::mousePressEvent(QMouseEvent* event) {
    // The press itself moves nothing: the drags and the release that follow set the fader.
    if (event->button() == Qt::LeftButton)
        mTracking = true;
    event->accept();
}

void VolumeControlView::mouseMoveEvent(QMouseEvent* event) {
    if (mTracking && (event->buttons() & Qt::LeftButton))
        trackPointer(event->position());
}

void VolumeControlView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !mTracking)
        return;
    mTracking = false;
    trackPointer(event->position());
    // Option (Alt here) at the release puts the fader back to unity.
    if (event->modifiers() & Qt::AltModifier) {
        mCursorPositionInDB = 0.0f;
        mCursorPositionAmplitudeRatio =
            static_cast<float>(DecibelConverter::amplitudeRatioForDecibelValue(0.0));
        emit volumeDidChange();
    }
    update();
}

void VolumeControlView::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    mHideDBInfo = true;
    update();
}

void VolumeControlView::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    mHideDBInfo = true;
    update();
}

void VolumeControlView::wheelEvent(QWheelEvent* event) {
    // One notch (120 eighths of a degree) is one line of the scroll delta.
    const double deltaY = event->angleDelta().y() / 120.0;
    const float ratio = std::clamp(
        static_cast<float>(mCursorPositionAmplitudeRatio + deltaY * mMaxSliderValue / 100), 0.0f, 2.0f);
    setCursorAtLevelInAmplitudeRatio(ratio);
    emit volumeDidChange();
    event->accept();
}

void VolumeControlView::drawVuMeter(QPainter& painter, double originX, float levelInDB) const {
    const Layout& l = mLayout;
    const QRectF meter = toWidget(originX, l.vuMeterOriginY, l.vuMeterWidth, l.vuMeterHeight);
    // Angle -90: the first stop at the top.
    QLinearGradient gradient(meter.topLeft(), meter.bottomLeft());
    gradient.setColorAt(0.0, QColor::fromRgbF(0.97, 0.09, 0.10));
    gradient.setColorAt(0.08, QColor::fromRgbF(0.98, 0.47, 0.16));
    gradient.setColorAt(0.15, QColor::fromRgbF(0.99, 0.85, 0.22));
    gradient.setColorAt(0.25, QColor::fromRgbF(0.58, 0.81, 0.25));
    gradient.setColorAt(1.0, QColor::fromRgbF(0.16, 0.76, 0.29));
    painter.fillRect(meter, gradient);
    painter.setPen(QPen(Qt::gray, 0.5));
    painter.drawRect(meter);

    const double y = yForDecibels(levelInDB);
    if (y < l.vuMeterMaxOriginY)
        painter.fillRect(toWidget(originX, y, l.vuMeterWidth, l.vuMeterMaxOriginY - y), QColor(0, 0, 0, 128));

    QColor markColor(Qt::white);
    markColor.setAlphaF(0.6f);
    painter.setPen(QPen(markColor, 0.5));
    for (double mark : {0.0, -6.0, -12.0, -18.0}) {
        const double markY = height() - yForDecibels(mark);
        painter.drawLine(QPointF(originX, markY), QPointF(originX + l.vuMeterWidth, markY));
    }
}

void VolumeControlView::drawGuideLine(QPainter& painter) const {
    const Layout& l = mLayout;
    const QRectF track = toWidget(static_cast<double>(l.guideLineOriginX), l.vuMeterOriginY, l.guideLineWidth,
                                  l.vuMeterHeight);
    QLinearGradient gradient(track.topLeft(), track.topRight());
    gradient.setColorAt(0.0, calibratedGrey(0.3));
    gradient.setColorAt(1.0, calibratedGrey(0.8));
    painter.fillRect(track, gradient);
    painter.setPen(QPen(darkGrey(), 0.5));
    painter.drawRect(track);
}

void VolumeControlView::drawCursor(QPainter& painter) const {
    const QRectF bottomUp = cursorRect();
    const QRectF cursor = toWidget(bottomUp.x(), bottomUp.y(), bottomUp.width(), bottomUp.height());
    const bool style0 = mInterfaceStyle == 0;

    QLinearGradient gradient(cursor.topLeft(), cursor.bottomLeft());
    const double edge = style0 ? 0.9 : 0.25, middle = style0 ? 0.7 : 0.4;
    gradient.setColorAt(0.04, calibratedGrey(edge));
    gradient.setColorAt(0.52, calibratedGrey(middle));
    gradient.setColorAt(1.0, calibratedGrey(edge));
    QPainterPath path;
    if (style0)
        path.addRoundedRect(cursor, 2.0, 2.0);
    else
        path.addRect(cursor);
    painter.fillPath(path, gradient);
    painter.setPen(QPen(style0 ? QColor(Qt::black) : darkGrey(), 0.5));
    painter.drawPath(path);

    const double markY = cursor.center().y();
    painter.setPen(QPen(style0 ? Qt::black : Qt::white, 1.0));
    painter.drawLine(QPointF(cursor.x() + 0.2 * cursor.width(), markY),
                     QPointF(cursor.x() + 0.8 * cursor.width(), markY));

    QRectF label;
    if (!style0) {
        label = toWidget(mLayout.cursorOriginX - 28, bottomUp.y() + mLayout.cursorHeight * 0.25 - 1, 24, 14);
    } else if (!mHideDBInfo) {
        double labelY = bottomUp.y() + mLayout.cursorHeight + 1;
        if (mMousePosition.y() + mLayout.cursorHeight / 2 + 14 > height())
            labelY = bottomUp.y() - 14;
        label = toWidget(mLayout.cursorOriginX + mLayout.cursorWidth / 2 - 12, labelY, 24, 14);
    } else {
        return;
    }
    painter.fillRect(label, QColor(0, 0, 0, 128));
    painter.setPen(QPen(Qt::black, 0.5));
    painter.drawRect(label);
    QFont font(QStringLiteral("Helvetica"));
    font.setPixelSize(9);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(label, Qt::AlignCenter, QString::asprintf("%0.1f", mCursorPositionInDB));
}

void VolumeControlView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    drawVuMeter(painter, mLayout.leftVuMeterOriginX, mLeftVuMeterValueInDB);
    drawVuMeter(painter, mLayout.rightVuMeterOriginX, mRightVuMeterValueInDB);
    if (mInterfaceStyle == 1) {
        drawGuideLine(painter);
        drawCursor(painter);
    }
    painter.restore();
    if (mInterfaceStyle == 0) {
        painter.setRenderHint(QPainter::Antialiasing, true);
        drawCursor(painter);
    }
}
