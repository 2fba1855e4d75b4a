/*
 * Drives the output monitoring window through its host callbacks and checks that an output's
 * volume, its strip's fader and the strip's level field agree. The fixture's Recorder supplies the
 * list of outputs the controller asks for and notes the stops, MIDI feedback and learn requests
 * that come back. Tests then move a level by fader, typed text, slider or MIDI and read the same
 * output object to see the effect. Ducking runs over time, so those tests keep the event loop
 * turning until the strip reports that it is done.
 */
#include "app/OutputMonitoringWindowController.h"
#include "audio/AUOutputController.h"
#include "audio/OutputMonitoringView.h"
#include "core/UserDefaults.h"
#include "ui/VolumeControlView.h"
#include "ui/VolumeSlider.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// The unique ID is the part that matters to the tests: it follows the colon in MIDI items such as
// "3001:B" and is what the stop callback receives.
std::shared_ptr<AUOutputController> outputNamed(const QString& name, const QString& uniqueID) {
    auto output = std::make_shared<AUOutputController>();
    output->setName(name);
    output->setUniqueID(uniqueID);
    return output;
}

// The callbacks capture this object by address, so a Recorder has to stay in place and outlive the
// controller that was given its host().
struct Recorder {
    OutputMonitoringWindowController::Host host() {
        OutputMonitoringWindowController::Host h;
        // Answers with the current list at each call, so a test changes the outputs by assigning
        // to the vector and then asking the controller to update.
        h.configuredOutputs = [this] { return outputs; };
        h.stopPlaybackForOutputWithUniqueID = [this](const QString& id) { stops << id; };
        h.sendActionWithMIDIBindingUniqueID = [this](const QString& item, const QString& target,
                                                     float value) {
            // Three fixed decimals make the text comparable: item "3004:A", an empty target and
            // 0.25 give "3004:A||0.250".
            feedback << QString("%1|%2|%3").arg(item, target).arg(value, 0, 'f', 3);
        };
        h.learnNewMIDIMapping = [this](QWidget* view, const QRect& rect, const QString& target,
                                       const QString& item, int type) {
            learned.push_back({view, rect, target, item, type});
        };
        return h;
    }
    struct Learn {
        QWidget* view;
        QRect rect;
        QString target, item;
        int type;
    };
    std::vector<std::shared_ptr<AUOutputController>> outputs;
    QStringList stops, feedback;
    std::vector<Learn> learned;
};

// Keeps timers and posted events running while it waits, in passes of at most 5 ms. The condition
// is asked once more after the loop, so one that comes true in the last pass still counts as met.
bool waitUntil(const std::function<bool()>& condition, int milliseconds = 3000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < milliseconds)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    return condition();
}

class OutputMonitoringTest : public ::testing::Test {
protected:
    void SetUp() override {
        recorder.outputs = {outputNamed("Main", "A"), outputNamed("Studio", "B"), outputNamed("Cue", "C")};
        controller = std::make_unique<OutputMonitoringWindowController>(recorder.host());
        controller->window();
    }
    // The reference is good only until the strips are rebuilt; a test that changes the outputs has
    // to call this again.
    OutputMonitoringView& strip(int i) { return *controller->outputViewControllers().at(i); }
    // Typed into the strip's level field over what it shows, then Return.
    static void typeLevel(OutputMonitoringView& strip, const QString& text) {
        strip.volumeField()->selectAll();
        QTest::keyClicks(strip.volumeField(), text);
        QTest::keyClick(strip.volumeField(), Qt::Key_Return);
    }

    // Declared before the controller, so it is destroyed after it and the host's captured pointer
    // stays valid for the controller's whole life.
    Recorder recorder;
    std::unique_ptr<OutputMonitoringWindowController> controller;
};

} // namespace

