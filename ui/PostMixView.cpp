/*
 * Shows the contextual menu at the pointer once PreferenceMenu has set its ticks.
 */
#include "ui/PostMixView.h"

#include "ui/PreferenceMenu.h"

#include <QContextMenuEvent>

QMenu* PostMixView::menuForEvent() {
    return PreferenceMenu::menuTickedByPreference(mContextualMenu, QStringLiteral("PostMixVuMeter"));
}

void PostMixView::contextMenuEvent(QContextMenuEvent* event) {
    if (QMenu* menu = menuForEvent())
        menu->exec(event->globalPos());
    // Accepted even without a menu, so the event does not go on to the parent.
    event->accept();
}
