/*
 * Opens a playlist window with a recording callback set as the MIDI learner, then picks the one
 * item in the loop button's context menu. The recorded text must name the document's unique ID,
 * the item and the type, and the view and rectangle must be the button's own. A second pick with
 * an empty learner must record nothing more.
 */
#include "TestHome.h"

#include "core/UserDefaults.h"
#include "playlist/PlaylistDocument.h"
#include "playlist/PlaylistWindowController.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMenu>
#include <QTimer>

#include <gtest/gtest.h>

TEST(PlaylistMIDILearning, AssigningFromAControlsMenuLearnsItsItemForTheDocument) {
    TestHome home;
    UserDefaults::installShared();
    PlaylistDocument document;
    document.makeWindowControllers();
    PlaylistWindowController* controller = document.windowController();
    controller->showWindow();
    QAbstractButton* loop = controller->loopButton();
    QStringList learned;
    // The callback holds the test's locals by reference, so it must not stay installed after the
    // test; the empty learner set below replaces it.
    PlaylistWindowController::setMIDILearner(
        [&](QWidget* view, const QRect& rect, const QString& target, const QString& item, int type) {
            EXPECT_EQ(view, loop->parentWidget());
            EXPECT_EQ(rect, loop->geometry());
            learned << QStringLiteral("%1 %2 %3").arg(target, item).arg(type);
        });
    // The operator picks the one item of the control's menu.
    const auto pickFromMenu = [loop] {
        // Queued before the menu is requested, so that it can fire inside the event loop of a menu
        // that blocks until it closes.
        QTimer::singleShot(0, [] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            ASSERT_TRUE(menu);
            ASSERT_EQ(menu->actions().size(), 1);
            menu->actions().first()->trigger();
            menu->close();
        });
        emit loop->customContextMenuRequested(QPoint(2, 2));
    };
    pickFromMenu();
    EXPECT_EQ(learned, QStringList{document.uniqueID() + " 1003 3"});
    // Without the application's learning the menu does nothing.
    PlaylistWindowController::setMIDILearner({});
    pickFromMenu();
    EXPECT_EQ(learned.size(), 1);
}