TEST_F(OutputMonitoringTest, OneStripPerOutputSideBySideRebuiltWhenTheOutputsChange) {
    // The two widths checked in this test fit 10 + n * (96 + 10): three strips give 328 and one
    // gives 116, with a margin of 10 on both sides.
    EXPECT_EQ(controller->window()->size(), QSize(328, 342));
    ASSERT_EQ(controller->outputViewControllers().size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(strip(i).pos(), QPoint(10 + i * (OutputMonitoringView::kStripWidth + 10), 10));
        EXPECT_EQ(strip(i).configuredOutput(), recorder.outputs[i]);
        EXPECT_EQ(strip(i).delegate(), controller.get());
    }
    EXPECT_EQ(strip(1).outputNameField()->text(), "Studio");
    EXPECT_EQ(strip(0).pos().x() + OutputMonitoringView::kStripWidth + 10, strip(1).pos().x());

    // A QPointer turns null when its object is destroyed. No events are processed before it is
    // checked, so the old strip has to be gone when updateContent returns, not some time later.
    QPointer<OutputMonitoringView> old = &strip(0);
    recorder.outputs = {recorder.outputs[2]};
    // Set before the strips are rebuilt, so the new strip can show it only by reading the output:
    // 20 * log10(0.5) is -6.0206 dB.
    recorder.outputs[0]->setOutputVolume(0.5f);
    // As the preferences window asks after the outputs changed.
    ASSERT_TRUE(QMetaObject::invokeMethod(controller.get(), "updateContent"));
    EXPECT_TRUE(old.isNull());
    ASSERT_EQ(controller->outputViewControllers().size(), 1u);
    EXPECT_EQ(controller->window()->size(), QSize(116, 342));
    EXPECT_NEAR(strip(0).volumeControlView()->cursorPositionInDB(), -6.0206, 1e-3);
    EXPECT_EQ(strip(0).volumeField()->text(), "0.50");
}

TEST_F(OutputMonitoringTest, MIDIItemsReachTheirOutputsStripOnly) {
    // As the MIDI layer delivers them: by the method's signature.
    const auto deliver = [this](quint64 value, const QString& item) {
        MIDIEvent event;
        event.messageType = MIDIEvent::ControlChange;
        event.parameter1 = 7;
        event.parameter2 = value;
        return QMetaObject::invokeMethod(controller.get(), "receiveMIDIEvent", Q_ARG(MIDIEvent, event),
                                         Q_ARG(QString, item));
    };
    // Qt looks methods up by their normalized signature, without spaces, const or references, and
    // answers -1 when none matches.
    ASSERT_GE(controller->metaObject()->indexOfMethod("receiveMIDIEvent(MIDIEvent,QString)"), 0);
    ASSERT_TRUE(deliver(127, "3001:B"));
    EXPECT_EQ(recorder.stops, QStringList({"B"}));
    deliver(127, "3002:nobody"); // no such output: ignored
    deliver(127, "3009:A");      // no such item
    deliver(127, "garbage");

    // Volume: the second data byte over 127 times the fader's maximum; the cursor stops at +6 dB.
    deliver(127 | 128, "3004:C");
    EXPECT_FLOAT_EQ(recorder.outputs[2]->outputVolume(), 2.0f);
    EXPECT_NEAR(strip(2).volumeControlView()->cursorPositionInDB(), 6.0, 1e-6);
    EXPECT_FLOAT_EQ(recorder.outputs[0]->outputVolume(), 1.0f);
    deliver(0, "3004:C");
    EXPECT_FLOAT_EQ(recorder.outputs[2]->outputVolume(), 0.0f);
    EXPECT_EQ(strip(2).volumeField()->text(), "-inf");
    EXPECT_TRUE(recorder.feedback.isEmpty()); // MIDI moves send no feedback back

    QRect position;
    QWidget* view = nullptr;
    ASSERT_TRUE(QMetaObject::invokeMethod(controller.get(), "positionOfItemWithUniqueID",
                                          Q_RETURN_ARG(QRect, position), Q_ARG(QString, "3003:B")));
    ASSERT_TRUE(QMetaObject::invokeMethod(controller.get(), "viewOfItemWithUniqueID",
                                          Q_RETURN_ARG(QWidget*, view), Q_ARG(QString, "3003:B")));
    // The rectangle and the view belong together: the button's geometry is given within the strip,
    // so it points at the button only when read relative to the view returned for the same item.
    EXPECT_EQ(position, strip(1).duckButton()->geometry());
    EXPECT_EQ(view, &strip(1));
    EXPECT_EQ(controller->positionOfItemWithUniqueID("3003:nobody"), QRect());
    EXPECT_EQ(controller->viewOfItemWithUniqueID("3003:nobody"), nullptr);
}

