// Every key of a window (its banks and buttons, its transport, Save, Close and Quit) pressed with each popup
// of that window open, against the same key without it: the key does to the window what it does without
// the popup, whatever menu shortcut shares it (on X the menu's Find Next carries F3). The key goes where
// the system puts it, to the open popup.
#include "DocumentWindowsFixture.h"
#include "VirtualDisplay.h"

#include "audio/AUSoundPlayer.h"
#include "midi/LearnMIDIViewController.h"
#include "midi/MIDIBinding.h"
#include "platform/ScriptedAlerts.h"
#include "playlist/PlaylistApplicationHost.h"
#include "playlist/PlaylistDocument.h"
#include "playlist/PlaylistPlayback.h"
#include "playlist/PlaylistWindowController.h"
#include "preset/PresetDocument.h"
#include "preset/PresetInspectorAdapter.h"
#include "preset/PresetMatrix.h"
#include "preset/PresetWindowController.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// The name labels the key in the report and is also the map key for its result without a popup, so
// it must be unique within its list.
struct Key {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
};

// The preset window's keys: the twelve banks, the 24 buttons, the keys it swallows, the menu's.
QList<Key> presetKeys() {
    static const char* const banks[] = {"F1", "F2", "F3", "F4",  "F5",  "F6",
                                        "F7", "F8", "F9", "F10", "F11", "F12"};
    static const char* const letters[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l",
                                          "m", "n", "o", "p", "q", "r", "s", "t", "u", "v", "w", "x"};
    QList<Key> keys;
    // Qt numbers the function keys in sequence, so bank 2 gives Qt::Key_F3 beside the name "F3".
    for (int bank = 0; bank < 12; ++bank)
        keys.append({banks[bank], Qt::Key(Qt::Key_F1 + bank)});
    // The letters run in sequence too: button 8 gives Qt::Key_I beside "i", the name by which the
    // test later exempts that key from comparison.
    for (int button = 0; button < 24; ++button)
        keys.append({letters[button], Qt::Key(Qt::Key_A + button)});
    keys.append({"Space", Qt::Key_Space});
    keys.append({"Ctrl+S", Qt::Key_S, Qt::ControlModifier});
    keys.append({"Ctrl+W", Qt::Key_W, Qt::ControlModifier});
    keys.append({"Ctrl+Q", Qt::Key_Q, Qt::ControlModifier});
    return keys;
}

// The playlist window's transport and its other keys, and the menu's.
QList<Key> playlistKeys() {
    // The notes in brackets are part of the lookup name. The test asks for "p (pause)" literally,
    // so renaming it here alone would make that lookup return an empty string and the expectation
    // fail.
    return {{"Space", Qt::Key_Space},
            {"Alt+Space", Qt::Key_Space, Qt::AltModifier},
            {"k (stop)", Qt::Key_K},
            {"p (pause)", Qt::Key_P},
            {"d (duck)", Qt::Key_D},
            {"Ctrl+Right (next)", Qt::Key_Right, Qt::ControlModifier},
            {"Ctrl+Left (previous)", Qt::Key_Left, Qt::ControlModifier},
            {"Alt+L (loop)", Qt::Key_L, Qt::AltModifier},
            {"Alt+C (chain)", Qt::Key_C, Qt::AltModifier},
            {"Ctrl+S", Qt::Key_S, Qt::ControlModifier},
            {"Ctrl+W", Qt::Key_W, Qt::ControlModifier},
            {"Ctrl+Q", Qt::Key_Q, Qt::ControlModifier}};
}

// None is the run the others are compared with. The playlist test opens only MIDILearn;
// ClipInspector belongs to the preset window.
enum class Popup { None, ClipInspector, MIDILearn };

const char* popupName(Popup popup) {
    switch (popup) {
    case Popup::None:
        return "no popup";
    case Popup::ClipInspector:
        return "clip inspector";
    case Popup::MIDILearn:
        return "MIDI learn popover";
    }
    return "";
}

// Each press gets a new document and window, but the learn popover, the output registry and the
// quit count are shared by all presses of a test. The tests therefore close the popover, stop the
// players and zero the count after each press.
struct WindowKeysWithPopupTest : DocumentWindowsFixture {
    LearnMIDIViewController learn;
    int quits = 0;

