// The assistant's choice button: a symbol and a title on a card with a soft shadow that grows slightly and
// takes the accent colour while the pointer is over it. Main thread only.
#pragma once

#include <QAbstractButton>
#include <QVariantAnimation>

class CustomButton : public QAbstractButton {
    Q_OBJECT
public:
    struct Frame {
        qreal width = 0;
        qreal height = 0;
        bool large = false; // symbol and title at the leading edge
    };

    CustomButton(QString imageName, qreal imageSize, const QString& text, Frame frame,
                 QWidget* parent = nullptr);

    QString imageName() const { return mImageName; }
    Frame buttonFrame() const { return mFrame; }
    bool isHovered() const { return mIsHovered; }
    qreal scale() const { return mScale; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void setHovered(bool hovered);

    const QString mImageName;
    const qreal mImageSize;
    const Frame mFrame;
    bool mIsHovered = false;
    qreal mScale = 1.0;
    QVariantAnimation mHoverAnimation;
};
