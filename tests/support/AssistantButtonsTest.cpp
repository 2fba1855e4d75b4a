/*
 * Clicks and hovers over the two assistant buttons and checks what a user would notice: the
 * clipboard text, the icon name, the copied mark and the scale. Timed changes are awaited with
 * runUntil, which takes a condition and a limit in milliseconds, so a condition that is always
 * false serves as a plain wait.
 */
#include "RunUntil.h"

#include "support/assistant/CopyButton.h"
#include "support/assistant/CustomButton.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QSignalSpy>

#include <gtest/gtest.h>

TEST(AssistantButtons, CopyPutsTheTextOnTheClipboardAndEachClickResetsOnItsOwn) {
    QApplication::clipboard()->setText("before");
    CopyButton button("https://downloads.example/file/quintar-logs/a.zip");
    EXPECT_EQ(button.imageName(), "doc.on.clipboard.fill");
    QElapsedTimer clock;
    clock.start();
    button.click();
    EXPECT_EQ(QApplication::clipboard()->text(), "https://downloads.example/file/quintar-logs/a.zip");
    EXPECT_TRUE(button.copied());
    EXPECT_EQ(button.imageName(), "checkmark.circle.fill");
    // If the second click restarted the wait, the mark would last some 300 ms longer; the clock,
    // started just before the first click, shows the difference.
    runUntil([] { return false; }, 300);
    button.click();
    ASSERT_TRUE(runUntil([&] { return !button.copied(); }, 2000));
    // The first click's reset ends the mark, not the second's.
    EXPECT_LT(clock.elapsed(), 850);

    // An empty text still counts as copied: it replaces the address left on the clipboard and sets
    // the mark.
    CopyButton empty("");
    empty.click();
    EXPECT_EQ(QApplication::clipboard()->text(), "");
    EXPECT_TRUE(empty.copied());
}

TEST(AssistantButtons, CustomButtonGrowsWhileHoveredAndRunsItsAction) {
    CustomButton button("book.circle", 24, "Check Help Center", {418, 75, true});
    EXPECT_EQ(button.size(), QSize(418, 75));
    QSignalSpy clicks(&button, &CustomButton::clicked);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&button, &enter);
    EXPECT_TRUE(button.isHovered());
    // Compared exactly, so the wait ends only at the final scale and not at a step on the way.
    ASSERT_TRUE(runUntil([&] { return button.scale() == 1.02; }, 1000));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&button, &leave);
    EXPECT_FALSE(button.isHovered());
    ASSERT_TRUE(runUntil([&] { return button.scale() == 1.0; }, 1000));
    button.click();
    EXPECT_EQ(clicks.count(), 1);
}