    void SetUp() override {
        DocumentWindowsFixture::SetUp();
        const auto lookup = [this](const QString& id) { return registry->configuredOutputWithUniqueID(id); };
        const auto choices = [this] {
            QList<PlaylistWindowController::OutputChoice> list;
            for (const auto& output : registry->configuredOutputs())
                list.append({output->uniqueID(), output->name(), output->isDefault(), QString()});
            return list;
        };
        // These hooks are static and the lambdas capture this fixture, so TearDown has to replace
        // them with empty ones before the fixture is destroyed.
        PlaylistApplicationHost::setOutputLookup(lookup);
        PlaylistWindowController::setOutputListProvider(choices);
        PresetWindowController::setConfiguredOutputs(lookup, choices);
    }
    // The players are stopped before the base teardown because stopPlayers walks the registry,
    // which belongs to the base fixture.
    void TearDown() override {
        learn.closePopover();
        stopPlayers();
        DocumentWindowsFixture::TearDown();
        PlaylistApplicationHost::setOutputLookup({});
        PlaylistWindowController::setOutputListProvider({});
        PresetWindowController::setConfiguredOutputs({}, {});
    }
    // The eight seconds set here are longer than the 2 s allowed for a close and the 20 ms after a
    // press, so that playback is not due to end while a key's effect is awaited.
    SoundClipPtr playableClip(const QString& title) const {
        SoundClipPtr clip = toneClip(title);
        clip->setDurationInSeconds(8.0);
        return clip;
    }

    // Paused players are stopped as well as playing ones, since either would be counted in the
    // state read for the next press.
    void stopPlayers() const {
        for (const auto& output : registry->configuredOutputs())
            for (const auto& player : output->soundPlayers())
                if (player->isPlaying() || player->isPaused())
                    player->stopPlayback();
        // Stopping may finish later than the call, so the event loop runs until no player is
        // playing or paused, for at most 2 s. Running out of time is not reported here.
        QTest::qWaitFor(
            [this] {
                for (const auto& output : registry->configuredOutputs())
                    for (const auto& player : output->soundPlayers())
                        if (player->isPlaying() || player->isPaused())
                            return false;
                return true;
            },
            2000);
    }

    // The window's Quit, as the menu's own item has it, counted.
    void addQuit(QWidget* window) {
        // The window owns the action, so it goes with the window. Triggering it only adds to the
        // count, which lets Ctrl+Q be pressed without ending the test process.
        auto* quit = new QAction("Quit", window);
        quit->setShortcut(Qt::CTRL | Qt::Key_Q);
        QObject::connect(quit, &QAction::triggered, window, [this] { ++quits; });
        window->addAction(quit);
    }

    // What the keys can change in a window: everything a person sees of it, and what the quit did.
    QString stateOf(QWidget* window, platform::Document* document, const QString& own) const {
        // The caller's own part comes first, which is why the tests can recognise a closed window
        // with startsWith("closed"). After a close the string reads "closed, shown 0, edited 0,
        // quits 0, players 0, paused 0", with no button parts.
        QStringList parts{own};
        parts << QStringLiteral("shown %1").arg(window && window->isVisible());
        parts << QStringLiteral("edited %1").arg(document && document->isDocumentEdited());
        parts << QStringLiteral("quits %1").arg(quits);
        int playing = 0, paused = 0;
        for (const auto& output : registry->configuredOutputs())
            for (const auto& player : output->soundPlayers()) {
                // Counted over all configured outputs, so a clip shows up whichever output it was
                // started on.
                playing += player->isPlaying() ? 1 : 0;
                paused += player->isPaused() ? 1 : 0;
            }
        parts << QStringLiteral("players %1").arg(playing) << QStringLiteral("paused %1").arg(paused);
        // Buttons without an object name are left out, as nothing in the string would tell them
        // apart. Toggles such as loop or chain can only be noticed here if their buttons are
        // checkable and named.
        if (window)
            for (QAbstractButton* button : window->findChildren<QAbstractButton*>())
                if (button->isCheckable() && !button->objectName().isEmpty())
                    parts << QStringLiteral("%1 %2").arg(button->objectName()).arg(button->isChecked());
        return parts.join(", ");
    }

