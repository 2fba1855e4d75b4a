// Ticks the first or the second item of a two-item contextual menu from a Boolean preference. Main thread.
#pragma once

#include <QString>

class QMenu;

class PreferenceMenu {
public:
    // YES ticks item 0, NO item 1; the menu itself, or null without a menu of two items.
    static QMenu* menuTickedByPreference(QMenu* menu, const QString& preferenceKey);
};
