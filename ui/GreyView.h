// A grey background, 208/255 while its window is the active one, else 220/255. Main thread.
#pragma once

#include <QColor>
#include <QWidget>

class GreyView : public QWidget {
    Q_OBJECT
public:
    explicit GreyView(QWidget* parent = nullptr) : QWidget(parent) {}

    static QColor fillColor(bool mainWindow);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
};
