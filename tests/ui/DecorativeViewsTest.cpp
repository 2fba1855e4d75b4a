/*
 * Checks small widgets: who receives a key or a click, what colours the backgrounds paint, and the
 * geometry of ranges and gradients. Two recording helpers stand in for the receivers, one as a key
 * delegate and one as the owner of a context menu. Events are sent synchronously, so results can
 * be read right after, except for window activation, which has to be waited for. The moc include
 * at the end is needed because a Q_OBJECT class is defined in this source file.
 */
#include "WidgetEvents.h"

#include "ui/ClickByPassTextField.h"
#include "ui/ClickableImageView.h"
#include "ui/ColorCustomView.h"
#include "ui/ControlClickButton.h"
#include "ui/CountersBackgroundView.h"
#include "ui/GradientAdditions.h"
#include "ui/GradientView.h"
#include "ui/GreyView.h"
#include "ui/InOutPointViewer.h"
#include "ui/KeyboardAwareWindow.h"

#include <QKeyEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace widgetevents;

namespace {

// Records what a key delegate is told. keyDown is Q_INVOKABLE, so it can be found through the
// meta-object without a common base class; a plain QObject has no such method and counts as a
// delegate that does not answer.
class KeyController : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE void keyDown(QKeyEvent* event) {
        keys << event->key();
        repeats << event->isAutoRepeat();
    }
    QList<int> keys;
    QList<bool> repeats;
};

// Counts the context menu events that end up here, whichever child they were first sent to.
class ContextMenuCatcher : public QWidget {
public:
    int menus = 0;

protected:
    void contextMenuEvent(QContextMenuEvent*) override { ++menus; }
};

} // namespace

TEST(DecorativeViewsTest, KeysReachTheDelegateThatAnswersThem) {
    KeyboardAwareWindow window;
    KeyController controller;
    window.setDelegate(&controller);
    QTest::keyClick(&window, Qt::Key_Space);
    EXPECT_EQ(controller.keys, QList<int>{Qt::Key_Space});

    // A delegate without keyDown: the normal handling (the event goes on to the parent, here ignored).
    QObject plain;
    // The window now holds a pointer to a delegate that lacks keyDown; the first controller must
    // not hear of the next key.
    window.setDelegate(&plain);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
    QApplication::sendEvent(&window, &press);
    EXPECT_FALSE(press.isAccepted());
    EXPECT_EQ(controller.keys.size(), 1);
}

// A repeat whose press came apart from its release (the two carry the same time) is still a repeat; a new
// press after a release is not. The delegate sees the keys of the window's controls before they do.
TEST(DecorativeViewsTest, KeyRepeatsReachTheDelegateAsRepeats) {
    KeyboardAwareWindow window;
    auto* button = new QPushButton("Space takes me", &window);
    KeyController controller;
    window.setDelegate(&controller);
    window.setDelegateSeesKeysFirst(true);
    QSignalSpy clicked(button, &QPushButton::clicked);
    struct Step {
        QEvent::Type type;
        quint64 time;
    };
    // None of these events carries the auto-repeat flag, so the times are the sole clue. The press
    // at 600 matches the release at 600 and is a repeat; the press at 900 comes 200 after the
    // release at 700 and is a new one.
    for (const Step& step :
         {Step{QEvent::KeyPress, 100}, Step{QEvent::KeyRelease, 600}, Step{QEvent::KeyPress, 600},
          Step{QEvent::KeyRelease, 700}, Step{QEvent::KeyPress, 900}}) {
        QKeyEvent event(step.type, Qt::Key_Space, Qt::NoModifier, " ");
        event.setTimestamp(step.time);
        // Sent to the button, not to the window: the delegate sees it because it was given the
        // first look at keys.
        QApplication::sendEvent(button, &event);
    }
    EXPECT_EQ(controller.repeats, (QList<bool>{false, true, false}));
    EXPECT_EQ(clicked.count(), 0) << "the delegate took Space before the button";
}

