// A tab widget whose tabs TexturedTabBar draws, for windows that hold one page per tab (the schedule
// outputs). Main thread.
#pragma once

#include <QTabWidget>

class TexturedTabBar;

class TexturedTabWidget : public QTabWidget {
    Q_OBJECT
public:
    explicit TexturedTabWidget(QWidget* parent = nullptr);

    TexturedTabBar* texturedTabBar() const { return mTabBar; }

private:
    TexturedTabBar* mTabBar = nullptr;
};
