#include "support/assistant/ContactSupportWindowController.h"

#include "support/assistant/MainView.h"

#include "platform/ContentScrollArea.h"
#include "platform/ScreenPlacement.h"
#include "platform/StandardUserDefaults.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>

ContactSupportWindowController::ContactSupportWindowController(SupportAssistantContext context,
                                                               QObject* parent)
    : platform::WindowController(parent), mContext(std::move(context)) {}

ContactSupportWindowController::~ContactSupportWindowController() = default;

QString ContactSupportWindowController::frameDefaultsKey() {
    return QStringLiteral("NSWindow Frame ") + FrameAutosaveName;
}

QWidget* ContactSupportWindowController::makeWindow() {
    // Its pages scroll on a screen with less room than they take (one and a half times the scale on a
    // 768-line screen).
    auto* window = new platform::ContentScrollArea;
    window->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                           Qt::WindowMinimizeButtonHint | Qt::WindowStaysOnTopHint);
    window->setWindowTitle(QStringLiteral("Contact Quintar Support"));
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    mMainView = new MainView(mContext);
    window->setWidget(mMainView);
    window->setFixedSize(MainView::Width, MainView::Height);
    // Saved as the platform writes frames: "x y width height".
    const QStringList saved = platform::StandardUserDefaults::standardUserDefaults()
                                  .stringForKey(frameDefaultsKey())
                                  .split(QLatin1Char(' '), Qt::SkipEmptyParts);
    bool xRead = false, yRead = false;
    const int x = saved.value(0).toInt(&xRead), y = saved.value(1).toInt(&yRead);
    // A frame saved on a screen that has gone since, or moved off it, comes back onto a screen.
    if (xRead && yRead) {
        const QRect frame(QPoint(x, y), window->size());
        window->move(platform::ScreenPlacement::keptInside(
                         frame, platform::ScreenPlacement::availableArea(frame, window))
                         .topLeft());
    }
    window->installEventFilter(this);
    // Floating over the application's own windows only while it is the active one.
    QPointer<QWidget> weak(window);
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
            [this, weak](Qt::ApplicationState state) {
                const int level = state == Qt::ApplicationActive ? FloatingWindowLevel : NormalWindowLevel;
                QTimer::singleShot(0, this, [this, weak, level] {
                    if (weak)
                        setWindowLevel(level);
                });
            });
    return window;
}

void ContactSupportWindowController::setWindowLevel(int level) {
    if (level == mLevel)
        return;
    mLevel = level;
    QWidget* shown = window();
    const bool visible = shown->isVisible();
    shown->setWindowFlag(Qt::WindowStaysOnTopHint, level == FloatingWindowLevel);
    // Changing a window's flags hides it.
    if (visible)
        shown->show();
}

void ContactSupportWindowController::saveFrame() const {
    if (!isWindowLoaded())
        return;
    auto* self = const_cast<ContactSupportWindowController*>(this);
    const QRect frame = self->window()->frameGeometry();
    platform::StandardUserDefaults::standardUserDefaults().setString(
        QStringLiteral("%1 %2 %3 %4").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height()),
        frameDefaultsKey());
}

bool ContactSupportWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (isWindowLoaded() && watched == window() && event->type() == QEvent::Hide)
        saveFrame();
    return platform::WindowController::eventFilter(watched, event);
}
