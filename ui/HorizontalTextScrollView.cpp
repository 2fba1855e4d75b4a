/*
 * Shows one line of text and moves it as a marquee when it is too wide. setStringValue and a
 * change of width both lead to layOut, which measures the text and either centres it or writes it
 * twice and starts the animation and the timer. The timer then calls startAnimation for the
 * further passes. The setters for font, colour and separator just store their value, so call them
 * before setStringValue.
 */
#include "ui/HorizontalTextScrollView.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QPropertyAnimation>
#include <QResizeEvent>
#include <QTimer>

#include <cmath>

HorizontalTextScrollView::HorizontalTextScrollView(QWidget* parent)
    : QWidget(parent), mTextField(new QLabel(this)), mTimer(new QTimer(this)),
      mAnimation(new QPropertyAnimation(mTextField, "pos", this)) {
    mTextField->setGeometry(rect());
    mTextField->setTextInteractionFlags(Qt::NoTextInteraction);
    mFont = mTextField->font();
    mTempSize = size();
    connect(mTimer, &QTimer::timeout, this, &HorizontalTextScrollView::startAnimation);
}

HorizontalTextScrollView::~HorizontalTextScrollView() {
    mTimer->stop();
}

bool HorizontalTextScrollView::isScrolling() const {
    return mTimer->isActive();
}

double HorizontalTextScrollView::passDuration() const {
    return mTextField->width() / 70.0;
}

void HorizontalTextScrollView::setStringValue(const QString& string) {
    layOut(string, false);
}

void HorizontalTextScrollView::layOut(const QString& string, bool scrollsWhenEqual) {
    mOriginalStringValue = string;
    // The three-argument arg() substitutes in one pass, so a text that itself contains %1 or %2
    // stays as it is.
    const QString doubled = QStringLiteral("%1  %2  %3").arg(string, mSeparator, string);
    mTextField->setFont(mFont);
    QPalette palette = mTextField->palette();
    palette.setColor(QPalette::WindowText, mColor);
    mTextField->setPalette(palette);
    const QFontMetricsF metrics(mFont);
    const double textWidth = metrics.horizontalAdvance(string);
    // Both stop before the field gets its new geometry, or a running pass would go on moving it; a
    // text that now fits leaves them stopped.
    mTimer->stop();
    mAnimation->stop();
    const bool scrolls = scrollsWhenEqual ? textWidth >= width() : textWidth > width();
    if (scrolls) {
        mTextField->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        mTextField->setGeometry(0, 0, static_cast<int>(std::ceil(metrics.horizontalAdvance(doubled) + 20)),
                                height());
        mTextField->setText(doubled);
        startAnimation();
        // The timer first fires after a full interval, hence the direct start above. A field 700
        // wide takes 10 s a pass and the timer 11 s, so the text rests for a second between
        // passes.
        mTimer->start(static_cast<int>((passDuration() + 1) * 1000));
    } else {
        mTextField->setAlignment(Qt::AlignCenter);
        mTextField->setGeometry(rect());
        mTextField->setText(string);
    }
}

void HorizontalTextScrollView::startAnimation() {
    // The field holds the text twice: when the second copy reaches where the first began, the pass restarts.
    mAnimation->stop();
    mTextField->move(0, 0);
    mAnimation->setStartValue(QPoint(0, 0));
    // A field 700 wide ends its pass at x = -345.
    mAnimation->setEndValue(QPoint(static_cast<int>(std::lround(5 - mTextField->width() / 2.0)), 0));
    mAnimation->setDuration(static_cast<int>(passDuration() * 1000));
    mAnimation->start();
}

void HorizontalTextScrollView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // mTempSize holds the size at the last width change, so a change of height alone does not
    // restart a running pass.
    if (event->size().width() == mTempSize.width()) {
        // Only the width decides the layout; the field keeps the view's height.
        mTextField->resize(mTextField->width(), height());
        return;
    }
    layOut(mOriginalStringValue, true);
    mTempSize = event->size();
}
