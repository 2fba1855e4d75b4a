#include "WaveformView.h"

#include "ui/NamedColors.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

namespace {

QPolygonF polygon(const QVector<QPointF>& points) {
    return QPolygonF(points);
}

} // namespace

WaveformView::WaveformView(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    mLiveResizeTimer = new QTimer(this);
    mLiveResizeTimer->setSingleShot(true);
    mLiveResizeTimer->setInterval(kLiveResizeSettleMilliseconds);
    connect(mLiveResizeTimer, &QTimer::timeout, this, [this] { viewDidEndLiveResize(); });
    updateColors();
}

WaveformView::~WaveformView() = default;

bool WaveformView::needToDraw() const {
    // In an expanded row: the view's own scroller is lower than a closed row, so the row is found among
    // the containers around it. A hidden container (a closed row's waveform part) ends the search.
    for (const QWidget* container = parentWidget(); container && !container->isHidden();
         container = container->parentWidget()) {
        if (container->height() > kExpandedRowHeight)
            return true;
        if (container->isWindow())
            break;
    }
    return false;
}

QString WaveformView::effectiveAppearanceName() const {
    return NamedColors::currentAppearanceName();
}

QPointF WaveformView::toViewPoint(const QPointF& widgetPoint) const {
    return QPointF(widgetPoint.x(), height() - widgetPoint.y());
}

void WaveformView::paintEvent(QPaintEvent* event) {
    // The model's rectangles have y upwards.
    const QRect dirty = event->rect();
    const QRectF viewDirty(dirty.x(), height() - dirty.y() - dirty.height(), dirty.width(), dirty.height());
    const Drawing picture = drawing(viewDirty);
    if (picture.isEmpty())
        return;
    QPainter painter(this);
    painter.translate(0, height());
    painter.scale(1, -1);
    const auto colourWithAlpha = [this](Colour which, double alpha) {
        QColor c = colour(which);
        c.setAlphaF(static_cast<float>(alpha));
        return c;
    };
    for (const Shape& shape : picture.shapes) {
        painter.save();
        QPainterPath clip;
        clip.addPolygon(polygon(shape.outline));
        clip.closeSubpath();
        painter.setClipPath(clip);
        for (const Fill& fill : shape.fills)
            painter.fillRect(QRectF(fill.x0, shape.fillBottom, fill.x1 - fill.x0, shape.fillHeight),
                             colourWithAlpha(fill.colour, fill.alpha));
        painter.restore();
    }
    painter.setRenderHint(QPainter::Antialiasing, true);
    for (const Line& line : picture.lines) {
        painter.setPen(QPen(colourWithAlpha(line.colour, line.alpha), line.width));
        painter.drawLine(line.from, line.to);
    }
    if (picture.zoomRect) {
        painter.setPen(QPen(markerColor(), 2.0));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(*picture.zoomRect, 2.0, 2.0);
    }
}

void WaveformView::mouseMoveEvent(QMouseEvent* event) {
    const QPointF point = toViewPoint(event->position());
    if (event->buttons() & Qt::LeftButton)
        mouseDragged(point);
    else
        mouseMoved(point);
}

void WaveformView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    mouseDown(toViewPoint(event->position()), 1, event->modifiers() & Qt::AltModifier);
}

void WaveformView::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second press of a double click: it starts nothing, and its release still stops the pre-listen.
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseDoubleClickEvent(event);
    mouseDown(toViewPoint(event->position()), 2, event->modifiers() & Qt::AltModifier);
}

void WaveformView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    mouseUp(toViewPoint(event->position()));
}

void WaveformView::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    mouseEntered();
}

void WaveformView::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    mouseExited();
}

void WaveformView::wheelEvent(QWheelEvent* event) {
    if (event->angleDelta().x() != 0 || event->pixelDelta().x() != 0)
        return QWidget::wheelEvent(event); // the scroll area around the detail view scrolls it
    // Vertical scrolling belongs to the list around the row: pass it over the view's own scroll area.
    QWidget* target = parentWidget();
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* area = qobject_cast<QAbstractScrollArea*>(w);
            area && area->viewport()->isAncestorOf(this)) {
            target = area->parentWidget();
            break;
        }
    // A wheel event that is sent (not spontaneous) is not passed up by Qt itself: pass it up by hand.
    for (QWidget* w = target; w; w = w->parentWidget()) {
        QWheelEvent forwarded(w->mapFromGlobal(event->globalPosition()), event->globalPosition(),
                              event->pixelDelta(), event->angleDelta(), event->buttons(), event->modifiers(),
                              event->phase(), event->inverted(), event->source());
        QCoreApplication::sendEvent(w, &forwarded);
        if (forwarded.isAccepted() || w->isWindow()) {
            event->setAccepted(forwarded.isAccepted());
            return;
        }
    }
    event->ignore();
}

void WaveformView::keyPressEvent(QKeyEvent* event) {
    if (!keyDown(event))
        QWidget::keyPressEvent(event);
}

void WaveformView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    mLiveResizeTimer->start();
}
