#include "PlaylistTableCellView.h"

#include "PlaylistWindowController.h"
#include "RowTableView.h"

#include "clips/SoundClip.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

PlaylistTableCellView::PlaylistTableCellView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("PlaylistItemCell"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);
    mStartTimeTextField = new QLabel(this);
    mTitleTextField = new QLabel(this);
    mDurationTextField = new QLabel(this);
    mTitleTextField->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(mStartTimeTextField);
    layout->addWidget(mTitleTextField, 1);
    layout->addWidget(mDurationTextField);
    layout->setAlignment(Qt::AlignTop);
    for (QLabel* label : {mStartTimeTextField, mTitleTextField, mDurationTextField})
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PlaylistTableCellView::setSoundClip(const std::shared_ptr<SoundClip>& clip, int index,
                                         const std::shared_ptr<SoundClip>& nextClip,
                                         PlaylistWindowController* delegate) {
    mSoundClip = clip;
    mIndex = index;
    mNextSoundClip = nextClip;
    mDelegate = delegate;
    mTitleTextField->setText(mSoundClip ? mSoundClip->title() : QString());
    updateDurationAndInOutPoint();
    updateBackgroundCellWithAnimation(false);
}

void PlaylistTableCellView::updateDurationAndInOutPoint() {
    if (!mSoundClip)
        return;
    mStartTimeTextField->setText(mSoundClip->relativeStartTimeAsString());
    mDurationTextField->setText(SoundClip::stringWithSeconds(mSoundClip->durationInSeconds()));
}

void PlaylistTableCellView::updateBackgroundCellWithAnimation(bool) {
    RowTableView* table = mDelegate ? mDelegate->playlistTableView() : nullptr;
    mIsSelected = table && table->isRowSelected(mIndex);
    const QPalette::ColorRole text = mIsSelected ? QPalette::HighlightedText : QPalette::Text;
    for (QLabel* label : {mStartTimeTextField, mTitleTextField, mDurationTextField})
        label->setForegroundRole(text);
    update();
}

void PlaylistTableCellView::updateWaveforms() {
    // The waveform views come with the full row display.
}

QString PlaylistTableCellView::titleText() const {
    return mTitleTextField->text();
}
QString PlaylistTableCellView::startTimeText() const {
    return mStartTimeTextField->text();
}
QString PlaylistTableCellView::durationText() const {
    return mDurationTextField->text();
}

void PlaylistTableCellView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect frame = rect().adjusted(2, 1, -2, -1);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(palette().color(QPalette::Mid));
    painter.setBrush(mIsSelected ? palette().highlight() : palette().base());
    painter.drawRoundedRect(frame, 6, 6);
}
