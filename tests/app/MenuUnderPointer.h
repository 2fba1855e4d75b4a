// A window's menu bar used with the real pointer (on a test's own display): a menu opened by a click on its
// title and one of its items clicked, as a person does while a field keeps the keyboard focus. At any scale:
// the pointer goes by the display's pixels.
#pragma once

#include "VirtualDisplay.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QWidget>

struct MenuUnderPointer {
    QMenuBar* bar = nullptr;

    explicit MenuUnderPointer(QWidget* window) : bar(window->findChild<QMenuBar*>("applicationMenuBar")) {}

    static QPoint pixels(const QWidget* widget, const QPoint& global) {
        const qreal scale = widget->devicePixelRatioF();
        return QPoint(qRound(global.x() * scale), qRound(global.y() * scale));
    }

    QMenu* open(const QString& title) {
        for (QAction* item : bar->actions())
            if (item->text() == title && item->menu()) {
                clickAt(pixels(bar, bar->mapToGlobal(bar->actionGeometry(item).center())));
                if (QTest::qWaitFor([&] { return item->menu()->isVisible(); }, 10000)) {
                    QTest::qWait(100); // the menu takes the pointer once it is up
                    return item->menu();
                }
            }
        return nullptr;
    }
    // Whether the item was enabled in the open menu; an enabled one is clicked, else the menu is closed.
    bool choose(const QString& title, QAction* item) {
        QMenu* menu = open(title);
        if (!menu)
            return false;
        const bool enabled = item->isEnabled();
        if (enabled)
            clickAt(pixels(menu, menu->mapToGlobal(menu->actionGeometry(item).center())));
        else
            menu->hide();
        (void)QTest::qWaitFor([&] { return !menu->isVisible(); }, 10000);
        QTest::qWait(50);
        return enabled;
    }
};
