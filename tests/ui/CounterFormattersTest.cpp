/*
 * Checks how seconds turn into counter text, which part of that text is dimmed, which colour it
 * takes, and how the big counter fields use it all. The formatters are called directly and driven
 * through tables of values. Two pieces of process-wide state are touched: the application palette,
 * which is put back within its test, and the shared user defaults, which are installed before a
 * field is asked for its menu.
 */
#include "TestHome.h"

#include "core/UserDefaults.h"
#include "ui/CountdownFormatter.h"
#include "ui/ElapsedBigTextField.h"
#include "ui/ElapsedFormatter.h"
#include "ui/IntroFormatter.h"
#include "ui/NamedColors.h"
#include "ui/RemainingBigTextField.h"

#include <QApplication>
#include <QMenu>
#include <QPalette>

#include <gtest/gtest.h>

TEST(CounterFormattersTest, TextOfEachCounter) {
    CountdownFormatter countdown;
    ElapsedFormatter elapsed;
    IntroFormatter intro;
    struct Case {
        const CounterFormatter* formatter;
        double seconds;
        const char* text;
    };
    // The countdown rounds up (59.2 gives a full minute) while the elapsed counter cuts off (59.99
    // stays 59). 356400 s is exactly 99 hours, the last value shown; half a second more gives
    // dashes. The intro text has no hours: 3725.5 s is 1 h 2 min 5.5 s and reads "02:05.5", with
    // tenths cut, not rounded, as 5.97 shows.
    const Case cases[] = {
        {&countdown, 59.2, "00:01:00"},       {&countdown, 0.4, "00:00:01"},
        {&countdown, 0, "00:00:00"},          {&countdown, 356400, "99:00:00"},
        {&countdown, 356400.5, "--:--:--.-"}, {&countdown, -3.5, "00:00:00"},
        {&elapsed, 3661.9, "01:01:01"},       {&elapsed, 356400.5, "--:--:--.-"},
        {&elapsed, 59.99, "00:00:59"},        {&intro, 5.97, "00:05.9"},
        {&intro, 3725.5, "02:05.5"},          {&intro, 2.3, "00:02.3"},
        {&intro, 356400.5, "--:--:--.-"},     {&intro, 0, "00:00.0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.formatter->stringForObjectValue(c.seconds), QLatin1String(c.text)) << c.seconds;
    QVariant parsed;
    // Formatting is one-way: text is not turned back into a value, and the false result says so.
    EXPECT_FALSE(countdown.getObjectValue(&parsed, "00:00:10"));
}

TEST(CounterFormattersTest, DimmedLeadingZeros) {
    struct Case {
        const char* text;
        int dimmed;
    };
    // The dimmed part ends before the first digit that counts: "00:0" in "00:05.9" is 4
    // characters. An all-zero time still keeps its last ":00" undimmed, and zeros without a colon
    // are not dimmed.
    for (const Case& c : {Case{"00:05.9", 4}, Case{"00:00:00", 5}, Case{"01:01:01", 1}, Case{"12:00:00", 0},
                          Case{"000", 0}, Case{"--:--:--.-", 0}, Case{"0.5", 0}})
        EXPECT_EQ(CounterFormatter::dimmedPrefixLength(c.text), c.dimmed) << c.text;

    CountdownFormatter countdown;
    // 5.0 reads "00:00:05"; the dimming stops after "00:00", so the zero next to the 5 keeps the
    // full colour.
    const CounterText text = countdown.attributedStringForObjectValue(5.0);
    EXPECT_EQ(text.dimmedLength, 5);
    EXPECT_NEAR(text.dimmedColor().alphaF(), 0.1, 0.01);
    EXPECT_TRUE(text.html().contains("00:00")) << text.html().toStdString();
}

TEST(CounterFormattersTest, ColourByTimeLeftAndEnabledState) {
    CountdownFormatter countdown;
    struct Case {
        double seconds;
        QColor expected;
    };
    // Each limit belongs to the calmer colour: 10.0 is already orange and 30.0 already gray. Zero
    // and negative times are gray, not red.
    for (const Case& c : {Case{9.9, countdown.redColor()}, Case{10.0, countdown.orangeColor()},
                          Case{29.9, countdown.orangeColor()}, Case{30.0, countdown.grayColor()},
                          Case{0, countdown.grayColor()}, Case{-1, countdown.grayColor()}})
        EXPECT_EQ(countdown.attributedStringForObjectValue(c.seconds).color, c.expected) << c.seconds;
    IntroFormatter intro;
    EXPECT_EQ(intro.attributedStringForObjectValue(3.0).color, intro.redColor());

    countdown.setIsEnabled(false);
    EXPECT_EQ(countdown.attributedStringForObjectValue(5.0).color, countdown.disabledRedColor());
    EXPECT_NE(countdown.disabledRedColor(), countdown.redColor());
    ElapsedFormatter elapsed;
    elapsed.setIsEnabled(false);
    EXPECT_EQ(elapsed.attributedStringForObjectValue(5.0).color, elapsed.disabledGrayColor());

    // A switch to the dark appearance reloads the colours at the next formatting.
    countdown.setIsEnabled(true);
    // Read before the palette changes, since the same getter follows the appearance loaded last.
    const QColor lightRed = countdown.redColor();
    const QPalette original = QApplication::palette();
    QPalette dark = original;
    dark.setColor(QPalette::Window, QColor(20, 20, 20));
    QApplication::setPalette(dark);
    const QColor darkRed = countdown.attributedStringForObjectValue(5.0).color;
    QApplication::setPalette(original);
    // Still dark although the palette is restored by now: the name changes with a formatting, not
    // with the palette itself.
    EXPECT_EQ(countdown.currentAppearanceName(), NamedColors::DarkAppearanceName);
    EXPECT_EQ(darkRed, NamedColors::color("CountdownFormatter_red", NamedColors::DarkAppearanceName));
    EXPECT_NE(darkRed, lightRed);
}

TEST(CounterFormattersTest, BigCountersShowTheirValueAndTickTheirMenu) {
    TestHome home;
    UserDefaults::installShared();
    RemainingBigTextField remaining;
    remaining.setFormatter(std::make_unique<CountdownFormatter>());
    remaining.setDoubleValue(12.2);
    EXPECT_TRUE(remaining.text().contains("13")) << remaining.text().toStdString();
    EXPECT_EQ(remaining.menuForEvent(), nullptr) << "no menu set";

    QMenu menu;
    menu.addAction("Playlist");
    menu.addAction("Clip");
    remaining.setContextualMenu(&menu);
    ASSERT_EQ(remaining.menuForEvent(), &menu);
    // The ticks are set inside menuForEvent, so it has to run before they are read.
    EXPECT_FALSE(menu.actions()[0]->isChecked());
    EXPECT_TRUE(menu.actions()[1]->isChecked()) << "showPlaylistRemaining is NO by default";

    UserDefaults::sharedUserDefaults().setBool(true, "showPlaylistElasped");
    ElapsedBigTextField elapsed;
    elapsed.setContextualMenu(&menu);
    // The menu is shared with the other field and still carries its ticks; this call replaces them
    // from the elapsed counter's own setting.
    elapsed.menuForEvent();
    EXPECT_TRUE(menu.actions()[0]->isChecked());
    EXPECT_FALSE(menu.actions()[1]->isChecked());
}
