// A text field that ignores clicks: neither selected nor edited from the mouse. Main thread.
#pragma once

#include <QLineEdit>

class ClickByPassTextField : public QLineEdit {
    Q_OBJECT
public:
    explicit ClickByPassTextField(QWidget* parent = nullptr) : QLineEdit(parent) {
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void mousePressEvent(QMouseEvent*) override {}
    void mouseDoubleClickEvent(QMouseEvent*) override {}
    void mouseMoveEvent(QMouseEvent*) override {}
    void mouseReleaseEvent(QMouseEvent*) override {}
};
