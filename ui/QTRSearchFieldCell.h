// The search field of the windows: it takes the keyboard focus when clicked or tabbed to. Main thread.
#pragma once

#include <QLineEdit>

class QTRSearchFieldCell : public QLineEdit {
    Q_OBJECT
public:
    explicit QTRSearchFieldCell(QWidget* parent = nullptr) : QLineEdit(parent) {
        setFocusPolicy(Qt::StrongFocus);
        setClearButtonEnabled(true);
    }
};
