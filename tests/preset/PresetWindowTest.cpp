/*
 * Drives preset windows through clicks, keys, pasteboard data, MIDI items, Stream Deck keys and
 * menus, and checks what reaches the document, the controls and a fake output. The fixture builds
 * one document with four clips and one window controller, and connects them to the fakes through
 * static output providers and a shared services object. That state is global to the process, so
 * the providers are set before a controller loads its window and are reset when the test ends.
 * Rules for drawing, keys and points that need no window are checked by calling static functions.
 */
#include "FakeInspector.h"
#include "FakeOutput.h"
#include "TestHome.h"

#include "audio/AUOutputController.h"
#include "clips/ClipInfoDatabase.h"
#include "clips/SoundClip.h"
#include "clips/WaveformData.h"
#include "core/UserDefaults.h"
#include "platform/NotificationCenter.h"
#include "preset/PresetButtonCell.h"
#include "preset/PresetDocument.h"
#include "preset/PresetInspectorAdapter.h"
#include "preset/PresetMatrix.h"
#include "preset/PresetWindowController.h"
#include "preset/PresetWindowServices.h"
#include "ui/StatusIndicatorView.h"
#include "ui/TexturedTabBar.h"
#include "ui/TouchBarStrip.h"
#include "ui/VolumeControlView.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFontMetricsF>
#include <QMap>
#include <QMenu>
#include <QMimeData>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A test can pass another validation status to start from a missing clip. Both durations are 100
// seconds, which leaves room for the points the inspector test sets, the latest at 30 seconds.
std::shared_ptr<SoundClip> clipNamed(const QString& name, qint32 validation = SoundClip::Valid) {
    auto clip = std::make_shared<SoundClip>();
    clip->setMediaFilePath("/media/" + name + ".wav");
    clip->setTitle(name);
    clip->setArtist("Artist");
    clip->setAlbum("Album");
    clip->setYear(2024);
    clip->setValidationStatus(validation);
    clip->setMediaDurationInSeconds(100.0);
    clip->setDurationInSeconds(100.0);
    return clip;
}

// Member order matters here: members are built top down and destroyed bottom up, so the document
// goes before the fake outputs it was connected to.
class PresetWindowTest : public ::testing::Test {
protected:
    PresetWindowTest() {
        // The providers are static and must be set before the window loads, because the load
        // already chooses an output from the list. Both lambdas read the fixture's members when
        // they are called, so a test can extend the list later.
        PresetWindowController::setOutputListProvider([this] { return outputs; });
        PresetWindowController::setOutputLookup([this](const QString& id) -> PlaylistPlaybackOutput* {
            return id == "A" ? &outputA : id == "B" ? &outputB : nullptr;
        });
        // setClip takes the button first and the bank second: Intro, Bed and Gone are buttons 0 to
        // 2 of bank 0, and Stinger is button 0 of bank 4, the bank that F5 shows.
        document->setClip(clipNamed("Intro"), 0, 0);
        document->setClip(clipNamed("Bed"), 1, 0);
        document->setClip(clipNamed("Gone", SoundClip::Offline), 2, 0);
        document->setClip(clipNamed("Stinger"), 0, 4);
        // Clearing the change count after the clips are placed lets the tests read
        // isDocumentEdited as the result of their own steps.
        document->updateChangeCount(platform::Document::ChangeType::Cleared);
        // Ownership of the inspector passes to the caller as a unique_ptr. The fixture keeps a
        // plain pointer to look into it, which is valid only as long as the new owner keeps the
        // object.
        PresetWindowServices::shared().makeClipInspector = [this] {
            auto made = std::make_unique<FakeInspector>();
            inspector = made.get();
            return made;
        };
        controller = new PresetWindowController(document.get());
        document->addWindowController(controller);
        controller->loadWindow();
        // The fakes report back to this controller's player, so this has to wait until the
        // controller exists. A test that plays through another window must point the listener at
        // that window's player.
        outputA.listener = outputB.listener = &controller->player();
        controller->window()->show();
    }
    ~PresetWindowTest() override {
        // The provider lambdas capture the fixture, and its members are destroyed after this body.
        // Emptying the statics first keeps a later call from reaching a fixture that is gone.
        PresetWindowController::setOutputListProvider({});
        PresetWindowController::setOutputLookup({});
        PresetWindowServices::shared() = PresetWindowServices();
    }

    // Declared first so that it is in place before the next member installs the shared defaults,
    // and so that it outlives everything declared below it.
    TestHome home;
    UserDefaults& defaults = UserDefaults::installShared();
    // The lookup knows both outputs, but the list below offers only A until a test appends B.
    FakeOutput outputA{"A"}, outputB{"B"};
    QList<PresetWindowController::OutputChoice> outputs{{"A", "Desk", true}};
    std::unique_ptr<PresetDocument> document = std::make_unique<PresetDocument>();
    // Created with new and handed to the document through addWindowController; the fixture itself
    // never deletes it.
    PresetWindowController* controller = nullptr;
    FakeInspector* inspector = nullptr;
};

} // namespace

