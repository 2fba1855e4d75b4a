// Puts one text on the clipboard and confirms it with a check mark for 0.6 s. Main thread only.
#pragma once

#include <QToolButton>

class CopyButton : public QToolButton {
    Q_OBJECT
public:
    static constexpr int ConfirmationMilliseconds = 600;

    explicit CopyButton(QString textToCopy, QWidget* parent = nullptr);

    QString textToCopy() const { return mTextToCopy; }
    bool copied() const { return mCopied; }
    QString imageName() const;

private:
    void copy();
    void setCopied(bool copied);

    const QString mTextToCopy;
    bool mCopied = false;
};