TEST_F(OutputMonitoringTest, FaderAndFieldSetTheMasterLevelAndTheFaderSendsFeedback) {
    OutputMonitoringView& main = strip(0);
    // Placing the cursor is only half of a drag; volumeDidChange carries the level on to the
    // output, the field and the feedback.
    main.volumeControlView()->setCursorAtLevelInDB(-6.0206f);
    main.volumeDidChange(); // what a drag of the fader ends in
    EXPECT_NEAR(recorder.outputs[0]->outputVolume(), 0.5, 1e-4);
    EXPECT_EQ(main.volumeField()->text(), "0.50");
    // Feedback is the amplitude over the fader's maximum, the reverse of what an incoming value
    // goes through: 0.5 / 2.0 = 0.250.
    EXPECT_EQ(recorder.feedback, QStringList({"3004:A||0.250"}));

    typeLevel(main, "1.50");
    EXPECT_NEAR(recorder.outputs[0]->outputVolume(), 1.5, 1e-4);
    EXPECT_NEAR(main.volumeControlView()->cursorPositionInDB(), 3.5218, 1e-3);
    // What is no level of the fader leaves it as it is; its top as the field shows it is one.
    for (const char* refused : {"loud", "99999", "nan", "1e400", "-0.5"}) {
        typeLevel(main, refused);
        EXPECT_NEAR(recorder.outputs[0]->outputVolume(), 1.5, 1e-4) << refused;
        EXPECT_EQ(main.volumeField()->text(), "1.50") << refused;
    }
    // 2.00 is 6.0206 dB, a little over the fader's top, but it is what the field shows there, so
    // it is accepted and the cursor rests at 6 dB.
    typeLevel(main, "2.00");
    EXPECT_NEAR(main.volumeControlView()->cursorPositionInDB(), 6.0, 0.01);
    typeLevel(main, "1.50");
    // The field shows silence as "-inf", so that text is taken as level 0, unlike the other texts
    // that are no finite number. The level goes back to 1.50 first so that there is something to
    // fall from.
    typeLevel(main, "-inf");
    EXPECT_EQ(recorder.outputs[0]->outputVolume(), 0.0f);

    main.stop();
    EXPECT_EQ(recorder.stops, QStringList({"A"}));
}

// A level being typed stays as typed while MIDI moves the fader or ducks the output, and is the master
// level once its edit ends.
TEST_F(OutputMonitoringTest, ALevelBeingTypedStaysWhileMIDIMovesTheLevel) {
    // The defaults object is shared by the whole process, so each test that ducks sets the level
    // and the duration itself instead of relying on what an earlier one left.
    UserDefaults::sharedUserDefaults().setDouble(0.5, "duckingLevel");
    UserDefaults::sharedUserDefaults().setDouble(1.0, "duckInDuration");
    OutputMonitoringView& main = strip(0);
    const struct {
        const char* happens;
        std::function<void()> run;
    } events[] = {{"a MIDI fader move", [&] { main.volumeMIDIEvent(32); }},
                  {"a duck by MIDI", [&] { main.duckMIDIEvent(127); }}};
    for (const auto& event : events) {
        SCOPED_TRACE(event.happens);
        main.volumeField()->selectAll();
        QTest::keyClicks(main.volumeField(), "0.25");
        // Both events move the level away from 1.0 while "0.25" is still unfinished: a MIDI value
        // of 32 gives 32 / 127 * 2 = 0.504, and the duck halves 1.0 to 0.5.
        event.run();
        ASSERT_TRUE(waitUntil([&] { return !main.isDucking(); }));
        EXPECT_NE(recorder.outputs[0]->outputVolume(), 1.0f) << "the level moved";
        EXPECT_EQ(main.volumeField()->text(), "0.25");
        QTest::keyClick(main.volumeField(), Qt::Key_Return);
        EXPECT_NEAR(recorder.outputs[0]->outputVolume(), 0.25, 1e-4);
        EXPECT_EQ(main.volumeField()->text(), "0.25");
        // Back to 1.00, because the check that the level moved compares with 1.0 and would mean
        // nothing from another start.
        typeLevel(main, "1.00");
        if (main.duckButton()->isChecked())
            main.duckButton()->setChecked(false);
    }
}