TEST(PresetDrawing, GradientAndCornerFollowTheStatuses) {
    using G = PresetButtonCell::Gradient;
    using C = PresetButtonCell::CornerColor;
    // Validation outranks playback: {2, 3} is a playing clip whose validation is not 2, so the
    // gradient is Invalid and the corner red. Validation 0 is the exception and draws as a
    // stopped, gray button. Pressing takes away the corner colour but keeps the gradient, and a
    // playback status outside the known ones, such as 7, falls back to Stop.
    const struct {
        qint32 playback, validation;
        bool pressed;
        G gradient;
        C corner;
    } cases[] = {
        {0, 0, false, G::Stop, C::Gray},    {2, 2, false, G::Play, C::Green},
        {1, 2, false, G::Pause, C::Orange}, {0, 2, false, G::Stop, C::Gray},
        {3, 2, false, G::Invalid, C::Gray}, {2, 3, false, G::Invalid, C::Red},
        {0, 1, false, G::Invalid, C::Red},  {2, 2, true, G::Play, C::Gray},
        {7, 2, false, G::Stop, C::Gray},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PresetButtonCell::gradientKind(c.playback, c.validation), c.gradient)
            << c.playback << "/" << c.validation;
        EXPECT_EQ(PresetButtonCell::cornerColor(c.playback, c.validation, c.pressed), c.corner)
            << c.playback << "/" << c.validation << " pressed " << c.pressed;
    }
    const QRectF frame(0, 0, 190, 70);
    // The first stop is half transparent by default and opaque once the third argument is set. The
    // half needs a tolerance because QColor keeps alpha as an integer; full opacity is exact.
    EXPECT_NEAR(PresetButtonCell::gradient(G::Play, false, false, frame).stops().first().second.alphaF(), 0.5,
                0.01);
    EXPECT_EQ(PresetButtonCell::gradient(G::Play, false, true, frame).stops().first().second.alphaF(), 1.0f);
    EXPECT_NE(PresetButtonCell::namedColor("PresetButtonCell_playGradientBegin", false),
              PresetButtonCell::namedColor("PresetButtonCell_playGradientBegin", true));
}

TEST(PresetDrawing, TrimStringAndAlbumYear) {
    QFont font;
    font.setPixelSize(12);
    // The checks below measure with the same metrics the function gets, so they do not depend on
    // the font the machine provides.
    const QFontMetricsF metrics(font);
    const QString longTitle = "A title far too long for a preset button of this width";
    EXPECT_EQ(PresetButtonCell::trimString("Short", 500, metrics), "Short");
    const QString trimmed = PresetButtonCell::trimString(longTitle, 100, metrics);
    EXPECT_TRUE(trimmed.endsWith("...")) << trimmed.toStdString();
    // The dots count towards the width: text and dots together must fit in 100, and without its
    // last three characters the result must be an unchanged start of the title.
    EXPECT_LE(metrics.horizontalAdvance(trimmed), 100);
    EXPECT_TRUE(longTitle.startsWith(trimmed.chopped(3)));
    // At width 3 no letter is left but the dots stay; at 0.5 even they are dropped. A null string
    // must come back null, not merely empty.
    EXPECT_EQ(PresetButtonCell::trimString(longTitle, 3, metrics), "...");
    EXPECT_EQ(PresetButtonCell::trimString(longTitle, 0.5, metrics), "");
    EXPECT_TRUE(PresetButtonCell::trimString(QString(), 100, metrics).isNull());

    EXPECT_EQ(PresetButtonCell::albumAndYear("Live", 1999), "Live, 1999");
    // Year 0 stands for no year, so both the number and the comma disappear.
    EXPECT_EQ(PresetButtonCell::albumAndYear("Live", 0), "Live");
    EXPECT_EQ(PresetButtonCell::albumAndYear("", 1999), "1999");
    EXPECT_EQ(PresetButtonCell::albumAndYear("", 0), "");
}

TEST(PresetDrawing, TabPiecesByPlaceAndWindowState) {
    // From the second row on there are five tabs with tab 2 selected: tab 1 takes the justLeft
    // pieces, tab 3 the justRight ones, and tabs 0 and 4 the end pieces marked unselected. The
    // last row is for a window that is not the main one, with names ending in _na and an offset of
    // -9 instead of -10. Names are compared letter by letter, so spellings such as RightPart and
    // partRight have to stay as they are.
    const struct {
        int i, s, n;
        bool main;
        const char *left, *right;
        int offset;
    } cases[] = {
        {0, 0, 1, true, "tabViewItem_left_leftPart_firstTab", "tabViewItem_right_rightPart_lastTab", -10},
        {0, 2, 5, true, "tabViewItem_left_leftPart_firstTab_unselected", "tabViewItem_left_rightPart", -10},
        {1, 2, 5, true, "tabViewItem_justLeft_leftPart", "tabViewItem_justLeft_rightPart", -10},
        {2, 2, 5, true, "tabViewItem_selected_leftPart", "tabViewItem_selected_RightPart", -10},
        {3, 2, 5, true, "tabViewItem_justRight_leftPart", "tabViewItem_justRight_partRight", -10},
        {4, 2, 5, false, "tabViewItem_right_leftPart_na", "tabViewItem_right_rightPart_lastTab_unselected_na",
         -9},
    };
    for (const auto& c : cases) {
        const auto pieces = TexturedTabBar::piecesForTab(c.i, c.s, c.n, c.main);
        EXPECT_EQ(pieces.left, c.left) << c.i;
        EXPECT_EQ(pieces.right, c.right) << c.i;
        EXPECT_EQ(pieces.leftOffset, c.offset) << c.i;
    }
    EXPECT_EQ(TexturedTabBar::piecesForTab(2, 2, 5, true).middle, "tabViewItem_selected_middlePart");
    EXPECT_EQ(TexturedTabBar::piecesForTab(1, 2, 5, false).middle, "tabViewItem_unselected_middlePart_na");

    TexturedTabBar bar;
    bar.addTab("1");
    // The mark is read back through the tooltip, so taking the warning away must leave no text
    // behind.
    bar.setWarningAssigned(0, true);
    EXPECT_EQ(bar.tabToolTip(0), TexturedTabBar::warningToolTip());
    bar.setWarningAssigned(0, false);
    EXPECT_TRUE(bar.tabToolTip(0).isEmpty());
}

TEST(PresetKeys, BanksButtonsAndModifiers) {
    using A = PresetWindowController::KeyAction;
    // F1 to F12 map to banks 0 to 11 and A to X to buttons 0 to 23, so Y is the first letter
    // without a button; it is swallowed, not passed on. With Shift, Control or Alt the keys tried
    // here are NotHandled, though they would act on their own. Both kinds that do nothing carry
    // the index -1.
    const struct {
        int key;
        Qt::KeyboardModifiers modifiers;
        const char* text;
        A::Kind kind;
        int index;
    } cases[] = {
        {Qt::Key_F1, {}, "", A::SelectBank, 0},
        {Qt::Key_F12, {}, "", A::SelectBank, 11},
        {Qt::Key_A, {}, "a", A::PressButton, 0},
        {Qt::Key_X, {}, "x", A::PressButton, 23},
        {Qt::Key_Y, {}, "y", A::Swallowed, -1},
        {Qt::Key_A, Qt::ShiftModifier, "A", A::NotHandled, -1},
        {Qt::Key_A, Qt::ControlModifier, "a", A::NotHandled, -1},
        {Qt::Key_F2, Qt::AltModifier, "", A::NotHandled, -1},
    };
    for (const auto& c : cases) {
        const A action = PresetWindowController::keyAction(c.key, c.modifiers, c.text);
        EXPECT_EQ(action.kind, c.kind) << c.text << " " << c.key;
        EXPECT_EQ(action.index, c.index) << c.text << " " << c.key;
    }
}

