#include "WidgetEvents.h"

#include "ui/StatusIndicatorView.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace widgetevents;

TEST(StatusIndicatorViewTest, GeometryAndPulseCycle) {
    const QRectF bounds(0, 0, 60, 60);
    EXPECT_DOUBLE_EQ(StatusIndicatorView::lineWidthForBounds(bounds), 4);
    const QRectF lamp = StatusIndicatorView::lampRect(bounds);
    EXPECT_NEAR(lamp.width(), 0.22 * 56, 1e-9);
    EXPECT_NEAR(lamp.height(), 0.22 * 56, 1e-9);
    EXPECT_NEAR(lamp.center().x(), 30, 1e-9);
    EXPECT_NEAR(lamp.center().y(), 30, 1e-9);

    struct Case {
        double progress, scale, opacity;
    };
    for (const Case& c : {Case{0, 1, 1}, Case{0.5, 3, 0.5}, Case{1, 5, 0}}) {
        const auto state = StatusIndicatorView::pulseStateAtProgress(c.progress);
        EXPECT_DOUBLE_EQ(state.scale, c.scale) << c.progress;
        EXPECT_DOUBLE_EQ(state.opacity, c.opacity) << c.progress;
    }
}

TEST(StatusIndicatorViewTest, StatusPulseAndKeyWindow) {
    QWidget window;
    window.resize(100, 100);
    auto* view = new StatusIndicatorView(&window);
    view->setGeometry(0, 0, 60, 60);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    EXPECT_EQ(view->status(), StatusIndicatorView::Idle);
    EXPECT_EQ(view->colorForStatus(view->status()), QColor::fromRgbF(1.0 / 3, 1.0 / 3, 1.0 / 3));
    EXPECT_FALSE(view->isPulsing());
    EXPECT_DOUBLE_EQ(view->currentPulseState().opacity, 0);
    EXPECT_DOUBLE_EQ(view->viewOpacity(), 1.0);

    view->setStatus(StatusIndicatorView::Red);
    view->startPulse();
    EXPECT_TRUE(view->isPulsing());
    EXPECT_EQ(view->pulseColor(), QColor(Qt::red));
    const QImage grab = view->grab().toImage();
    ASSERT_TRUE(saveGrab(grab, "status-indicator-red.png"));
    EXPECT_EQ(QColor(grab.pixel(30, 30)).red(), 255);
    EXPECT_EQ(QColor(grab.pixel(30, 30)).green(), 0);

    // A new status during a pulse changes the lamp, not the ring.
    view->setStatus(StatusIndicatorView::Green);
    EXPECT_EQ(view->pulseColor(), QColor(Qt::red));
    view->stopPulse();
    EXPECT_FALSE(view->isPulsing());
    EXPECT_DOUBLE_EQ(view->currentPulseState().opacity, 0);

    // Another window becomes key: the indicator dims, and a pulse started now is faint too.
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    EXPECT_DOUBLE_EQ(view->viewOpacity(), 0.3);
    view->setStatus(StatusIndicatorView::Red);
    view->startPulse();
    EXPECT_NEAR(view->pulseColor().alphaF(), 0.3, 0.01);

    view->setStatus(QStringLiteral("Blue"));
    EXPECT_FALSE(view->colorForStatus(view->status()).isValid())
        << "any string is accepted, without a colour";
    view->grab();
}
