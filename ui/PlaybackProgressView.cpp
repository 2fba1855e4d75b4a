/*
 * Paints a bar filled in proportion to a position ratio and turns pointer events into signals.
 * Presses and drags pass through one gate, which asks for a new position when Ctrl is held or
 * accurate mode is on; plain hovering reports the time under the pointer. The event handlers store
 * mMousePosition, the time report converts it and paintEvent draws the accurate-mode marker from
 * it. The fill follows setDoubleValue alone, so a position request does not move it by itself.
 */
#include "ui/PlaybackProgressView.h"

#include "ui/NamedColors.h"

#include <QMetaMethod>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// With Ctrl held, a click or drag on the bar moves playback to the pointer, in accurate mode or not.
bool commandHeld(const QInputEvent* event) {
    return event->modifiers() & Qt::ControlModifier;
}

} // namespace

PlaybackProgressView::PlaybackProgressView(QWidget* parent) : QWidget(parent) {
    // Without tracking, Qt sends move events just while a button is down and no hover time would
    // be reported.
    setMouseTracking(true);
    // Promises Qt that paintEvent covers the whole widget, so the fills there must leave no gap.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // An x of -1 stands for no pointer over the bar; leaveEvent sets it again.
    mMousePosition = QPointF(-1, 0);
    updateColors();
}

void PlaybackProgressView::setColorScheme(int scheme) {
    mColorScheme = scheme;
    updateColors();
    update();
}

void PlaybackProgressView::updateColors() {
    const QString appearance = NamedColors::currentAppearanceName();
    // Kept so that paintEvent can tell when the appearance has changed since these colours were
    // fetched.
    mCurrentAppearanceName = appearance;
    const QString scheme = mColorScheme == RedColorScheme ? QStringLiteral("red") : QStringLiteral("blue");
    mBackgroundColor = NamedColors::color(QStringLiteral("PlaybackProgressView_background"), appearance);
    mBarColor =
        NamedColors::color(QStringLiteral("PlaybackProgressView_%1ColorScheme_bar").arg(scheme), appearance);
    mDeactivatedBarColor = NamedColors::color(
        QStringLiteral("PlaybackProgressView_%1ColorScheme_deactivatedBar").arg(scheme), appearance);
}

void PlaybackProgressView::setDoubleValue(double value) {
    value = std::min(value, 1.0);
    mCurrentValue = value;
    if (value != mPreviousValue) {
        update();
        mPreviousValue = value;
    }
}

// Rounds down to whole pixels: 0.5 of 301 is 150.5 and gives 150. A negative value gives a
// negative width, which paintEvent treats as empty.
float PlaybackProgressView::filledWidth(double value, double width) {
    return std::floor(static_cast<float>(value * width));
}

// With 100 s across 200 pixels, x 50 gives 25 s. x is not limited, so -1 gives -0.5 s.
double PlaybackProgressView::convertPointToTimeInSeconds(const QPointF& point) const {
    return width() > 0 ? mDurationInSeconds * point.x() / width() : 0.0;
}

float PlaybackProgressView::positionRatioForX(double x) const {
    if (width() <= 0)
        return 0.0f;
    return std::min(static_cast<float>(x / width()), 1.0f);
}

bool PlaybackProgressView::delegateAnswersSetMoviePosition() const {
    static const QMetaMethod signal = QMetaMethod::fromSignal(&PlaybackProgressView::setMoviePosition);
    return isSignalConnected(signal);
}

void PlaybackProgressView::updateScrubTimeInformations() {
    const double position = convertPointToTimeInSeconds(mMousePosition);
    emit updateScrubTimeInformationsWithPosition(position, mDurationInSeconds - position);
}

// Ctrl asks for a position and nothing more. Accurate mode also stores the pointer and reports the
// time, because mouseMoveEvent returns before its hover code during a drag.
void PlaybackProgressView::sendMoviePositionToDelegateWithEvent(QMouseEvent* event) {
    if (!delegateAnswersSetMoviePosition())
        return;
    const float position = positionRatioForX(event->position().x());
    if (commandHeld(event)) {
        emit setMoviePosition(position, this);
    } else if (mAccurateMode) {
        emit setMoviePosition(position, this);
        mMousePosition = event->position();
        updateScrubTimeInformations();
    }
}

void PlaybackProgressView::mouseDown(QMouseEvent* event, int clickCount) {
    if (event->button() != Qt::LeftButton)
        return;
    mClickCount = clickCount;
    emit mouseDownInProgressView(this);
    sendMoviePositionToDelegateWithEvent(event);
}

void PlaybackProgressView::mousePressEvent(QMouseEvent* event) {
    mouseDown(event, 1);
}

// Qt delivers a double click as press, release, double-click, release, so the first release has
// already emitted mouseUpInProgressView when this runs.
void PlaybackProgressView::mouseDoubleClickEvent(QMouseEvent* event) {
    mouseDown(event, 2);
}

void PlaybackProgressView::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton) {
        sendMoviePositionToDelegateWithEvent(event);
        return;
    }
    mMousePosition = event->position();
    updateScrubTimeInformations();
}

void PlaybackProgressView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    // The release that ends a double click sends no final position and no mouse-up signal.
    if (mClickCount == 2) {
        emit showScrubView(this);
    } else {
        sendMoviePositionToDelegateWithEvent(event);
        emit mouseUpInProgressView(this);
    }
    mClickCount = 0;
}

void PlaybackProgressView::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    if (!delegateAnswersSetMoviePosition())
        return;
    if (commandHeld(event))
        update();
    mMousePosition = event->position();
    updateScrubTimeInformations();
}

void PlaybackProgressView::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    // Puts the marker at x -2, outside the widget, and makes the report below carry a negative
    // position when the duration is positive.
    mMousePosition.setX(-1);
    update();
    updateScrubTimeInformations();
}

bool PlaybackProgressView::event(QEvent* event) {
    // The bar colour follows the window's key state.
    if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate)
        update();
    return QWidget::event(event);
}

void PlaybackProgressView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, false);
    const QRectF r = rect();
    if (NamedColors::currentAppearanceName() != mCurrentAppearanceName)
        updateColors();
    const float filled = filledWidth(mCurrentValue, r.width());
    if (filled > 0) {
        // The two rectangles meet at filled and together cover the widget, as the opaque attribute
        // requires.
        painter.fillRect(QRectF(r.x() + filled, r.y(), r.width() - filled, r.height()), mBackgroundColor);
        const bool key = window() && window()->isActiveWindow();
        painter.fillRect(QRectF(r.x(), r.y(), filled, r.height()), key ? mBarColor : mDeactivatedBarColor);
    } else {
        painter.fillRect(r, mBackgroundColor);
    }
    if (mAccurateMode) {
        painter.setPen(QPen(QColor(255, 128, 0), 1));
        const double x = mMousePosition.x() - 1;
        painter.drawLine(QPointF(x, r.bottom() + 1), QPointF(x, r.top()));
    }
    if (mBordered) {
        painter.setPen(QPen(Qt::lightGray, 1));
        painter.setBrush(Qt::NoBrush);
        // One less each way keeps the right and bottom lines inside: a bar 200 wide is outlined
        // from 0 to 199.
        painter.drawRect(QRectF(r.x(), r.y(), r.width() - 1, r.height() - 1));
    }
}