TEST_F(PresetWindowTest, ShowsTwelveBanksOfTwentyFourButtonsDrawnByStatus) {
    ASSERT_EQ(controller->tabBar()->count(), 12);
    PresetMatrix* matrix = controller->matrixAtIndex(0);
    ASSERT_TRUE(matrix);
    // Four columns of 190 with gaps of 10 give 790, and six rows of 70 with gaps of 7 give 455.
    // The last button sits in column 3 and row 5: 3 * 200 = 600 and 5 * 77 = 385.
    EXPECT_EQ(matrix->size(), QSize(790, 455));
    EXPECT_EQ(PresetMatrix::cellRect(23), QRect(600, 385, 190, 70));
    EXPECT_EQ(matrix->cellAtIndex(23).letter, "X");
    EXPECT_EQ(document->configuredOutputUniqueID(), "A");
    EXPECT_FALSE(document->isDocumentEdited()) << "choosing the output at load is no edit";

    // The load's file check and analysis found none of these files; the first two play as if they were
    // there. The analysis marks what it finds from its own threads, so it has ended before they are set.
    controller->soundClipInitializer()->waitForIdle();
    document->clipAt(0, 0)->setValidationStatus(SoundClip::Valid);
    document->clipAt(1, 0)->setValidationStatus(SoundClip::Valid);
    // Playback statuses are written straight to the clips, so the drawing is checked without an
    // output playing anything.
    document->clipAt(0, 0)->setPlaybackStatus(SoundClip::PlaybackPlaying);
    document->clipAt(1, 0)->setPlaybackStatus(SoundClip::PlaybackPaused);
    document->clipAt(2, 0)->setValidationStatus(SoundClip::Offline);
    const QImage grab = matrix->grab().toImage();
    const QString folder = QCoreApplication::applicationDirPath() + "/output";
    QDir().mkpath(folder);
    EXPECT_TRUE(grab.save(folder + "/preset-bank.png"));
    EXPECT_TRUE(controller->window()->grab().save(folder + "/preset-window.png"));
    // The body colour halfway down each button: playing, paused, missing and empty differ.
    QSet<QRgb> bodies;
    for (int button : {0, 1, 2, 3})
        bodies << grab.pixel(PresetMatrix::cellRect(button).topLeft() + QPoint(150, 62));
    // A set keeps equal colours once, so four entries mean that no two of these buttons share a
    // colour.
    EXPECT_EQ(bodies.size(), 4);
}

TEST_F(PresetWindowTest, ClickAndLetterFireTheClipAndFKeysSwitchBanks) {
    PresetMatrix* matrix = controller->matrixAtIndex(0);
    // Between two buttons nothing is pressed.
    QTest::mouseClick(matrix, Qt::LeftButton, {}, QPoint(195, 30));
    // Column 0 ends at x 190 and column 1 starts at 200, so x 195 falls into the gap.
    EXPECT_TRUE(outputA.calls.isEmpty());
    QTest::mouseClick(matrix, Qt::LeftButton, {}, PresetMatrix::cellRect(1).center());
    // The number after "open" is the fake's player. Bed takes player 0 and is not stopped, which
    // is why Stinger has to appear below as "open 1".
    EXPECT_TRUE(outputA.calls.contains("open 0 /media/Bed.wav")) << outputA.calls.join(", ").toStdString();

    QWidget* window = controller->window();
    QTest::keyClick(window, Qt::Key_F5);
    EXPECT_EQ(controller->visibleBank(), 4);
    // Control+A comes before the plain A; in the other order, Stinger's entry would already be in
    // the calls and this check could not tell the two apart.
    QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
    EXPECT_FALSE(outputA.calls.contains("open 1 /media/Stinger.wav"));
    QTest::keyClick(window, Qt::Key_A);
    EXPECT_TRUE(outputA.calls.contains("open 1 /media/Stinger.wav"))
        << outputA.calls.join(", ").toStdString();
    // Stinger is button 0 but runs on player 1, so the 0 here is the button and not the player.
    EXPECT_EQ(controller->player().lastPlayedIndex(), 0);
}

// A held button key fires its clip once, also when the X connection split a repeat into a release and a
// press of the same time; a new press fires it again.
TEST_F(PresetWindowTest, AHeldButtonKeyFiresOncePerPress) {
    // H is the eighth letter, so its button has index 7.
    document->setClip(clipNamed("Jingle"), 7, 0);
    PresetMatrix* matrix = controller->matrixAtIndex(0);
    const auto send = [&](QEvent::Type type, bool repeat, quint64 time) {
        // The events are built by hand because the case depends on the autorepeat flag and on
        // exact timestamps, which QTest::keyClick does not let a test choose.
        QKeyEvent event(type, Qt::Key_H, Qt::NoModifier, "h", repeat);
        event.setTimestamp(time);
        QApplication::sendEvent(matrix, &event);
    };
    send(QEvent::KeyPress, false, 100);
    // Fifty repeats, 40 ms apart, from 600 to 2560; none of them may fire the clip.
    for (quint64 time = 600; time < 2600; time += 40)
        send(QEvent::KeyPress, true, time);
    send(QEvent::KeyRelease, false, 2600);
    // This press carries no repeat flag. Only its time, equal to that of the release before it,
    // tells that the key is still held.
    send(QEvent::KeyPress, false, 2600);
    send(QEvent::KeyRelease, false, 2700);
    EXPECT_EQ(outputA.calls.count("open 0 /media/Jingle.wav"), 1) << outputA.calls.join(", ").toStdString();
    send(QEvent::KeyPress, false, 3000);
    send(QEvent::KeyRelease, false, 3100);
    // The second opening may use another player than the first, so the filter looks for the path
    // and leaves the player number out.
    EXPECT_EQ(outputA.calls.filter("/media/Jingle.wav").size(), 2) << outputA.calls.join(", ").toStdString();
}