    // Presses the key where the system puts it: the open popup's focused control, else the window's.
    static void press(QWidget* window, const Key& key) {
        QWidget* target = QApplication::activePopupWidget();
        if (target && target->focusWidget())
            target = target->focusWidget();
        if (!target)
            target = QApplication::focusWidget() ? QApplication::focusWidget() : window;
        QTest::keyClick(target, key.key, key.modifiers);
        // Lets the event loop handle what the key has posted before the caller reads the state.
        // Closing can take longer, so the tests wait separately after Ctrl+W.
        QTest::qWait(20);
    }
};

// The rows of the report: which keys act with the popup open as they do without it.
struct Findings {
    // A key is in acting when its press changed the state with the popup open, and in differing
    // when the result is not the one without the popup. It can be in both; a key that does nothing
    // either way is in neither, yet still counts in keys.
    QStringList acting, differing;
    int keys = 0;
    void report(const char* window, Popup popup) const {
        std::printf("Keys of the %s with the %s open: %d keys; acting: %s; acting otherwise than without "
                    "it: %s\n",
                    window, popupName(popup), keys, qPrintable(acting.join(" ")),
                    differing.isEmpty() ? "none" : qPrintable(differing.join(" ")));
    }
};

} // namespace

TEST_F(WindowKeysWithPopupTest, EveryPresetWindowKeyActsWithEachPopupOpenAsWithout) {
    if (!runsOnOwnDisplay())
        return;
    // Each opening saves its new document over this same file.
    const QString path = home.filePath("Keys.ombrelpreset");
    // The QPointer turns null when the document is deleted, which is how a finished close is
    // noticed. The window pointer is a plain one and gives no such sign, so it may be used only
    // while the document is still there.
    struct Opened {
        QPointer<PresetDocument> document;
        PresetWindowController* window = nullptr;
    };
    const auto open = [&]() -> Opened {
        auto* document = new PresetDocument;
        document->setUniqueID("DOC-1");
        documents.addDocument(document);
        document->setClip(playableClip("First"), 0, 0);
        document->setClip(playableClip("Second"), 1, 0);
        document->setClip(playableClip("Third bank"), 2, 2);
        // The save comes before the change count is raised below. In the other order the window
        // would start out saved, and Ctrl+S would have no change from "edited 1" to "edited 0" to
        // show.
        QString error;
        EXPECT_TRUE(document->saveToURL(QUrl::fromLocalFile(path), &error)) << error.toStdString();
        document->makeWindowControllers();
        auto* window = qobject_cast<PresetWindowController*>(document->windowControllers().first());
        window->showWindow();
        addQuit(window->window());
        // Something for Save to write.
        document->updateChangeCount(platform::Document::ChangeType::Done);
        // A window that did not become active is returned as null, which pressed() reports as "not
        // opened" instead of sending the key somewhere else.
        return {document, activate(window->window()) ? window : nullptr};
    };
    // Succeeds only when the popup is exposed and is the application's active popup. press()
    // chooses its target by that, so without the check the key could go to the window and the run
    // would merely repeat the one without a popup.
    const auto openPopup = [&](PresetWindowController* window, Popup popup) -> bool {
        PresetMatrix* matrix = window->matrixAtIndex(0);
        switch (popup) {
        case Popup::None:
            return true;
        case Popup::ClipInspector: {
            // As the button's context menu opens it.
            QContextMenuEvent click(QContextMenuEvent::Mouse, PresetMatrix::cellRect(0).center(),
                                    matrix->mapToGlobal(PresetMatrix::cellRect(0).center()));
            QCoreApplication::sendEvent(matrix, &click);
            // The context menu is hidden before the inspector is loaded, so that the inspector and
            // not the menu is the active popup tested below.
            window->contextualButtonsMenu()->hide();
            window->loadInInspectorPushed();
            auto* adapter = dynamic_cast<PresetInspectorAdapter*>(window->clipInspector());
            return adapter && QTest::qWaitForWindowExposed(adapter->inspector()) &&
                   QApplication::activePopupWidget() == adapter->inspector();
        }
        case Popup::MIDILearn:
            learn.showWithPopoverInView(matrix, PresetMatrix::cellRect(0), MIDIBinding::PresetDocument);
            return QTest::qWaitForWindowExposed(learn.popover()) &&
                   QApplication::activePopupWidget() == learn.popover();
        }
        return false;
    };
    // What one press does: the window's state before and after.
    const auto pressed = [&](const Key& key, Popup popup) -> QString {
        // A new window for each press keeps one key's effects out of the next: 40 keys under three
        // popup settings make 120 openings. Failed preparations come back as text in place of a
        // state, so they surface in the comparisons.
        Opened opened = open();
        if (!opened.window)
            return "not opened";
        if (!openPopup(opened.window, popup))
            return "no popup";
        // Answers the review that closing an edited document brings up. It lives until this lambda
        // returns, so it also covers the close() in the cleanup below.
        platform::ScriptedAlerts alerts({"Save"});
        // Looks at the document anew on each call. Once that is gone it passes a null window and
        // "closed", and never touches the window pointer.
        const auto state = [&] {
            return stateOf(opened.document ? opened.window->window() : nullptr, opened.document,
                           opened.document ? QStringLiteral("bank %1").arg(opened.window->visibleBank())
                                           : QStringLiteral("closed"));
        };
        const QString before = state();
        press(opened.window->window(), key);
        // A close goes on once the review has saved.
        if (key.key == Qt::Key_W && key.modifiers == Qt::ControlModifier)
            QTest::qWaitFor([&] { return !opened.document; }, 2000);
        // Read before the cleanup, which would otherwise stop the players and close the window
        // whose state is wanted.
        const QString after = state();
        learn.closePopover();
        stopPlayers();
        if (opened.document) {
            opened.window->clipInspector()->closePopover();
            opened.document->close();
        }
        // Objects given to deleteLater are normally deleted only back in the event loop. Sending
        // those events now removes the old document and window before the next press opens its
        // own.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Ctrl+Q is the last key of the list. Without this reset the next round's F1 would carry
        // "quits 1" where its result without a popup has "quits 0", and the comparison would fail.
        quits = 0;
        return before == after ? QStringLiteral("nothing") : after;
    };
    // Filled completely before any popup is opened, because each later result is compared with the
    // entry of the same name.
    QMap<QString, QString> without;
    for (const Key& key : presetKeys())
        without.insert(key.name, pressed(key, Popup::None));
    // The keys do what the operator saw them do without a popup.
    EXPECT_TRUE(without.value("F3").contains("bank 2")) << without.value("F3").toStdString();
    EXPECT_TRUE(without.value("a").contains("players 1")) << without.value("a").toStdString();
    EXPECT_TRUE(without.value("Ctrl+S").contains("edited 0")) << without.value("Ctrl+S").toStdString();
    EXPECT_TRUE(without.value("Ctrl+W").startsWith("closed")) << without.value("Ctrl+W").toStdString();
    EXPECT_TRUE(without.value("Ctrl+Q").contains("quits 1")) << without.value("Ctrl+Q").toStdString();
    for (const Popup popup : {Popup::ClipInspector, Popup::MIDILearn}) {
        Findings findings;
        for (const Key& key : presetKeys()) {
            SCOPED_TRACE(std::string(key.name) + " with the " + popupName(popup));
            ++findings.keys;
            const QString with = pressed(key, popup);
            // Recorded before the exemption below, so i and o still count as keys and can be
            // listed as acting; only their comparison is skipped.
            if (with != QLatin1String("nothing"))
                findings.acting << key.name;
            // The inspector takes i and o for the points of the clip it shows.
            if (popup == Popup::ClipInspector &&
                (key.name == QLatin1String("i") || key.name == QLatin1String("o")))
                continue;
            if (with != without.value(key.name))
                findings.differing << key.name;
            // An EXPECT and not an ASSERT, so the remaining keys are still pressed and the report
            // covers the whole list.
            EXPECT_EQ(with.toStdString(), without.value(key.name).toStdString());
        }
        findings.report("preset window", popup);
    }
}