TEST(DecorativeViewsTest, BackgroundsFillWithTheirGreys) {
    ColorCustomView custom;
    custom.resize(10, 10);
    EXPECT_EQ(custom.grab().toImage().pixelColor(5, 5), QColor(216, 216, 216));

    QWidget window;
    window.resize(40, 40);
    auto* grey = new GreyView(&window);
    grey->resize(20, 20);
    window.show();
    window.activateWindow();
    // The grey depends on whether the window is active, and activation arrives through the event
    // loop. Without the wait the grab could still show the inactive colour.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_EQ(grey->grab().toImage().pixelColor(5, 5), QColor(208, 208, 208));
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    EXPECT_EQ(grey->grab().toImage().pixelColor(5, 5), QColor(220, 220, 220));

    GradientView gradient;
    gradient.resize(10, 100);
    // The last row must match the bottom colour exactly, while the first row may be off by one.
    const QImage image = gradient.grab().toImage();
    EXPECT_EQ(image.pixelColor(5, 99).red(), 177) << "bottom";
    EXPECT_NEAR(image.pixelColor(5, 0).red(), 217, 1) << "top";

    CountersBackgroundView counters;
    counters.resize(200, 60);
    // The rectangle starts half a point in and is 2 points smaller each way: 200 x 60 gives 198 x
    // 58, ending at 198.5 and 58.5.
    EXPECT_EQ(CountersBackgroundView::backgroundRect(QRectF(0, 0, 200, 60)), QRectF(0.5, 0.5, 198, 58));
    ASSERT_TRUE(saveGrab(counters.grab().toImage(), "counters-background.png"));
}

TEST(DecorativeViewsTest, ClicksRefusedOrHandedOn) {
    ControlClickButton button;
    QSignalSpy clicks(&button, &QPushButton::clicked);
    QSignalSpy controlClicks(&button, &ControlClickButton::controlMouseDown);
    button.resize(80, 24);
    button.show();
    // With Control held the press is reported through controlMouseDown instead of clicked; the
    // plain click further down shows that the button itself still works.
    QTest::mouseClick(&button, Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(clicks.count(), 0) << "a Control-click does not fire the action";
    EXPECT_EQ(controlClicks.count(), 1);
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 1);

    ClickByPassTextField field;
    field.setText("-3.0 dB");
    field.show();
    // A double click would normally select a word in a line edit; here it must leave neither a
    // selection nor the focus.
    QTest::mouseDClick(&field, Qt::LeftButton);
    EXPECT_FALSE(field.hasSelectedText());
    EXPECT_FALSE(field.hasFocus());

    // The image sits three levels below the row, and the row is the menu's owner. An event sent to
    // the image must therefore get past both widgets in between.
    ContextMenuCatcher row;
    auto* cell = new QWidget(&row);
    auto* stack = new QWidget(cell);
    auto* image = new ClickableImageView(stack);
    EXPECT_EQ(image->menuOwner(), &row);
    QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(1, 1), image->mapToGlobal(QPoint(1, 1)));
    QApplication::sendEvent(image, &menu);
    EXPECT_EQ(row.menus, 1);
}

TEST(DecorativeViewsTest, InOutRangeAndGradientAlpha) {
    InOutPointViewer viewer;
    // A duration of 100 over 200 points makes 2 points per unit, so 25 lands at x = 50 and 75 at x
    // = 150. A point that is not set leaves its side of the range at the edge of the bounds.
    viewer.setDuration(100);
    const QRectF bounds(0, 0, 200, 10);
    EXPECT_EQ(viewer.rangeRect(bounds), bounds) << "neither point set";
    viewer.setInPointValue(25);
    EXPECT_EQ(viewer.rangeRect(bounds), QRectF(50, 0, 150, 10));
    viewer.setOutPointValue(75);
    EXPECT_EQ(viewer.rangeRect(bounds), QRectF(50, 0, 100, 10));
    viewer.setInPointValue(0);
    EXPECT_EQ(viewer.rangeRect(bounds), QRectF(0, 0, 150, 10));

    QLinearGradient gradient(0, 0, 0, 10);
    gradient.setColorAt(0.2, QColor(255, 0, 0));
    gradient.setColorAt(0.9, QColor(0, 0, 255));
    // The alpha is replaced in each stop while stop positions, colours and the end point are kept.
    const QLinearGradient faint = GradientAdditions::gradientWithAlphaComponent(gradient, 0.5);
    ASSERT_EQ(faint.stops().size(), 2);
    EXPECT_DOUBLE_EQ(faint.stops()[0].first, 0.2);
    EXPECT_DOUBLE_EQ(faint.stops()[1].first, 0.9);
    EXPECT_NEAR(faint.stops()[0].second.alphaF(), 0.5, 0.01);
    EXPECT_EQ(faint.stops()[1].second.blue(), 255);
    EXPECT_EQ(faint.finalStop(), gradient.finalStop());
}

#include "DecorativeViewsTest.moc"
