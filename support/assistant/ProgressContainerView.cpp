#include "support/assistant/ProgressContainerView.h"

#include "support/assistant/SymbolImage.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

ProgressContainerView::ProgressContainerView(QWidget* indicator, const QString& text,
                                             std::optional<QString> subText, QWidget* parent)
    : QWidget(parent), mText(new QLabel(text)), mCancelButton(new QToolButton) {
    auto* column = new QVBoxLayout(this);
    const int padding = subText ? 25 : 30;
    column->setContentsMargins(0, padding, 0, padding);
    column->addWidget(indicator, 0, Qt::AlignHCenter);
    column->addStretch();
    auto* row = new QHBoxLayout;
    QFont headline = mText->font();
    headline.setWeight(QFont::Medium);
    headline.setPointSizeF(headline.pointSizeF() + 1);
    mText->setFont(headline);
    mText->setForegroundRole(QPalette::PlaceholderText);
    row->addStretch();
    row->addWidget(mText);
    mCancelButton->setAutoRaise(true);
    mCancelButton->setIcon(SymbolImage::icon(QStringLiteral("xmark.circle.fill")));
    mCancelButton->setIconSize(QSize(12, 12));
    mCancelButton->setToolTip(QStringLiteral("Cancel"));
    mCancelButton->setCursor(Qt::PointingHandCursor);
    connect(mCancelButton, &QToolButton::clicked, this, &ProgressContainerView::cancelClicked);
    row->addWidget(mCancelButton);
    row->addStretch();
    column->addLayout(row);
    if (subText) {
        mSubText = new QLabel(*subText);
        mSubText->setForegroundRole(QPalette::PlaceholderText);
        mSubText->setAlignment(Qt::AlignHCenter);
        column->addWidget(mSubText);
    }
}

QString ProgressContainerView::text() const {
    return mText->text();
}

void ProgressContainerView::setText(const QString& text) {
    mText->setText(text);
}

std::optional<QString> ProgressContainerView::subText() const {
    return mSubText ? std::optional(mSubText->text()) : std::nullopt;
}

void ProgressContainerView::setSubText(const QString& subText) {
    if (mSubText)
        mSubText->setText(subText);
}
