// A text view that draws nothing of its own. Main thread.
#pragma once

#include <QTextEdit>

class TextViewNoDraggable : public QTextEdit {
    Q_OBJECT
public:
    explicit TextViewNoDraggable(QWidget* parent = nullptr) : QTextEdit(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {}
};
