// A pop-up menu as plain data: the engine fills it, a window applies it to its combo box (titles as items,
// the represented object as item data, the tag beside it). Any thread; usually the main thread.
#pragma once

#include <QList>
#include <QString>
#include <QVariant>

struct PopUpMenuItem {
    QString title;
    QVariant representedObject;
    qint64 tag = 0;
};

struct PopUpMenuModel {
    QList<PopUpMenuItem> items;
    int selectedIndex = -1; // -1: nothing selected

    void removeAllItems() {
        items.clear();
        selectedIndex = -1;
    }
    void addItem(const QString& title, const QVariant& representedObject = {}, qint64 tag = 0) {
        items.append({title, representedObject, tag});
    }
    bool selectItemWithTag(qint64 tag) {
        for (int i = 0; i < items.size(); ++i)
            if (items[i].tag == tag) {
                selectedIndex = i;
                return true;
            }
        return false;
    }
    bool selectItemWithTitle(const QString& title) {
        for (int i = 0; i < items.size(); ++i)
            if (items[i].title == title) {
                selectedIndex = i;
                return true;
            }
        return false;
    }
    const PopUpMenuItem* selectedItem() const {
        return selectedIndex >= 0 && selectedIndex < items.size() ? &items[selectedIndex] : nullptr;
    }
};