// The dark volume slider beside the meters is a second hold on the master level: it follows the fader,
// the field and MIDI, and dragging or scrolling it moves the fader and the output with it.
TEST_F(OutputMonitoringTest, TheDarkVolumeSliderMovesWithTheMasterLevel) {
    OutputMonitoringView& main = strip(0);
    VolumeSlider* slider = main.volumeSlider();
    ASSERT_NE(slider, nullptr);
    EXPECT_TRUE(slider->cell().blackInterface());
    controller->showWindow();
    // The press further down is aimed by the slider's size, so the layout has to have given it a
    // real height first.
    ASSERT_TRUE(waitUntil([&] { return slider->isVisible() && slider->height() > 50; }));

    typeLevel(main, "0.50");
    EXPECT_NEAR(slider->floatValue(), -6.02, 0.01);
    main.volumeMIDIEvent(0);
    EXPECT_EQ(slider->doubleValue(), 0.0);

    // A press at the top of the track: +6 dB, the top of the fader too.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(slider->width() / 2.0, 0), QPointF(), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(slider, &press);
    EXPECT_NEAR(main.volumeControlView()->cursorPositionInDB(), 6.0, 0.01);
    // Through the slider the output gets the cursor's own level, 10^(6 / 20) = 1.9953, where a
    // full MIDI value gives 2.0. The field shows two decimals and so reads "2.00" for both.
    EXPECT_NEAR(recorder.outputs[0]->outputVolume(), 1.9953, 1e-3);
    EXPECT_EQ(main.volumeField()->text(), "2.00");

    // Qt counts 120 units for one notch of a wheel, so this is ten notches down in a single event.
    // The test asks only for a lower level and for fader, output and slider to agree on it.
    QWheelEvent down(QPointF(5, 5), slider->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120 * 10),
                     Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(slider, &down);
    EXPECT_LT(main.volumeControlView()->cursorPositionInDB(), 6.0f);
    EXPECT_NEAR(recorder.outputs[0]->outputVolume(), main.volumeControlView()->cursorPositionAmplitudeRatio(),
                1e-5);
    EXPECT_NEAR(slider->floatValue(), main.volumeControlView()->cursorPositionInDB(), 0.01);
}

TEST_F(OutputMonitoringTest, LearningNamesTheItemAndPointsAtItsButton) {
    strip(1).assignMIDIEventToDuck();
    strip(1).assignMIDIEventToVolume();
    // The checks below index into the list, so a missing request has to end the test here.
    ASSERT_EQ(recorder.learned.size(), 2u);
    EXPECT_EQ(recorder.learned[0].item, "3003:B");
    EXPECT_EQ(recorder.learned[0].view, &strip(1));
    EXPECT_EQ(recorder.learned[0].rect, strip(1).duckButton()->geometry());
    EXPECT_TRUE(recorder.learned[0].target.isEmpty());
    EXPECT_EQ(recorder.learned[0].type, 1);
    EXPECT_EQ(recorder.learned[1].item, "3004:B");
    EXPECT_EQ(recorder.learned[1].rect, strip(1).positionOfItemWithUniqueID("3004:B"));
}

