// The layout both faces of the progress sheet share: an indicator, then the text with a cancel button, and
// an optional line under it. Main thread only.
#pragma once

#include <QWidget>

#include <optional>

class QLabel;
class QToolButton;

class ProgressContainerView : public QWidget {
    Q_OBJECT
public:
    ProgressContainerView(QWidget* indicator, const QString& text, std::optional<QString> subText,
                          QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);
    std::optional<QString> subText() const;
    void setSubText(const QString& subText);
    QToolButton* cancelButton() const { return mCancelButton; }

signals:
    void cancelClicked();

private:
    QLabel* mText;
    QLabel* mSubText = nullptr;
    QToolButton* mCancelButton;
};
