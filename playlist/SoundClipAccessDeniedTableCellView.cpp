/*
 * Stacks two plain-text labels, title above path, and refills both from whatever clip it is
 * handed; the clip itself is not kept.
 */
#include "SoundClipAccessDeniedTableCellView.h"

#include <QLabel>
#include <QVBoxLayout>

SoundClipAccessDeniedTableCellView::SoundClipAccessDeniedTableCellView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("SoundClipAccessDenied"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 1, 6, 1);
    layout->setSpacing(0);
    mTitleField = new QLabel(this);
    mPathField = new QLabel(this);
    // Paths are shown as they are stored, never as markup.
    mTitleField->setTextFormat(Qt::PlainText);
    mPathField->setTextFormat(Qt::PlainText);
    QFont small = mPathField->font();
    // A 10-point font becomes 8.5 points, which ranks the path below the title.
    small.setPointSizeF(small.pointSizeF() * 0.85);
    mPathField->setFont(small);
    layout->addWidget(mTitleField);
    layout->addWidget(mPathField);
}

// A null clip empties both labels, so nothing of an earlier clip stays in the row.
void SoundClipAccessDeniedTableCellView::setSoundClip(const SoundClipPtr& clip) {
    mTitleField->setText(clip ? clip->title() : QString());
    mPathField->setText(clip ? clip->mediaFilePath() : QString());
}
