// Synthetic input for widget tests: mouse, wheel and hover events sent straight to a widget.
#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QEnterEvent>
#include <QImage>
#include <QMouseEvent>
#include <QString>
#include <QWheelEvent>
#include <QWidget>

namespace widgetevents {

inline void mouse(QWidget* widget, QEvent::Type type, QPointF position,
                  Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    Qt::MouseButtons buttons = Qt::NoButton;
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick)
        buttons = button;
    else if (type == QEvent::MouseMove)
        buttons = button;
    const QPointF global = widget->mapToGlobal(position);
    QMouseEvent event(type, position, global, type == QEvent::MouseMove ? Qt::NoButton : button, buttons,
                      modifiers);
    QApplication::sendEvent(widget, &event);
}

// A move with no button held (hover).
inline void hover(QWidget* widget, QPointF position) {
    QMouseEvent event(QEvent::MouseMove, position, widget->mapToGlobal(position), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

inline void enter(QWidget* widget, QPointF position) {
    QEnterEvent event(position, position, widget->mapToGlobal(position));
    QApplication::sendEvent(widget, &event);
}

inline void leave(QWidget* widget) {
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(widget, &event);
}

// Notches of a mouse wheel: positive up.
inline void wheel(QWidget* widget, double notches) {
    const QPointF position(widget->width() / 2.0, widget->height() / 2.0);
    QWheelEvent event(position, widget->mapToGlobal(position), QPoint(),
                      QPoint(0, static_cast<int>(notches * 120)), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
}

// Saves a grab under the test binary's output folder, for a look at the drawing.
inline bool saveGrab(const QImage& image, const QString& name) {
    const QString folder = QCoreApplication::applicationDirPath() + "/output";
    QDir().mkpath(folder);
    return image.save(folder + "/" + name);
}

} // namespace widgetevents
