#include "support/assistant/CustomButton.h"

#include "support/assistant/SymbolImage.h"

#include <QEnterEvent>
#include <QPainter>
#include <QPainterPath>

CustomButton::CustomButton(QString imageName, qreal imageSize, const QString& text, Frame frame,
                           QWidget* parent)
    : QAbstractButton(parent), mImageName(std::move(imageName)), mImageSize(imageSize), mFrame(frame) {
    setText(text);
    setIcon(SymbolImage::icon(mImageName));
    setFixedSize(sizeHint());
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    mHoverAnimation.setDuration(200);
    mHoverAnimation.setEasingCurve(QEasingCurve::InOutQuad);
    connect(&mHoverAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        mScale = value.toReal();
        update();
    });
}

QSize CustomButton::sizeHint() const {
    return QSize(qRound(mFrame.width), qRound(mFrame.height));
}

void CustomButton::setHovered(bool hovered) {
    if (hovered == mIsHovered)
        return;
    mIsHovered = hovered;
    mHoverAnimation.stop();
    mHoverAnimation.setStartValue(mScale);
    mHoverAnimation.setEndValue(hovered ? 1.02 : 1.0);
    mHoverAnimation.start();
    update();
}

void CustomButton::enterEvent(QEnterEvent* event) {
    setHovered(true);
    QAbstractButton::enterEvent(event);
}

void CustomButton::leaveEvent(QEvent* event) {
    setHovered(false);
    QAbstractButton::leaveEvent(event);
}

void CustomButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    painter.translate(centre);
    painter.scale(mScale, mScale);
    painter.translate(-centre);

    const QColor accent = palette().color(QPalette::Highlight);
    // Card inset so that the shadow (4 pt, 2 pt down) stays inside the button.
    const QRectF card = QRectF(rect()).adjusted(3, 1, -3, -5);
    QColor shadow = mIsHovered ? accent : QColor(Qt::black);
    shadow.setAlphaF(mIsHovered ? 0.3 : 0.1);
    for (int ring = 4; ring >= 1; --ring) {
        QColor layer = shadow;
        layer.setAlphaF(shadow.alphaF() / 4);
        QPainterPath path;
        path.addRoundedRect(card.translated(0, 2).adjusted(-ring, -ring, ring, ring), 8 + ring, 8 + ring);
        painter.fillPath(path, layer);
    }
    QPainterPath cardPath;
    cardPath.addRoundedRect(card, 8, 8);
    painter.fillPath(cardPath, palette().color(QPalette::Base));

    QFont titleFont = font();
    titleFont.setWeight(QFont::Medium);
    titleFont.setPointSizeF(std::max(titleFont.pointSizeF(), 11.0));
    const QFontMetricsF metrics(titleFont);
    const qreal iconSize = mImageSize;
    const qreal spacing = 8;
    const qreal padding = 16;
    const qreal contentWidth = iconSize + spacing + metrics.horizontalAdvance(text());
    const qreal left = mFrame.large ? card.left() + padding : card.center().x() - contentWidth / 2;
    const QRectF iconRect(left, card.center().y() - iconSize / 2, iconSize, iconSize);
    icon().paint(&painter, iconRect.toRect());
    painter.setFont(titleFont);
    painter.setPen(mIsHovered ? accent : palette().color(QPalette::WindowText));
    painter.drawText(QRectF(iconRect.right() + spacing, card.top(), card.right() - iconRect.right() - spacing,
                            card.height()),
                     Qt::AlignVCenter | Qt::AlignLeft, text());
}
