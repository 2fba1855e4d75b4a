// A background filled with one colour (white unless set). Main thread.
#pragma once

#include <QColor>
#include <QWidget>

class QTRSnowColorView : public QWidget {
    Q_OBJECT
public:
    explicit QTRSnowColorView(QWidget* parent = nullptr) : QWidget(parent) {}

    QColor color() const { return mColor; }
    void setColor(const QColor& color) {
        mColor = color;
        update();
    }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor mColor = Qt::white;
};
