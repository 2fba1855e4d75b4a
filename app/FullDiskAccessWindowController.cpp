/*
 * Builds and runs a modal dialog with a draggable application icon above an explanatory message.
 * makeWindow() lays out the widgets with the raw message template, and windowDidLoad() then puts
 * in the application name and the icon, so it needs the widgets to exist. runModal() shows the
 * window and keeps handling events until it is no longer visible.
 */
#include "FullDiskAccessWindowController.h"

#include "app/ApplicationBundle.h"
#include "app/DraggableApplicationImageView.h"

#include <QEventLoop>
#include <QIcon>
#include <QLabel>
#include <QVBoxLayout>

FullDiskAccessWindowController::FullDiskAccessWindowController(QString applicationName, QObject* parent)
    : platform::WindowController(parent), mApplicationName(std::move(applicationName)) {}

QString FullDiskAccessWindowController::withApplicationName(QString text, const QString& applicationName) {
    return text.replace(QStringLiteral("$APP_NAME"), applicationName);
}

QWidget* FullDiskAccessWindowController::makeWindow() {
    auto* window = new QWidget(nullptr, Qt::Dialog);
    window->setWindowTitle(tr("Folder Access"));
    auto* layout = new QVBoxLayout(window);
    auto* icon = new DraggableApplicationImageView(window);
    // windowDidLoad() finds the icon label by this object name; the two strings must stay equal.
    icon->setObjectName(QStringLiteral("applicationIconImageView"));
    icon->setAlignment(Qt::AlignCenter);
    connect(icon, &DraggableApplicationImageView::draggingEnded, this,
            &FullDiskAccessWindowController::iconDragEnded);
    mMessageTextField = new QLabel(MessageTemplate, window);
    mMessageTextField->setWordWrap(true);
    layout->addWidget(icon);
    layout->addWidget(mMessageTextField);
    window->resize(460, 260);
    return window;
}

void FullDiskAccessWindowController::windowDidLoad() {
    // The label still holds the template here, so its own text is the input of the replacement.
    mMessageTextField->setText(withApplicationName(mMessageTextField->text(), mApplicationName));
    const QIcon icon = ApplicationBundle::applicationIcon();
    if (auto* view = window()->findChild<QLabel*>(QStringLiteral("applicationIconImageView"));
        view && !icon.isNull())
        view->setPixmap(icon.pixmap(96, 96));
}

QString FullDiskAccessWindowController::messageText() const {
    return mMessageTextField ? mMessageTextField->text() : QString();
}

int FullDiskAccessWindowController::runModal() {
    QWidget* modal = window();
    modal->setWindowModality(Qt::ApplicationModal);
    QEventLoop loop;
    connect(this, &QObject::destroyed, &loop, &QEventLoop::quit);
    // The loop below still asks this widget for its visibility after the user closes it, so
    // closing must only hide it.
    modal->setAttribute(Qt::WA_DeleteOnClose, false);
    showWindow(this);
    // Sleeps until events arrive, then checks the visibility again, so the call ends soon after
    // the close.
    while (modal->isVisible())
        loop.processEvents(QEventLoop::WaitForMoreEvents);
    return 1;
}