TEST_F(PresetWindowTest, OutputChangeStopsTheClipsAndMarksTheDocument) {
    controller->startPlayback(0);
    ASSERT_EQ(outputA.busyPlayers(), 1);
    // Appending B changes what the provider returns, and configuredOutputChanged then refills the
    // pop-up button. A is still on the list, so the clip plays on and the document stays unedited.
    outputs << PresetWindowController::OutputChoice{"B", "Studio", false};
    controller->configuredOutputChanged();
    EXPECT_EQ(outputA.busyPlayers(), 1) << "a refill keeps the remembered output";
    EXPECT_FALSE(document->isDocumentEdited());
    // Choosing an entry is different from a refill: it stops the clips on the old output, stores B
    // in the document and marks the document edited. findData turns the identifier into an index,
    // so the step does not depend on the order of the entries.
    controller->outputPopUpButtonChanged(controller->configuredOutputPopUpButton()->findData("B"));
    EXPECT_EQ(outputA.busyPlayers(), 0);
    EXPECT_EQ(document->configuredOutputUniqueID(), "B");
    EXPECT_TRUE(document->isDocumentEdited());
    // Playing again shows that the player follows the change too, and not only the document.
    controller->startPlayback(0);
    EXPECT_EQ(outputB.busyPlayers(), 1);
}

TEST_F(PresetWindowTest, DragFormCarriesTheClipAndMoveEmptiesTheSource) {
    document->clipAt(0, 0)->setHasInPoint(true);
    document->clipAt(0, 0)->setInPointInSeconds(4.0);
    // The caller owns the returned data, hence the unique_ptr. The same object serves the copy and
    // the move below, so taking a clip from it must not use it up.
    std::unique_ptr<QMimeData> data(controller->clipDataAtIndex(0));
    ASSERT_TRUE(data);
    EXPECT_FALSE(controller->clipDataAtIndex(5)) << "an empty button drags nothing";
    EXPECT_EQ(data->urls().value(0).toLocalFile(), "/media/Intro.wav");
    // The flag chooses between copy and move. With false, button 10 gets the clip and button 0
    // keeps its own. With true, button 11 gets it and button 0 is left with a clip object in the
    // NoFileValidated state, not with a null pointer.
    ASSERT_TRUE(controller->takeClipFromPasteboard(data.get(), false, 10));
    EXPECT_DOUBLE_EQ(document->clipAt(10, 0)->inPointInSeconds(), 4.0) << "a copy keeps the clip's points";
    EXPECT_EQ(document->clipAt(0, 0)->title(), "Intro");
    ASSERT_TRUE(controller->takeClipFromPasteboard(data.get(), true, 11));
    EXPECT_EQ(document->clipAt(0, 0)->validationStatus(), SoundClip::NoFileValidated);
    EXPECT_EQ(document->clipAt(11, 0)->title(), "Intro");

    QMimeData text;
    text.setText("just words");
    controller->takeClipFromPasteboard(&text, false, 12);
    EXPECT_EQ(document->clipAt(12, 0)->validationStatus(), SoundClip::NoFileValidated)
        << "text places nothing";
}

