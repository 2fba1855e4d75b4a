/*
 * Turns one Boolean preference into two opposite ticks, read afresh at each call.
 */
#include "ui/PreferenceMenu.h"

#include "core/UserDefaults.h"

#include <QMenu>

QMenu* PreferenceMenu::menuTickedByPreference(QMenu* menu, const QString& preferenceKey) {
    // Guards items[0] and items[1] below; items after the second are left alone.
    if (!menu || menu->actions().size() < 2)
        return nullptr;
    const bool on = UserDefaults::sharedUserDefaults().boolForKey(preferenceKey);
    const QList<QAction*> items = menu->actions();
    items[0]->setCheckable(true);
    items[1]->setCheckable(true);
    items[0]->setChecked(on);
    items[1]->setChecked(!on);
    return menu;
}
