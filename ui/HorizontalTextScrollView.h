// One line of text, centred when it fits and otherwise scrolled to the left as a marquee, the text
// repeated around a separator. Main thread.
#pragma once

#include <QColor>
#include <QFont>
#include <QSize>
#include <QString>
#include <QWidget>

class QLabel;
class QPropertyAnimation;
class QTimer;

class HorizontalTextScrollView : public QWidget {
    Q_OBJECT
public:
    explicit HorizontalTextScrollView(QWidget* parent = nullptr);
    ~HorizontalTextScrollView() override;

    void setStringValue(const QString& string);
    QString originalStringValue() const { return mOriginalStringValue; }

    QString separator() const { return mSeparator; }
    void setSeparator(const QString& separator) { mSeparator = separator; }
    QFont textFont() const { return mFont; }
    void setTextFont(const QFont& font) { mFont = font; }
    QColor color() const { return mColor; }
    void setColor(const QColor& color) { mColor = color; }

    // The marquee's pieces, for the window and its tests.
    QLabel* textField() const { return mTextField; }
    QTimer* timer() const { return mTimer; }
    QPropertyAnimation* animation() const { return mAnimation; }
    bool isScrolling() const;
    // Seconds one pass takes: the field's width / 70.
    double passDuration() const;

    void startAnimation();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // scrollsWhenEqual: a re-layout after a resize scrolls a text exactly as wide as the view.
    void layOut(const QString& string, bool scrollsWhenEqual);

    QLabel* mTextField;
    QTimer* mTimer;
    QPropertyAnimation* mAnimation;
    QString mSeparator = QStringLiteral("-");
    QFont mFont;
    QColor mColor = Qt::black;
    QSize mTempSize;
    QString mOriginalStringValue;
};
