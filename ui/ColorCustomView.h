// A background of the device grey 216/255. Main thread.
#pragma once

#include <QColor>
#include <QWidget>

class ColorCustomView : public QWidget {
    Q_OBJECT
public:
    explicit ColorCustomView(QWidget* parent = nullptr) : QWidget(parent) {}

    static QColor fillColor();
    // Kept for the interface files; the drawing does not use it.
    QColor color() const { return mColor; }
    void setColor(const QColor& color) { mColor = color; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor mColor = Qt::gray;
};
