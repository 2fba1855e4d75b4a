#include "WindowController.h"

#include "ScreenPlacement.h"

namespace platform {

WindowController::WindowController(QObject* parent) : QObject(parent) {}

WindowController::~WindowController() {
    releaseWindow();
}

void WindowController::releaseWindow() {
    QWidget* window = mWindow.data();
    if (!window)
        return;
    mWindow.clear();
    // The filters of this controller and of its helpers (its child objects).
    const QList<QObject*> filters = findChildren<QObject*>() << this;
    const QList<QObject*> objects = window->findChildren<QObject*>() << window;
    for (QObject* object : objects) {
        object->blockSignals(true);
        for (QObject* filter : filters)
            object->removeEventFilter(filter);
    }
    delete window;
}

QWidget* WindowController::window() {
    if (!mWindow) {
        mWindow = makeWindow();
        windowDidLoad();
    }
    return mWindow;
}

void WindowController::showWindow(QObject*) {
    QWidget* shown = window();
    if (!shown)
        return;
    if (!shown->isVisible())
        ScreenPlacement::fitOnScreen(shown);
    shown->show();
    shown->raise();
    shown->activateWindow();
}

void WindowController::close() {
    if (mWindow)
        mWindow->close();
}

QWidget* WindowController::makeWindow() {
    return new QWidget;
}

void WindowController::followDocumentTitle(QWidget* window, Document* document) {
    const auto showName = [window, document] {
        window->setWindowTitle(document->displayName() + QStringLiteral("[*]"));
    };
    showName();
    window->setWindowModified(document->isDocumentEdited());
    connect(document, &Document::editedChanged, window, &QWidget::setWindowModified);
    connect(document, &Document::fileURLChanged, window, showName);
}

} // namespace platform
