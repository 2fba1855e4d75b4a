/*
 * Runs the clip inspector against a fake preset window and a fake clip refresher, and checks what
 * reaches each of them. An edit is followed from the control to the clip, then to the waveform
 * views, the delegate's counters or the list of stored clips. Points are stored as they are set,
 * while level and fade edits mark the preset edited and the clip is stored on closing. The last
 * test checks only where the popover lands on the screen.
 */
#include "PlaylistTestClips.h"
#include "TestHome.h"

#include "core/UserDefaults.h"
#include "playlist/PlaylistClipStore.h"
#include "playlist/SoundClipInspectorViewController.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QSlider>

#include <gtest/gtest.h>

namespace {

// Records the inspector's calls to its window. The editing flag starts true so that the false sent
// on closing shows up as a change.
class FakePresetWindow : public SoundClipInspectorDelegate {
public:
    QWidget* windowForInspector() override { return &window; }
    void makeCurrentPresetMatrixFirstResponder() override { ++keyboardReturned; }
    void makeDocumentDirty() override { ++dirty; }
    void updateClipCell(const SoundClipPtr& clip) override { cellUpdates << clip; }
    void setEditing(bool editing) override { this->editing = editing; }
    QWidget window;
    int keyboardReturned = 0;
    int dirty = 0;
    QList<SoundClipPtr> cellUpdates;
    bool editing = true;
};

class SoundClipInspectorTest : public ::testing::Test {
protected:
    void SetUp() override {
        UserDefaults::installShared();
        // The refresher is set through a static call and captures this fixture, so TearDown
        // replaces it with an empty one before the fixture is destroyed.
        PlaylistClipStore::setRefresher([this](const SoundClipPtr& clip) { stored << clip; });
        inspector.setDelegate(&preset);
        clip->setIsComplete(true);
        clip->setUseDefaultFadeOut(true);
        clip->setFadeOutDuration(12);
        clip->setHasInPoint(true);
        clip->setInPointInSeconds(3);
        // The automatic in point at 1 s differs from the set one at 3 s, so a test can tell which
        // of the two is shown.
        clip->setAutoInPointActivated(true);
        clip->setAutoInPointFound(true);
        clip->setAutoInPointInSeconds(1);
    }
    void TearDown() override { PlaylistClipStore::setRefresher({}); }
    TestHome home;
    FakePresetWindow preset;
    // Declared after the preset window, so it is destroyed first and its delegate outlives it.
    SoundClipInspectorViewController inspector;
    SoundClipPtr clip = makeTestClip("Jingle", 100);
    QList<SoundClipPtr> stored;
};

} // namespace

TEST_F(SoundClipInspectorTest, BindsTheClipWithThePresetsDefaultFadeOut) {
    inspector.setSoundClip(clip);
    // The clip's own fade is 12 s, but it uses the default fade out, so the field shows the
    // preset's value and is locked.
    EXPECT_EQ(inspector.fadeOutField()->text(),
              QString::number(UserDefaults::sharedUserDefaults().doubleForKey("presetFadeDuration")));
    EXPECT_FALSE(inspector.fadeOutField()->isEnabled());
    EXPECT_FALSE(inspector.fadeOutCheckBox()->isChecked());
    EXPECT_EQ(inspector.inPointTextField()->text(), "00:00:03.0");
    EXPECT_DOUBLE_EQ(inspector.masterWaveformView()->inPointInSeconds(), 3);

    // Setting text from code does not count as the user finishing an edit, so the handler is
    // called by hand.
    inspector.inPointTextField()->setText("5.5");
    inspector.setInPoint();
    EXPECT_DOUBLE_EQ(clip->inPointInSeconds(), 5.5);
    EXPECT_DOUBLE_EQ(inspector.detailsWaveformView()->inPointInSeconds(), 5.5);
    EXPECT_EQ(stored, QList<SoundClipPtr>{clip}); // typed points are stored at once
}

TEST_F(SoundClipInspectorTest, ClearingPointsTurnsOffTheAutomaticOnesToo) {
    inspector.setSoundClip(clip);
    inspector.resetInPoint();
    EXPECT_FALSE(clip->hasInPoint());
    EXPECT_FALSE(clip->autoInPointActivated());
    EXPECT_EQ(inspector.inPointTextField()->text(), "00:00:00.0");
    inspector.resetOutPoint();
    EXPECT_FALSE(clip->hasOutPoint());
    // Without an out point the clip's end takes its place: 100 s, shown as 1 minute 40.
    EXPECT_DOUBLE_EQ(clip->outPointInSeconds(), 100);
    EXPECT_EQ(inspector.outPointTextField()->text(), "00:01:40.0");
    // Each reset asks for one cell update, with a null clip, and stores the clip once.
    EXPECT_EQ(preset.cellUpdates, (QList<SoundClipPtr>{nullptr, nullptr}));
    EXPECT_EQ(stored.size(), 2);
}