TEST_F(OutputMonitoringTest, DuckLowersByTheDuckingLevelAndPressingAgainRaisesIt) {
    UserDefaults& defaults = UserDefaults::sharedUserDefaults();
    defaults.setDouble(0.5, "duckingLevel");
    defaults.setDouble(2.0, "duckInDuration"); // 0.2 s
    OutputMonitoringView& studio = strip(1);
    std::vector<float> seen;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout,
                     [&] { seen.push_back(recorder.outputs[1]->outputVolume()); });
    // Fires only while events are processed, so the samples are taken inside waitUntil, in the
    // order in which the level moved.
    sampler.start(5);

    // setChecked emits toggled but not clicked, so the action of the click is called by hand after
    // it.
    studio.duckButton()->setChecked(true);
    studio.duck();
    EXPECT_TRUE(studio.isDucking());
    EXPECT_FALSE(studio.duckButton()->isEnabled());
    studio.duckMIDIEvent(127); // dropped while the duck runs
    EXPECT_TRUE(studio.duckButton()->isChecked());
    ASSERT_TRUE(waitUntil([&] { return !studio.isDucking(); }));
    EXPECT_NEAR(recorder.outputs[1]->outputVolume(), 0.5, 1e-6);
    EXPECT_NEAR(studio.volumeControlView()->cursorPositionInDB(), -6.0206, 1e-3);
    // It went down step by step, never below the target.
    ASSERT_GE(seen.size(), 5u);
    // Sorted when read backwards means that no sample is higher than the one before it. The
    // reverse iterators let equal neighbours pass.
    EXPECT_TRUE(std::is_sorted(seen.rbegin(), seen.rend()));
    // A sample strictly between start and target shows a ramp; a jump from 1.0 to 0.5 would leave
    // none.
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](float v) { return v > 0.55f && v < 0.95f; }));
    EXPECT_FLOAT_EQ(recorder.outputs[0]->outputVolume(), 1.0f); // the other strips are untouched

    studio.duckMIDIEvent(127); // toggles the button off: back up by as much
    EXPECT_FALSE(studio.duckButton()->isChecked());
    ASSERT_TRUE(waitUntil([&] { return !studio.isDucking(); }));
    EXPECT_NEAR(recorder.outputs[1]->outputVolume(), 1.0, 1e-5);
    EXPECT_NEAR(studio.volumeControlView()->cursorPositionInDB(), 0.0, 1e-3);
}

// Ten duck round trips with the mouse and by MIDI, the level field holding the focus as when the window
// opened: the master level comes back to the very level the fader was dragged to, each time.
TEST_F(OutputMonitoringTest, DuckRoundTripsComeBackToTheVeryLevel) {
    UserDefaults::sharedUserDefaults().setDouble(0.5, "duckingLevel");
    UserDefaults::sharedUserDefaults().setDouble(1.0, "duckInDuration"); // 0.1 s
    QWidget* window = controller->window();
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    OutputMonitoringView& studio = strip(1);
    const std::shared_ptr<AUOutputController>& output = recorder.outputs[1];
    studio.volumeField()->setFocus();
    VolumeControlView* fader = studio.volumeControlView();
    QTest::mouseClick(fader, Qt::LeftButton, {}, QPoint(fader->width() / 2, fader->height() / 3));
    const float dragged = output->outputVolume();
    // Makes sure that the click really moved the fader away from full level; otherwise the round
    // trips would prove less than they seem to.
    ASSERT_LT(dragged, 0.95f);
    // Every other trip by a MIDI controller's duck item.
    const auto duck = [&](bool byMIDI) {
        if (byMIDI)
            studio.receiveMIDIEvent(127, "3003:B");
        else
            QTest::mouseClick(studio.duckButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return !studio.isDucking(); }));
    };
    for (int trip = 0; trip < 10; ++trip) {
        duck(trip % 2);
        EXPECT_NEAR(output->outputVolume(), dragged / 2, 1e-6) << "trip " << trip;
        duck(trip % 2);
        // Compared exactly on purpose: a rounding error of one trip would pass a tolerance, and
        // ten of them could add up to an audible drift.
        EXPECT_EQ(output->outputVolume(), dragged) << "trip " << trip;
        EXPECT_FLOAT_EQ(fader->cursorPositionAmplitudeRatio(), dragged) << "trip " << trip;
    }
}