TEST_F(WindowKeysWithPopupTest, EveryPlaylistWindowKeyActsWithItsPopupOpenAsWithout) {
    if (!runsOnOwnDisplay())
        return;
    const QString path = home.filePath("Keys.ombrelplaylist");
    // With the playlist stopped, and playing for the transport's other keys.
    const auto pressed = [&](const Key& key, Popup popup, bool playing) -> QString {
        // The QPointer turns null when Ctrl+W has closed and deleted the document. The plain
        // widget pointer below does not, so state() passes null in its place from then on.
        QPointer<PlaylistDocument> document = new PlaylistDocument;
        document->setUniqueID("DOC-1");
        documents.addDocument(document);
        document->insertSoundClip(playableClip("First"), 0);
        document->insertSoundClip(playableClip("Second"), 1);
        QString error;
        EXPECT_TRUE(document->saveToURL(QUrl::fromLocalFile(path), &error)) << error.toStdString();
        document->makeWindowControllers();
        PlaylistWindowController* window = document->playlistWindowController();
        window->showWindow();
        QWidget* widget = window->window();
        addQuit(widget);
        document->updateChangeCount(platform::Document::ChangeType::Done);
        if (!activate(widget))
            return "not opened";
        // Playback starts before the popup opens and before the first state is read, so its start
        // is not mistaken for the key's effect. Only the player count matters in this wait, hence
        // the empty own part.
        if (playing) {
            window->playback()->playButtonPushed();
            if (!QTest::qWaitFor([&] { return stateOf(widget, document, {}).contains("players 1"); }, 2000))
                return "not playing";
        }
        if (popup == Popup::MIDILearn) {
            learn.showWithPopoverInView(widget, QRect(10, 10, 40, 20), MIDIBinding::PlaylistDocument);
            if (!QTest::qWaitForWindowExposed(learn.popover()) ||
                QApplication::activePopupWidget() != learn.popover())
                return "no popup";
        }
        platform::ScriptedAlerts alerts({"Save"});
        const auto state = [&] {
            return stateOf(document ? widget : nullptr, document,
                           document ? QStringLiteral("open") : QStringLiteral("closed"));
        };
        const QString before = state();
        press(widget, key);
        // Ends as soon as the document is gone. If it stays open the wait lasts the full 2 s, and
        // the state read afterwards is compared like any other.
        if (key.key == Qt::Key_W && key.modifiers == Qt::ControlModifier)
            QTest::qWaitFor([&] { return !document; }, 2000);
        const QString after = state();
        learn.closePopover();
        // Stopped before close() below, since a playlist that is playing asks before it closes.
        stopPlayers();
        if (document)
            document->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        quits = 0;
        return before == after ? QStringLiteral("nothing") : after;
    };
    // The results without a popup are collected anew for each round, as the same key can act
    // differently on a stopped and a playing playlist. Twelve keys, two rounds and two popup
    // settings make 48 openings.
    for (const bool playing : {false, true}) {
        QMap<QString, QString> without;
        for (const Key& key : playlistKeys())
            without.insert(key.name, pressed(key, Popup::None, playing));
        if (!playing)
            EXPECT_TRUE(without.value("Space").contains("players 1")) << without.value("Space").toStdString();
        else
            EXPECT_TRUE(without.value("p (pause)").contains("paused 1"))
                << without.value("p (pause)").toStdString();
        EXPECT_TRUE(without.value("Ctrl+S").contains("edited 0")) << without.value("Ctrl+S").toStdString();
        // A playing playlist asks before it closes (nobody answers here).
        if (!playing)
            EXPECT_TRUE(without.value("Ctrl+W").startsWith("closed"))
                << without.value("Ctrl+W").toStdString();
        EXPECT_TRUE(without.value("Ctrl+Q").contains("quits 1")) << without.value("Ctrl+Q").toStdString();
        Findings findings;
        for (const Key& key : playlistKeys()) {
            SCOPED_TRACE(std::string(key.name) + " with the MIDI learn popover" +
                         (playing ? ", playing" : ""));
            ++findings.keys;
            const QString with = pressed(key, Popup::MIDILearn, playing);
            if (with != QLatin1String("nothing"))
                findings.acting << key.name;
            // This also covers Ctrl+W while playing, which has no expectation of its own above:
            // whatever it did without the popover, it must do with it.
            if (with != without.value(key.name))
                findings.differing << key.name;
            EXPECT_EQ(with.toStdString(), without.value(key.name).toStdString());
        }
        findings.report(playing ? "playlist window, playing," : "playlist window", Popup::MIDILearn);
    }
}
