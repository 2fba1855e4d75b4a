#include "ui/KeyboardAwareWindow.h"

#include <QKeyEvent>
#include <QMetaMethod>

void KeyboardAwareWindow::keyPressEvent(QKeyEvent* event) {
    if (mDelegate) {
        const QMetaObject* meta = mDelegate->metaObject();
        const int index = meta->indexOfMethod("keyDown(QKeyEvent*)");
        if (index >= 0) {
            meta->method(index).invoke(mDelegate, Qt::DirectConnection, Q_ARG(QKeyEvent*, event));
            return;
        }
    }
    QWidget::keyPressEvent(event);
}