// The operator changes the In/Out levels while a preset is open, and the library's waveform of a button's
// file states an average level no analysis of its points gives (5.0, 1e300, -1, or 0.4 for points that
// give 0.45): the waveform counts as missing and the button's clip keeps its own level, so auto gain neither
// silences it nor makes it 23.6 dB quieter or 6 dB louder; a waveform that agrees with its points gives its
// points and level.
TEST(PresetWindowLevels, AnInOutLevelChangeTakesNoLevelNoAnalysisGives) {
    TestHome home;
    UserDefaults::installShared();
    ClipInfoDatabase database(home.filePath("Database"));
    // The services hold a plain pointer to this local database, so they are reset at the end,
    // before it goes out of scope.
    PresetWindowServices::shared().clipInfoDatabase = &database;
    PresetWindowController::setOutputListProvider([] {
        return QList<PresetWindowController::OutputChoice>{{"A", "Desk", true}};
    });
    FakeOutput output{"A"};
    PresetWindowController::setOutputLookup(
        [&output](const QString& id) -> PlaylistPlaybackOutput* { return id == "A" ? &output : nullptr; });
    // The same identifier names the waveform file and is set on the clip; it is the link from a
    // button to its waveform.
    const QString mediaItemID = QStringLiteral("ABCD-EF12-GH34-IJ56-KL78-0000");
    // What the analysis gives these points: 1 and the points with a silent one past them, over 999.
    const double consistent = (1.0 + 900 * 0.5) / 999;
    // Only the last value agrees with the points: (1 + 900 * 0.5) / 999 = 451 / 999, about 0.4515.
    // Each pass writes its own waveform file and builds a new document and window.
    for (const double stated : {5.0, 1e300, -1.0, 0.4, consistent}) {
        SCOPED_TRACE(stated);
        // Ten seconds at half scale, loud from the second second on.
        WaveformData waveform(1000, 10.0);
        // 1000 points over 10 seconds are 100 a second, so the first loud point, 100, lies at 1.0
        // second. That is the in point expected below once the in level is 0.1.
        for (uint64_t i = 100; i < 1000; ++i)
            waveform.setPointValue(0.5f, i);
        waveform.setAverageAudioLevel(stated);
        ASSERT_TRUE(waveform.writeToFileAtPath(
            QDir(database.waveformsDirectoryPath()).filePath(mediaItemID + ".wfd"), true));
        auto document = std::make_unique<PresetDocument>();
        const auto clip = clipNamed("Bed");
        clip->setMediaItemUniqueID(mediaItemID);
        clip->setMediaDurationInSeconds(10.0);
        clip->setIsComplete(true);
        // The clip's own level differs from every stated one, so the level found afterwards shows
        // which of the two was used.
        clip->setAverageAudioLevel(0.3);
        document->setClip(clip, 0, 0);
        auto* controller = new PresetWindowController(document.get());
        document->addWindowController(controller);
        controller->loadWindow();
        // The load's file check finds no file there; the button plays as if it were.
        controller->soundClipInitializer()->waitForIdle();
        clip->setValidationStatus(SoundClip::Valid);
        // The notification plays the part of the operator's change, with both levels at 0.1.
        // Pending events are run after it, so that work it may have queued is done before the clip
        // is read.
        platform::NotificationCenter::defaultCenter().post(
            ClipInfoDatabase::AutoInOutLevelDidChangeNotification,
            QVariantMap{{"AutoInLevel", 0.1}, {"AutoOutLevel", 0.1}});
        QCoreApplication::processEvents();
        // A waveform whose level no analysis gives counts as missing: no points from it either.
        const bool good = stated == consistent;
        // Comparing doubles for equality works above because the loop hands over the very same
        // value. The level must also survive the way through the file unchanged, since it is
        // checked without a tolerance.
        EXPECT_EQ(clip->autoInPointFound(), good);
        EXPECT_NEAR(clip->autoInPointInSeconds(), good ? 1.0 : 0.0, 1e-9);
        // The gain expected further down follows one of two formulas. The louder clip takes
        // exp(-1.11) / level, 0.3296 / 0.4515 = 0.730; the quieter one takes -0.11 - ln(level),
        // -0.11 + 1.204 = 1.094. Both give 1 at a level of exp(-1.11), about 0.33, where they
        // meet.
        EXPECT_EQ(clip->averageAudioLevel(), good ? consistent : 0.3);
        // 0.3 takes +0.8 dB, 0.45 -2.8 dB; 5.0 took -23.6 dB, 1e300 silence, -1 +6 dB and 0.4 (which these
        // points never give) -1.7 dB.
        EXPECT_NEAR(clip->autoGainCorrection(), good ? std::exp(-1.11) / consistent : -0.11 - std::log(0.3),
                    1e-9);
        // Removes this pass's waveform, so that the next pass does not start with it.
        database.removeWaveformDataForMediaItemWithUniqueID(mediaItemID);
    }
    PresetWindowServices::shared() = PresetWindowServices();
    // The lookup refers to the local output and must not outlive this function.
    PresetWindowController::setOutputListProvider({});
    PresetWindowController::setOutputLookup({});
}

TEST(PresetPoints, InAndOutKeepOneSecondApartAndSwapPastEachOther) {
    using W = PresetWindowController;
    // All rows start from in 5 and out 50. In at 49.5 is too close and is held back to 50 - 1 =
    // 49. In at 55 lies past the out point, so 55 becomes the out point and in stays 5; at 50.5
    // the new out point is pushed to 50 + 1 = 51. Setting the out point mirrors this: 5.5 becomes
    // 6, 2 moves the in point to 2 and leaves out at 50, and 4.5 is pushed down to 4.
    const struct {
        bool in;
        double x, expectedIn, expectedOut;
    } cases[] = {
        {true, 10.0, 10.0, 50.0}, {true, 49.5, 49.0, 50.0}, {true, 55.0, 5.0, 55.0}, {true, 50.5, 5.0, 51.0},
        {false, 30.0, 5.0, 30.0}, {false, 5.5, 5.0, 6.0},   {false, 2.0, 2.0, 50.0}, {false, 4.5, 4.0, 50.0},
    };
    for (const auto& c : cases) {
        const W::Points points = c.in ? W::pointsAfterSettingInPoint(c.x, 5.0, 50.0)
                                      : W::pointsAfterSettingOutPoint(c.x, 5.0, 50.0);
        EXPECT_DOUBLE_EQ(points.in, c.expectedIn) << (c.in ? "in at " : "out at ") << c.x;
        EXPECT_DOUBLE_EQ(points.out, c.expectedOut) << (c.in ? "in at " : "out at ") << c.x;
    }
}

TEST_F(PresetWindowTest, InspectorOpensOnTheButtonAndItsKeysSetPointsUntilItCloses) {
    PresetMatrix* matrix = controller->matrixAtIndex(0);
    // The right-click makes button 0 the clicked one, and loadInInspectorPushed then works on that
    // button. The menu is hidden because the test calls the item's handler directly.
    QContextMenuEvent click(QContextMenuEvent::Mouse, PresetMatrix::cellRect(0).center(),
                            matrix->mapToGlobal(PresetMatrix::cellRect(0).center()));
    QCoreApplication::sendEvent(matrix, &click);
    controller->contextualButtonsMenu()->hide();
    controller->loadInInspectorPushed();
    ASSERT_TRUE(inspector->shown);
    EXPECT_EQ(inspector->clip, document->clipAt(0, 0));
    EXPECT_EQ(inspector->shownAt, PresetMatrix::cellRect(0));
    EXPECT_TRUE(controller->editing());

    // "i" half a second before the out point keeps a second's gap.
    auto clip = document->clipAt(0, 0);
    // The in point is taken from the mouse position: 19.5 is less than a second before 20, so it
    // is held at 20 - 1 = 19. The key has to reach the clip and the inspector alike, with a single
    // update, and mark the document edited.
    inspector->out = 20.0;
    inspector->mousePosition = 19.5;
    document->updateChangeCount(platform::Document::ChangeType::Cleared);
    QTest::keyClick(controller->window(), Qt::Key_I);
    EXPECT_TRUE(clip->hasInPoint());
    EXPECT_DOUBLE_EQ(clip->inPointInSeconds(), 19.0);
    EXPECT_DOUBLE_EQ(inspector->in, 19.0);
    EXPECT_EQ(inspector->updates, 1);
    EXPECT_TRUE(document->isDocumentEdited());
    EXPECT_TRUE(outputA.calls.isEmpty()) << "no button was pressed";

    // "o" before the in point moves the in point instead, and both points count.
    clip->setHasOutPoint(false);
    // The in point is at 19, so an out point at 10 lies before it and 10 becomes the in point. The
    // out flag was cleared just above and must be set again, although the key moved the other
    // point.
    inspector->mousePosition = 10.0;
    QTest::keyClick(controller->window(), Qt::Key_O);
    EXPECT_DOUBLE_EQ(clip->inPointInSeconds(), 10.0);
    EXPECT_TRUE(clip->hasOutPoint() && clip->hasInPoint());

    // While the pre-listen plays, its position is taken.
    PresetWindowServices::shared().isPreListening = [] { return true; };
    // The mouse position is still 10, so an out point of 30 can only have come from the playback
    // position.
    inspector->playbackPosition = 30.0;
    QTest::keyClick(controller->window(), Qt::Key_O);
    EXPECT_DOUBLE_EQ(clip->outPointInSeconds(), 30.0);

    inspector->closePopover();
    EXPECT_FALSE(controller->editing());
    document->setClip(clipNamed("Eye"), 8, 0);
    QTest::keyClick(controller->window(), Qt::Key_I);
    EXPECT_TRUE(outputA.calls.contains("open 0 /media/Eye.wav")) << outputA.calls.join(", ").toStdString();
}

