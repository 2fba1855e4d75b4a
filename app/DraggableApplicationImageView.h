// The application's icon as a drag source: dragging it hands the application's executable address to the
// place it is dropped. Main thread only.
#pragma once

#include <QLabel>

class DraggableApplicationImageView : public QLabel {
    Q_OBJECT
public:
    explicit DraggableApplicationImageView(QWidget* parent = nullptr);

signals:
    void draggingEnded();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QPoint mPressPosition;
};
