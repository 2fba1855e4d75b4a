// One line of text that rolls each new value into view from below, like a prompter. Main thread.
#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QPropertyAnimation;

class PromptTextScrollView : public QWidget {
    Q_OBJECT
public:
    static constexpr int RollMilliseconds = 1000;
    // When the previous text is replaced, ready for the next roll.
    static constexpr int TopTextDelayMilliseconds = 1200;

    explicit PromptTextScrollView(QWidget* parent = nullptr);

    void setStringValue(const QString& string);
    void startAnimation();
    void setTopTextFieldStringValue();

    QLabel* topTextField() const { return mTopTextField; }
    QLabel* bottomTextField() const { return mBottomTextField; }
    QWidget* documentView() const { return mDocumentView; }
    QPropertyAnimation* animation() const { return mAnimation; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* mDocumentView;
    QLabel* mTopTextField;
    QLabel* mBottomTextField;
    QPropertyAnimation* mAnimation;
    QString mNewStringValue;
};
