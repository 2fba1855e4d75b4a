/*
 * Lays out one row of widgets: the fader column at the left, a grid of counters and bars in the
 * middle, the lamp and the buttons at the right. Values come in through the setters, which write
 * straight to the child widgets, and the operator's moves go out through the connections made at
 * the end of the constructor. Three flags are kept between calls (streaming, output running,
 * formatters enabled), and the lamp and the enabled look of the big counters are worked out from
 * them again whenever one changes. The setters use the child widgets without a null check, because
 * the constructor creates them all.
 */
#include "PlaylistWindowDisplay.h"

#include "PlaylistPlayback.h"

#include "clips/SoundClip.h"
#include "core/UserDefaults.h"
#include "ui/ClickByPassTextField.h"
#include "ui/CountdownFormatter.h"
#include "ui/CountersBackgroundView.h"
#include "ui/ElapsedBigTextField.h"
#include "ui/ElapsedFormatter.h"
#include "ui/IntroFormatter.h"
#include "ui/PlaybackProgressView.h"
#include "ui/RemainingBigTextField.h"
#include "ui/StatusIndicatorView.h"
#include "ui/VolumeControlView.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {
QLabel* smallCounter(const QString& name, QWidget* parent) {
    auto* label = new QLabel(SoundClip::stringWithSeconds(0), parent);
    label->setObjectName(name);
    return label;
}

// The big counters' menu: playlist (item 0, the preference on) or clip values.
QMenu* showMenu(const QString& playlistTitle, const QString& clipTitle, const QString& key, QWidget* parent) {
    auto* menu = new QMenu(parent);
    // The lambda holds its own copy of the key, since it runs when an action is triggered, long
    // after this function has returned.
    const auto choose = [key](bool playlist) {
        UserDefaults::sharedUserDefaults().setBool(playlist, key);
        UserDefaults::sharedUserDefaults().synchronize();
    };
    QObject::connect(menu->addAction(playlistTitle), &QAction::triggered, menu, [choose] { choose(true); });
    QObject::connect(menu->addAction(clipTitle), &QAction::triggered, menu, [choose] { choose(false); });
    return menu;
}

QToolButton* toggle(const QString& title, const QString& name, int tag, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setText(title);
    // The name is more than a label: the duck key command in PlaylistWindowEditing finds its
    // button by the name "duckButton", so renaming it there or here breaks the shortcut.
    button->setObjectName(name);
    button->setCheckable(true);
    button->setProperty("tag", tag);
    return button;
}
} // namespace