TEST_F(SoundClipInspectorTest, LevelAndFadesMarkThePresetEditedAndClosingStoresTheClip) {
    inspector.setSoundClip(clip);
    // The slider counts in thousandths, so 500 is a volume of 0.5. Its change takes effect with no
    // handler call here.
    inspector.volumeSlider()->setValue(500);
    EXPECT_DOUBLE_EQ(clip->volume(), 0.5);
    EXPECT_EQ(preset.dirty, 1);
    inspector.fadeOutField()->setText("25");
    inspector.setFadeOutDuration();
    EXPECT_EQ(clip->fadeOutMode(), "Always");
    EXPECT_FALSE(clip->useDefaultFadeOut());
    // The row's rule for typed numbers: a refused one leaves the clip and the preset as they were.
    inspector.fadeOutField()->setText("inf");
    // QString's number parsing accepts "inf", so a successful parse alone is not enough to take a
    // value.
    inspector.setFadeOutDuration();
    EXPECT_EQ(inspector.fadeOutField()->text(), "25");
    EXPECT_DOUBLE_EQ(clip->fadeOutDuration(), 25);
    // The volume made it 1 and the fade of 25 made it 2; the refused entry added nothing.
    EXPECT_EQ(preset.dirty, 2);
    inspector.fadeInCheckBox()->setChecked(false);
    inspector.useFadeIn();
    EXPECT_EQ(inspector.fadeInField()->text(), "0");
    EXPECT_EQ(preset.dirty, 3);

    inspector.showWithPopoverInView(&preset.window, QRect(0, 0, 40, 20), Qt::BottomEdge);
    ASSERT_TRUE(inspector.isPopoverShown());
    // Emptied here so that the list below holds just what closing stores.
    stored.clear();
    inspector.closePopover();
    EXPECT_FALSE(preset.editing);
    EXPECT_EQ(stored, QList<SoundClipPtr>{clip});
    EXPECT_EQ(preset.keyboardReturned, 1);
}

TEST_F(SoundClipInspectorTest, KeysGoToThePresetWindowAndEscapeCloses) {
    struct KeyCounter : QObject {
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::KeyPress)
                keys << static_cast<QKeyEvent*>(event)->text();
            // False lets the key travel on to the window; the filter only listens.
            return false;
        }
        QStringList keys;
    } counter;
    preset.window.installEventFilter(&counter);
    inspector.setSoundClip(clip);
    inspector.showWithPopoverInView(&preset.window, QRect(0, 0, 40, 20), Qt::BottomEdge);
    QKeyEvent i(QEvent::KeyPress, Qt::Key_I, Qt::NoModifier, "i");
    // sendEvent delivers before it returns, so the result can be checked on the next line.
    QCoreApplication::sendEvent(&inspector, &i);
    EXPECT_EQ(counter.keys, QStringList{"i"});
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&inspector, &escape);
    EXPECT_FALSE(inspector.isPopoverShown());
    EXPECT_EQ(stored, QList<SoundClipPtr>{clip});
}

// A preset button in a corner or at an edge of the screen: the inspector opens beside it and all of it on
// the screen, so that every control can be reached.
TEST_F(SoundClipInspectorTest, OpensWhollyOnTheScreenForAButtonAtItsEdge) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    inspector.setSoundClip(clip);
    // With no frame, the window's contents fill the whole available area and the corners below are
    // true screen corners.
    preset.window.setWindowFlag(Qt::FramelessWindowHint);
    preset.window.setGeometry(screen);
    preset.window.show();
    const QSize button(80, 40);
    const QPoint corners[] = {{0, 0},
                              {screen.width() - button.width(), 0},
                              {0, screen.height() - button.height()},
                              {screen.width() - button.width(), screen.height() - button.height()},
                              {0, screen.height() / 2}};
    // Five places with four preferred edges give 20 openings. Many ask for a side with no room,
    // such as the bottom edge of a button at the bottom of the screen, so the inspector must then
    // choose another place.
    for (const QPoint& corner : corners)
        for (Qt::Edge edge : {Qt::BottomEdge, Qt::TopEdge, Qt::LeftEdge, Qt::RightEdge}) {
            inspector.showWithPopoverInView(&preset.window, QRect(corner, button), edge);
            const QRect shown = inspector.geometry();
            EXPECT_TRUE(screen.contains(shown)) << corner.x() << "," << corner.y() << " edge " << edge << ": "
                                                << shown.x() << "," << shown.y();
            // The button's rectangle is in window coordinates and the inspector's in screen ones,
            // hence the mapping.
            EXPECT_FALSE(shown.intersects(QRect(preset.window.mapToGlobal(corner), button)))
                << "beside the button, not over it: " << corner.x() << "," << corner.y() << " edge " << edge;
            inspector.closePopover();
        }
}
