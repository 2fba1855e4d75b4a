// An image whose contextual menu is the one of the view three levels up (the row it sits in). Main thread.
#pragma once

#include <QLabel>

class ClickableImageView : public QLabel {
    Q_OBJECT
public:
    explicit ClickableImageView(QWidget* parent = nullptr) : QLabel(parent) {}

    // The superview's superview's superview, or null.
    QWidget* menuOwner() const;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
};
