#include "support/assistant/CopyButton.h"

#include "support/assistant/SymbolImage.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTimer>

CopyButton::CopyButton(QString textToCopy, QWidget* parent)
    : QToolButton(parent), mTextToCopy(std::move(textToCopy)) {
    setAutoRaise(true);
    setIconSize(QSize(20, 20));
    setCursor(Qt::PointingHandCursor);
    setToolTip(QStringLiteral("Copy"));
    setCopied(false);
    connect(this, &QToolButton::clicked, this, &CopyButton::copy);
}

QString CopyButton::imageName() const {
    return mCopied ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("doc.on.clipboard.fill");
}

void CopyButton::copy() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(mTextToCopy);
    setCopied(true);
    // Every click schedules its own reset.
    QTimer::singleShot(ConfirmationMilliseconds, this, [this] { setCopied(false); });
}

void CopyButton::setCopied(bool copied) {
    mCopied = copied;
    setIcon(SymbolImage::icon(imageName()));
    setIconSize(copied ? QSize(16, 16) : QSize(20, 20));
}