TEST_F(PresetWindowTest, MIDIItemsDriveTheControlsAndSendFeedback) {
    QStringList feedback;
    // Feedback is collected as item=value, and each message must name this document's unique ID as
    // its target.
    PresetWindowServices::shared().sendMIDIFeedback = [&](const QString& item, const QString& target,
                                                          double v) {
        EXPECT_EQ(target, document->uniqueID());
        feedback << QStringLiteral("%1=%2").arg(item).arg(v);
    };
    // Bank 3's button H plays though bank 0 is shown.
    document->setClip(clipNamed("Hat"), 7, 3);
    // The item reads as control, bank and button: 2005, bank 3, button 7. Pressing a button in a
    // bank that is not shown also brings that bank to the front.
    controller->receiveMIDIEventForItemWithUniqueID("2005:3:7", 127);
    EXPECT_EQ(controller->visibleBank(), 3);
    EXPECT_TRUE(outputA.calls.contains("open 0 /media/Hat.wav")) << outputA.calls.join(", ").toStdString();

    // The microphone's item shares the buttons' first field and presses nothing.
    outputA.calls.clear();
    // Without the bank and button fields, 2005 is the microphone; the extra fields are all that
    // tells the two apart.
    controller->receiveMIDIEventForItemWithUniqueID("2005", 127);
    EXPECT_DOUBLE_EQ(outputA.microphone, 1.0);
    EXPECT_TRUE(outputA.calls.isEmpty());

    // Two presses on duck duck and then un-duck.
    controller->receiveMIDIEventForItemWithUniqueID("2002", 127);
    // The value is 127 both times, so the state has to come from toggling on each press and not
    // from the value.
    EXPECT_LT(controller->player().faderDecibels(), 0.0);
    controller->receiveMIDIEventForItemWithUniqueID("2002", 127);
    EXPECT_NEAR(controller->player().faderDecibels(), 0.0, 1e-9);

    // 64 on the fader: 64/127 of its maximum; the document keeps its volume.
    feedback.clear();
    // 2 * 64 / 127 is about 1.008. The feedback list was emptied just before, so an entry in it
    // could only come from this move.
    controller->receiveMIDIEventForItemWithUniqueID("2004", 64);
    EXPECT_NEAR(controller->player().faderRatio(), 2.0 * 64 / 127, 1e-3)
        << "the fader reaches twice the level";
    EXPECT_DOUBLE_EQ(document->documentVolume(), 0.0);
    EXPECT_TRUE(feedback.isEmpty()) << "a controller's own move is not echoed";

    // Switching the loop on answers with 1. Item 2001:0 answers 1 although it arrived with the
    // value 0, and the unknown 9999 adds nothing, so the list must hold exactly these two entries
    // in this order.
    controller->receiveMIDIEventForItemWithUniqueID("2003", 127);
    EXPECT_TRUE(document->loop());
    controller->receiveMIDIEventForItemWithUniqueID("2001:0", 0);
    controller->receiveMIDIEventForItemWithUniqueID("9999", 0);
    EXPECT_EQ(feedback, (QStringList{"2003=1", "2001:0=1"}));

    // The button indicator points at the button in the grid.
    const QRect rect = controller->positionOfItemWithUniqueID("2005:0:5");
    // Only the size is compared with the grid's cell; the ducking control just needs a place that
    // is not null.
    EXPECT_EQ(rect.size(), PresetMatrix::cellRect(5).size());
    EXPECT_FALSE(controller->positionOfItemWithUniqueID("2002").isNull());
}