PlaylistWindowDisplay::PlaylistWindowDisplay(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);

    mFader = new VolumeControlView(this);
    mFader->setObjectName(QStringLiteral("volumeControlView"));
    mFader->setTag(PlaylistPlayback::FaderTag);
    mFader->setInterfaceStyle(0);
    mFader->setMinimumHeight(120);
    // The fader's level in whole dB, for reading only: a click neither selects nor edits it.
    mDocDBValue = new ClickByPassTextField(this);
    mDocDBValue->setObjectName(QStringLiteral("docDBValueTextField"));
    mDocDBValue->setAlignment(Qt::AlignCenter);
    mDocDBValue->setFrame(false);
    mDocDBValue->setReadOnly(true);
    mDocDBValue->setMaximumWidth(mFader->sizeHint().width());
    auto* faderColumn = new QVBoxLayout;
    faderColumn->setSpacing(2);
    faderColumn->addWidget(mFader, 1);
    faderColumn->addWidget(mDocDBValue);
    row->addLayout(faderColumn);
    // Filled by hand once, because the connection that keeps the field in step with the fader is
    // made further down.
    showFaderLevel();

    auto* countersBackground = new CountersBackgroundView(this);
    countersBackground->setObjectName(QStringLiteral("counterBackgroundView"));
    auto* counters = new QGridLayout(countersBackground);
    mElapsedBig = new ElapsedBigTextField(this);
    mElapsedBig->setObjectName(QStringLiteral("elapsedBigTextField"));
    mElapsedBig->setFormatter(std::make_unique<ElapsedFormatter>());
    mRemainingBig = new RemainingBigTextField(this);
    mRemainingBig->setObjectName(QStringLiteral("remainingBigTextField"));
    mRemainingBig->setFormatter(std::make_unique<CountdownFormatter>());
    // The intro counter's menu has no preference of its own.
    mIntro = new BigCounterTextField(QString(), this);
    mIntro->setObjectName(QStringLiteral("introTextField"));
    mIntro->setFormatter(std::make_unique<IntroFormatter>());
    // The menu's parent is the counter it belongs to, so it is deleted with that counter.
    mElapsedBig->setContextualMenu(showMenu(tr("Playlist Elapsed"), tr("Clip Elapsed"),
                                            QStringLiteral("showPlaylistElasped"), mElapsedBig));
    mRemainingBig->setContextualMenu(showMenu(tr("Playlist Remaining"), tr("Clip Remaining"),
                                              QStringLiteral("showPlaylistRemaining"), mRemainingBig));
    // The intro bar under its counter empties as the intro runs out.
    mIntroProgress = new PlaybackProgressView(this);
    mIntroProgress->setObjectName(QStringLiteral("introProgressView"));
    mIntroProgress->setColorScheme(PlaybackProgressView::BlueColorScheme);
    mIntroProgress->setMinimumHeight(4);
    auto* intro = new QVBoxLayout;
    intro->setSpacing(2);
    intro->addWidget(mIntro);
    intro->addWidget(mIntroProgress);
    counters->addWidget(mElapsedBig, 0, 0);
    counters->addLayout(intro, 0, 1);
    counters->addWidget(mRemainingBig, 0, 2);

    mClipProgress = new PlaybackProgressView(this);
    mClipProgress->setObjectName(QStringLiteral("clipProgressView"));
    mClipProgress->setColorScheme(PlaybackProgressView::BlueColorScheme);
    mClipProgress->setMinimumHeight(8);
    mPlaylistProgress = new PlaybackProgressView(this);
    mPlaylistProgress->setObjectName(QStringLiteral("playlistProgressView"));
    mPlaylistProgress->setColorScheme(PlaybackProgressView::RedColorScheme);
    mPlaylistProgress->setMinimumHeight(8);
    mItemElapsed = smallCounter(QStringLiteral("itemElapsedTextField"), this);
    mItemRemaining = smallCounter(QStringLiteral("itemRemainingTextField"), this);
    mItemTotalTime = smallCounter(QStringLiteral("itemTotalTimeTextField"), this);
    mPlaylistElapsed = smallCounter(QStringLiteral("playlistElapsedTextField"), this);
    mPlaylistRemaining = smallCounter(QStringLiteral("playlistRemainingTextField"), this);
    counters->addWidget(mItemElapsed, 1, 0);
    counters->addWidget(mItemTotalTime, 1, 1, Qt::AlignHCenter);
    counters->addWidget(mItemRemaining, 1, 2, Qt::AlignRight);
    // The bars span all three grid columns, so they stay as wide as the counters above them
    // together.
    counters->addWidget(mClipProgress, 2, 0, 1, 3);
    counters->addWidget(mPlaylistElapsed, 3, 0);
    counters->addWidget(mPlaylistRemaining, 3, 2, Qt::AlignRight);
    counters->addWidget(mPlaylistProgress, 4, 0, 1, 3);
    row->addWidget(countersBackground, 1);

    auto* buttons = new QVBoxLayout;
    mStatusIndicator = new StatusIndicatorView(this);
    mStatusIndicator->setObjectName(QStringLiteral("statusIndicatorView"));
    // The lamp starts idle and hidden. The flags start as "running" and "not streaming", and
    // setOutputRunning() ignores an unchanged value, so the lamp stays this way until streaming is
    // set or the output stops.
    mStatusIndicator->setStatus(StatusIndicatorView::Idle);
    mStatusIndicator->hide();
    mDuckButton = toggle(tr("Duck"), QStringLiteral("duckButton"), PlaylistPlayback::DuckButtonTag, this);
    mMicrophoneButton =
        toggle(tr("Mic"), QStringLiteral("microphoneButton"), PlaylistPlayback::MicrophoneButtonTag, this);
    buttons->addWidget(mStatusIndicator, 0, Qt::AlignHCenter);
    buttons->addWidget(mDuckButton);
    buttons->addWidget(mMicrophoneButton);
    buttons->addStretch(1);
    row->addLayout(buttons);

    // The field is brought up to date before the signal goes out, so a receiver that reads it
    // finds the new level.
    connect(mFader, &VolumeControlView::volumeDidChange, this, [this] {
        showFaderLevel();
        emit faderMoved();
    });
    // clicked() comes from a press or from click(), not from setChecked(). A state written by
    // setDuckButtonState() is therefore not sent back out as a push of the operator's.
    connect(mDuckButton, &QAbstractButton::clicked, this, [this](bool on) { emit duckPushed(on ? 1 : 0); });
    connect(mMicrophoneButton, &QAbstractButton::clicked, this, [this] { emit microphonePushed(); });
    connect(mClipProgress, &PlaybackProgressView::setMoviePosition, this,
            [this](float position, PlaybackProgressView*) { emit clipPositionRequested(position); });
    // Comes last because it writes to the counters, both bars and the fader's meters, which must
    // exist by then.
    resetCounters();
}

