/*
 * Checks two views that move their text by a property animation: a marquee that scrolls sideways
 * when the text is too wide, and a prompter that rolls new text up from below. Most checks read
 * the animation's settings instead of waiting for it; the prompter's last step does wait for the
 * event loop.
 */
#include "ui/HorizontalTextScrollView.h"
#include "ui/PromptTextScrollView.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QPropertyAnimation>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

TEST(ScrollingTextViewsTest, MarqueeCentresShortTextsAndScrollsLongOnes) {
    HorizontalTextScrollView marquee;
    marquee.resize(120, 20);
    marquee.show();
    marquee.setStringValue("Hi");
    EXPECT_FALSE(marquee.isScrolling()) << "no timer for a text that fits";
    EXPECT_EQ(marquee.textField()->text(), "Hi");
    EXPECT_EQ(marquee.textField()->alignment(), Qt::AlignCenter);
    EXPECT_EQ(marquee.textField()->geometry(), marquee.rect());

    const QString title = "A title far too long for a hundred and twenty points";
    marquee.setStringValue(title);
    ASSERT_TRUE(marquee.isScrolling());
    // The text is doubled so that a second copy follows the first; a pass moves the field by about
    // half its width.
    EXPECT_EQ(marquee.textField()->text(), title + "  -  " + title);
    const QFontMetricsF metrics(marquee.textFont());
    const int fieldWidth = marquee.textField()->width();
    EXPECT_NEAR(fieldWidth, metrics.horizontalAdvance(title + "  -  " + title) + 20, 1);
    EXPECT_DOUBLE_EQ(marquee.passDuration(), fieldWidth / 70.0);
    // The speed is 70 points per second, and the timer adds a second of rest to each pass. A field
    // 700 wide moves for 10000 ms, repeats after 11000 ms and ends at x = 5 - 350 = -345.
    EXPECT_EQ(marquee.timer()->interval(), static_cast<int>((fieldWidth / 70.0 + 1) * 1000));
    EXPECT_EQ(marquee.animation()->duration(), static_cast<int>(fieldWidth / 70.0 * 1000));
    EXPECT_EQ(marquee.animation()->endValue().toPoint().x(), qRound(5 - fieldWidth / 2.0));
    EXPECT_EQ(marquee.animation()->state(), QAbstractAnimation::Running);

    // A new text stops the previous timer first; a short one then stays put.
    marquee.setStringValue("Short");
    EXPECT_FALSE(marquee.isScrolling());
    EXPECT_NE(marquee.animation()->state(), QAbstractAnimation::Running);

    // Resizing re-lays the text: narrowed, the same text now scrolls.
    marquee.resize(10, 20);
    EXPECT_TRUE(marquee.isScrolling());
    EXPECT_EQ(marquee.textField()->text(), "Short  -  Short");
    marquee.resize(400, 20);
    EXPECT_FALSE(marquee.isScrolling());
}

TEST(ScrollingTextViewsTest, PrompterRollsTheNewTextUpFromBelow) {
    PromptTextScrollView prompter;
    prompter.resize(200, 24);
    prompter.setStringValue("First");
    EXPECT_EQ(prompter.bottomTextField()->text(), "First");
    EXPECT_EQ(prompter.animation()->startValue().toPoint(), QPoint(0, 0)) << "the previous text in view";
    // One roll is exactly the view's height, here 24.
    EXPECT_EQ(prompter.animation()->endValue().toPoint(), QPoint(0, -24)) << "the new one slides up";
    EXPECT_EQ(prompter.animation()->duration(), 1000);

    // A second text within 1.2 s rolls from the text before the first.
    prompter.setStringValue("Second");
    // "First" has not moved to the top field yet, so the top still holds the empty text from
    // before it.
    EXPECT_TRUE(prompter.topTextField()->text().isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(prompter.topTextField()->text(), QString("Second"), 3000);
    // The top field takes the new text while the document is still rolled up by one height.
    EXPECT_EQ(prompter.documentView()->pos(), QPoint(0, -24));
}