TEST_F(PresetWindowTest, StreamDeckKeysFollowTheVisibleBankAndPressItsButtons) {
    QMap<QString, int> pushed;
    // Two keys have no parameter, two stand for buttons 0 and 5, and playlistNext is one that a
    // preset window reports as disabled.
    PresetWindowServices::shared().streamDeckActions = [] {
        return QList<PresetWindowServices::StreamDeckAction>{{"streamDeckStop", std::nullopt},
                                                             {"streamDeckMicrophone", std::nullopt},
                                                             {"streamDeckPlayClipAtIndex:", QString("0")},
                                                             {"streamDeckPlayClipAtIndex:", QString("5")},
                                                             {"playlistNext", std::nullopt}};
    };
    PresetWindowServices::shared().setStreamDeckKeyStatus = [&](int status, const QString& selector,
                                                                const std::optional<QString>& parameter) {
        // Selector and parameter are joined into one map key, so button 0 reads as
        // streamDeckPlayClipAtIndex:0. Status 0 is disabled, 1 enabled and 2 active.
        pushed[selector + parameter.value_or("")] = status;
    };
    // The load's file check found none of the files; this one counts as there.
    document->clipAt(0, 0)->setValidationStatus(SoundClip::Valid);
    controller->streamDeckPlayClipAtIndex("0");
    EXPECT_EQ(pushed.value("streamDeckStop"), 1) << "a playing clip enables Stop";
    EXPECT_EQ(pushed.value("streamDeckPlayClipAtIndex:0"), 2);
    EXPECT_EQ(pushed.value("streamDeckPlayClipAtIndex:5"), 0) << "an empty button is disabled";
    EXPECT_EQ(pushed.value("streamDeckMicrophone"), 1);
    // The default of -1 tells a key that was never pushed from one that was pushed as disabled.
    EXPECT_EQ(pushed.value("playlistNext", -1), 0);

    // Another bank shown: its button 0 is only enabled though bank 0's plays.
    document->setClip(clipNamed("Other"), 0, 2);
    controller->selectBank(2);
    // The status is changed on the clip directly, so the keys are then refreshed by an explicit
    // call.
    document->clipAt(0, 2)->setValidationStatus(SoundClip::Valid);
    controller->updateStreamDeckButtons();
    EXPECT_EQ(pushed.value("streamDeckPlayClipAtIndex:0"), 1);

    outputA.calls.clear();
    // Buttons run from 0 to 23; 24 and -1 are the nearest values outside that range and must open
    // nothing.
    controller->streamDeckPlayClipAtIndex("24");
    controller->streamDeckPlayClipAtIndex("-1");
    EXPECT_TRUE(outputA.calls.isEmpty());
    controller->streamDeckMicrophone();
    EXPECT_EQ(pushed.value("streamDeckMicrophone"), 2);
}

TEST_F(PresetWindowTest, MeterSourceIsOneSettingForEveryWindowAndStreamingShowsPerOutput) {
    // The default is written before the second window loads. The first window is already loaded,
    // so it is told through postMixDidChange.
    defaults.setBool(true, "PostMixVuMeter");
    PresetDocument other;
    auto* second = new PresetWindowController(&other);
    other.addWindowController(second);
    second->loadWindow();
    controller->postMixDidChange();
    ASSERT_TRUE(controller->player().postMix());
    // Action 0 is post-fader and action 1 pre-fader. Triggering one in this window writes the
    // shared default and must also change the player of the other window.
    controller->meterMenu()->actions()[1]->trigger(); // pre-fader
    EXPECT_FALSE(defaults.boolForKey("PostMixVuMeter"));
    EXPECT_FALSE(controller->player().postMix());
    EXPECT_FALSE(second->player().postMix()) << "every window rereads the setting";
    EXPECT_TRUE(controller->meterMenu()->actions()[1]->isChecked());
    controller->meterMenu()->actions()[0]->trigger();
    EXPECT_TRUE(second->player().postMix());
    // The current clip's levels reach the meters at the timer's tick; the timer runs from the start.
    EXPECT_FALSE(controller->isPositionTimerRunning()) << "nothing plays";
    controller->startPlayback(0);
    EXPECT_TRUE(controller->isPositionTimerRunning());
    // The tick is called directly, so the test waits for no real timer. The two levels differ, so
    // swapped channels would show.
    controller->player().positionTimerAction();
    EXPECT_FLOAT_EQ(controller->volumeControlView()->leftVuMeterValueInDB(), -12.0f);
    EXPECT_FLOAT_EQ(controller->volumeControlView()->rightVuMeterValueInDB(), -14.0f);

    EXPECT_FALSE(controller->streamingIndicatorShown());
    // The call is static and names an output, not a window. This window uses A, so news about B
    // must leave its lamp off.
    PresetWindowController::streamingStateChangedForOutput("B", true);
    EXPECT_FALSE(controller->streamingIndicatorShown()) << "another output streams";
    PresetWindowController::streamingStateChangedForOutput("A", true);
    EXPECT_TRUE(controller->streamingIndicatorShown());
    PresetWindowController::streamingStateChangedForOutput("A", false);
    EXPECT_FALSE(controller->streamingIndicatorShown());
    // An output that stops playing out (its device failed) shows on the lamp until it runs again.
    const auto runningStateChanged = [](FakeOutput& output, bool running) {
        // The fake's own flag is set before the notification goes out, so a receiver that asks the
        // output and one that reads the payload see the same state.
        output.running = running;
        platform::NotificationCenter::defaultCenter().post(
            AUOutputController::RunningStateDidChangeNotification,
            QVariantMap{{"OutputUniqueID", output.uniqueID()}, {"IsRunning", running}});
        QCoreApplication::processEvents();
    };
    runningStateChanged(outputB, false);
    EXPECT_FALSE(controller->streamingIndicatorShown()) << "another output";
    runningStateChanged(outputA, false);
    EXPECT_TRUE(controller->streamingIndicatorShown());
    // One lamp serves for both streaming and a stopped output, so it is not enough that it shows:
    // for a stopped output it must be orange and steady.
    auto* lamp = controller->window()->findChild<StatusIndicatorView*>("streamingIndicator");
    ASSERT_NE(lamp, nullptr);
    EXPECT_EQ(lamp->status(), StatusIndicatorView::Orange);
    EXPECT_FALSE(lamp->isPulsing());
    runningStateChanged(outputA, true);
    EXPECT_FALSE(controller->streamingIndicatorShown());
    runningStateChanged(outputB, true);
}