// The small counters get text made here, while the big ones get the bare number and leave the text
// to their formatters. Whether a big counter stands for the clip or the playlist is already
// settled in the values passed in: the preferences written by the menus are not read here.
void PlaylistWindowDisplay::showCounters(const PlaylistPlaybackView::Counters& c) {
    mClipProgress->setDoubleValue(c.clipRatio);
    mPlaylistProgress->setDoubleValue(c.playlistRatio);
    mItemElapsed->setText(SoundClip::stringWithSeconds(c.itemElapsed));
    mItemRemaining->setText(SoundClip::stringWithSeconds(c.itemRemaining));
    mPlaylistElapsed->setText(SoundClip::stringWithSeconds(c.playlistElapsed));
    mPlaylistRemaining->setText(SoundClip::stringWithSeconds(c.playlistRemaining));
    mElapsedBig->setDoubleValue(c.bigElapsed);
    mRemainingBig->setDoubleValue(c.bigRemaining);
}

void PlaylistWindowDisplay::resetCounters() {
    showCounters({});
    // Silence is the bottom of the decibel scale, not 0, which would be a loud level.
    setMeters(VolumeControlView::MinimumDecibels, VolumeControlView::MinimumDecibels);
}

void PlaylistWindowDisplay::setMeters(float leftDB, float rightDB) {
    mFader->setLeftVuMeterValueInDB(leftDB);
    mFader->setRightVuMeterValueInDB(rightDB);
}

void PlaylistWindowDisplay::setIntroCountdown(double remaining, double duration) {
    mIntro->setDoubleValue(remaining);
    // The bar takes a ratio from 0 to 1: 3 s left of 12 gives 0.25. A clip without an intro has
    // duration 0 and gives an empty bar instead of a division by zero, and a remaining time beyond
    // the duration is held at 1.
    mIntroProgress->setDoubleValue(duration > 0.0 ? std::clamp(remaining / duration, 0.0, 1.0) : 0.0);
}

void PlaylistWindowDisplay::setItemTotalTime(double seconds) {
    mItemTotalTime->setText(SoundClip::stringWithSeconds(seconds));
    // The clip bar needs the length in seconds as well, since showCounters() hands it only a
    // ratio.
    mClipProgress->setDurationInSeconds(seconds);
}

void PlaylistWindowDisplay::setDuckButtonState(int state) {
    // Only 1 counts as on: any other value leaves the button unchecked.
    mDuckButton->setChecked(state == 1);
}

void PlaylistWindowDisplay::setMicrophoneButtonState(int state) {
    mMicrophoneButton->setChecked(state == 1);
}

void PlaylistWindowDisplay::setStreaming(bool streaming) {
    mStreaming = streaming;
    mStatusIndicator->showOutputState(mOutputRunning, mStreaming);
}

// An unchanged value returns early, so repeated reports cost no redraw. After a change the
// remembered enabled flag is applied again, because the counters depend on both flags.
void PlaylistWindowDisplay::setOutputRunning(bool running) {
    if (running == mOutputRunning)
        return;
    mOutputRunning = running;
    mStatusIndicator->showOutputState(mOutputRunning, mStreaming);
    setFormattersEnabled(mFormattersEnabled);
}

void PlaylistWindowDisplay::setFormattersEnabled(bool enabled) {
    mFormattersEnabled = enabled;
    // A counter is enabled only if the caller asks for it and the output runs. The wish is stored
    // unmixed, so counters dimmed by a stopped output come back by themselves once it runs again.
    for (BigCounterTextField* field : {mElapsedBig, mRemainingBig, mIntro})
        field->setIsEnabled(enabled && mOutputRunning);
    mClipProgress->update();
    mPlaylistProgress->update();
    mIntroProgress->update();
}

void PlaylistWindowDisplay::showFaderLevel() {
    // The cast cuts towards zero and does not round: -3.7 dB shows as -3.
    mDocDBValue->setText(QString::number(static_cast<int>(mFader->cursorPositionInDB())));
}
