// A view whose contextual menu chooses between post-mix (item 0) and pre-mix (item 1) metering; the tick
// follows the preference "PostMixVuMeter". The items' actions are the window's. Main thread.
#pragma once

#include <QMenu>
#include <QPointer>
#include <QWidget>

class PostMixView : public QWidget {
    Q_OBJECT
public:
    explicit PostMixView(QWidget* parent = nullptr) : QWidget(parent) {}

    void setContextualMenu(QMenu* menu) { mContextualMenu = menu; }
    QMenu* contextualMenu() const { return mContextualMenu; }
    // The menu with its ticks set; null without a menu of two items.
    QMenu* menuForEvent();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QPointer<QMenu> mContextualMenu;
};