TEST_F(PresetWindowTest, OlderMIDIMarksShowOnTabsAndButtons) {
    // Note and channel are the same in both maps, so they cannot be what separates a marked
    // control from an unmarked one.
    const QVariantMap set{{"MIDINote", 60}, {"MIDIChannel", 1}, {"MIDISourceName", "Pad"}, {"tabIndex", 2}};
    const QVariantMap unset{{"MIDINote", 60}, {"MIDIChannel", 1}, {"MIDISourceName", ""}, {"tabIndex", 3}};
    defaults.setObject(set, "QPVPreferenceTabView02MIDISetting");
    defaults.setObject(unset, "QPVPreferenceTabView03MIDISetting");
    // The list is flat with 24 entries a bank, so index 25 is 1 * 24 + 1: bank 1, button 1. It
    // holds 30 entries for 12 * 24 = 288 buttons, so a list that ends inside a bank has to be
    // accepted.
    QVariantList buttons(30, unset);
    buttons[25] = set; // bank 1, button B
    defaults.setArray(buttons, "MIDIPresetButtons");
    controller->showOlderMIDIMarks();
    EXPECT_TRUE(controller->tabBar()->MIDIAssigned(2));
    // Tab 3 and button 0 of bank 1 have a stored setting as well, so an entry alone must not make
    // a mark.
    EXPECT_FALSE(controller->tabBar()->MIDIAssigned(3));
    EXPECT_TRUE(controller->matrixAtIndex(1)->cellAtIndex(1).hasMIDINote);
    EXPECT_FALSE(controller->matrixAtIndex(1)->cellAtIndex(0).hasMIDINote);
}

TEST_F(PresetWindowTest, ContextMenuEnablesFileItemsOnlyForAssignedButtons) {
    PresetMatrix* matrix = controller->matrixAtIndex(0);
    QMenu* menu = controller->contextualButtonsMenu();
    // The handler must open the menu without blocking, or hide would not be reached. Hiding it
    // keeps one click's menu from staying open at the next.
    const auto rightClick = [&](const QPoint& at) {
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, matrix->mapToGlobal(at));
        QCoreApplication::sendEvent(matrix, &event);
        menu->hide();
    };
    rightClick(PresetMatrix::cellRect(5).center());
    // Button 5 is empty, so the first and third items are off. The click on button 0 that follows
    // must turn them on, which shows that their states are set anew for the clicked button.
    EXPECT_EQ(matrix->lastClickedCellIndex(), 5);
    EXPECT_FALSE(menu->actions()[0]->isEnabled());
    EXPECT_FALSE(menu->actions()[2]->isEnabled());
    rightClick(PresetMatrix::cellRect(0).center());
    EXPECT_TRUE(menu->actions()[0]->isEnabled());
    EXPECT_TRUE(menu->actions()[2]->isEnabled());
    rightClick(QPoint(195, 30));
    // The click before left 0 here, so -1 shows that a click in the gap resets the index.
    EXPECT_EQ(matrix->lastClickedCellIndex(), -1) << "no menu between buttons";
}

TEST_F(PresetWindowTest, PlaylistInspectorEditsTheButtonAndItsLevelReachesThePlayingClip) {
    // Without a factory the controller provides a PresetInspectorAdapter itself. The fixture's
    // window was made while the fake's factory was in place, so a second document and window are
    // needed.
    PresetWindowServices::shared().makeClipInspector = nullptr;
    PresetDocument other;
    other.setClip(clipNamed("Bed"), 0, 0);
    auto* second = new PresetWindowController(&other);
    other.addWindowController(second);
    second->loadWindow();
    // Playback now runs through the second window, so the fake output has to report to that
    // window's player.
    outputA.listener = &second->player();
    // The cast gives null for any other kind of inspector, so the assertion also checks which kind
    // was made.
    auto* adapter = dynamic_cast<PresetInspectorAdapter*>(second->clipInspector());
    ASSERT_TRUE(adapter);

    // The clip starts before the inspector opens, so the volume set later has to act on a clip
    // that is already playing.
    second->startPlayback(0);
    PresetMatrix* matrix = second->matrixAtIndex(0);
    QContextMenuEvent click(QContextMenuEvent::Mouse, PresetMatrix::cellRect(0).center(),
                            matrix->mapToGlobal(PresetMatrix::cellRect(0).center()));
    QCoreApplication::sendEvent(matrix, &click);
    second->contextualButtonsMenu()->hide();
    second->loadInInspectorPushed();
    ASSERT_TRUE(adapter->isShown());
    EXPECT_EQ(adapter->soundClip(), other.clipAt(0, 0));
    EXPECT_TRUE(second->editing());

    // The level set in the inspector reaches the clip that plays.
    adapter->inspector()->volumeSlider()->setValue(SoundClipInspectorViewController::kSliderScale / 2);
    // Half of the slider's scale is a volume of 0.5. The document's clip and the player of the
    // output must both take it.
    EXPECT_DOUBLE_EQ(other.clipAt(0, 0)->volume(), 0.5);
    EXPECT_NEAR(outputA.players[0].volume, 0.5, 1e-6);

    // The popover has the keyboard: "i" sets the in point there and presses nothing.
    outputA.calls.clear();
    QTest::keyClick(adapter->popoverWidget(), Qt::Key_I);
    EXPECT_TRUE(other.clipAt(0, 0)->hasInPoint());
    EXPECT_TRUE(outputA.calls.isEmpty());
    adapter->closePopover();
    EXPECT_FALSE(second->editing());
}

TEST_F(PresetWindowTest, TouchBarStripIsHiddenAtFirstAndItsItemsDriveTheWindow) {
    TouchBarStrip* strip = controller->touchBarStrip();
    ASSERT_TRUE(strip);
    // isHidden reads the strip's own flag, so the answer does not depend on whether the window
    // around it is on screen.
    EXPECT_TRUE(strip->isHidden());
    // The operator reaches the toggle through the tabs' context menu, so the action has to be in
    // that menu and not only exist on the strip.
    ASSERT_TRUE(controller->tabsContextualMenu()->actions().contains(strip->toggleAction()));
    strip->toggleAction()->trigger();
    EXPECT_FALSE(strip->isHidden());

    // The buttons are found by object name, so renaming them in the strip breaks these lookups.
    auto* loop = strip->findChild<QAbstractButton*>("loopModeButtonItem");
    ASSERT_TRUE(loop);
    loop->click();
    EXPECT_TRUE(document->loop());
    // The loop state has a control on the strip and another in the window; a click on one must
    // bring the other into line.
    EXPECT_TRUE(controller->window()->findChild<QAbstractButton*>("loopButton")->isChecked());
    auto* microphone = strip->findChild<QAbstractButton*>("microphoneButtonItem");
    microphone->click();
    EXPECT_DOUBLE_EQ(outputA.microphone, 1.0);
}
