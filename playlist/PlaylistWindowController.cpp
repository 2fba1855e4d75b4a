#include "PlaylistWindowController.h"

#include "FileReveal.h"
#include "PlaylistDocument.h"
#include "PlaylistPlayback.h"
#include "PlaylistTableCellView.h"
#include "PlaylistWindowPlayback.h"

#include "clips/AutoInOutPoints.h"
#include "clips/SoundClip.h"
#include "platform/PlistValue.h"
#include "platform/StandardPaths.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <cstdio>

namespace {

PlaylistWindowController::OutputListProvider& outputListProvider() {
    static PlaylistWindowController::OutputListProvider provider;
    return provider;
}

QAbstractButton* makeOptionButton(const QString& title, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setText(title);
    button->setCheckable(true);
    return button;
}

} // namespace

void PlaylistWindowController::setOutputListProvider(OutputListProvider provider) {
    outputListProvider() = std::move(provider);
}

int PlaylistWindowController::indexOfOutputToSelect(const QList<OutputChoice>& outputs,
                                                    const QString& storedUniqueID) {
    for (int i = 0; i < outputs.size(); ++i)
        if (outputs[i].uniqueID == storedUniqueID)
            return i;
    int chosen = outputs.isEmpty() ? -1 : 0;
    for (int i = 0; i < outputs.size(); ++i)
        if (outputs[i].isDefault)
            chosen = i; // the last default output wins
    return chosen;
}

PlaylistWindowController::PlaylistWindowController(PlaylistDocument* document)
    : platform::WindowController(document), mDocument(document) {
    setDocument(document);
    if (document)
        mPlayback = new PlaylistWindowPlayback(
            this, QDir(platform::StandardPaths::ombrelDataFolder())
                      .filePath(QStringLiteral("PlaybackPositions/%1.plist").arg(document->uniqueID())));
    auto& center = platform::NotificationCenter::defaultCenter();
    mObservers.push_back(center.addObserver(QStringLiteral("PostMixDidChange"), nullptr, [this](const auto&) {
        QMetaObject::invokeMethod(
            this, [this] { postMixDidChange(); }, Qt::AutoConnection);
    }));
    mObservers.push_back(center.addObserver(
        QStringLiteral("autoInOutLevelDidChange"), nullptr,
        [this](const platform::Notification& notification) {
            const QVariantMap levels = notification.object.toMap();
            const double in = platform::PlistValue::doubleValue(levels.value(QStringLiteral("AutoInLevel")));
            const double out =
                platform::PlistValue::doubleValue(levels.value(QStringLiteral("AutoOutLevel")));
            QMetaObject::invokeMethod(
                this, [this, in, out] { autoInOutLevelDidChange(in, out); }, Qt::AutoConnection);
        }));
}

PlaylistWindowController::~PlaylistWindowController() {
    // Nothing that was scheduled may reach this controller once it goes: observers first, then the table.
    mObservers.clear();
    if (mTableView) {
        mTableView->disconnect(this);
        mTableView->setDataSource(nullptr);
    }
}

QWidget* PlaylistWindowController::makeWindow() {
    auto* window = new QWidget;
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->resize(720, 640);
    auto* layout = new QVBoxLayout(window);

    auto* top = new QHBoxLayout;
    mConfiguredOutputPopUpButton = new QComboBox(window);
    mConfiguredOutputPopUpButton->setObjectName(QStringLiteral("configuredOutputPopUpButton"));
    mConfiguredOutputBLabel = new QLabel(QStringLiteral("B"), window);
    mConfiguredOutputBPopUpButton = new QComboBox(window);
    mConfiguredOutputBPopUpButton->setObjectName(QStringLiteral("configuredOutputBPopUpButton"));
    mConfiguredOutputBLabel->hide();
    mConfiguredOutputBPopUpButton->hide();
    top->addWidget(mConfiguredOutputPopUpButton, 1);
    top->addWidget(mConfiguredOutputBLabel);
    top->addWidget(mConfiguredOutputBPopUpButton, 1);
    mChainButton = makeOptionButton(tr("Chain"), window);
    mAutoChainButton = makeOptionButton(tr("Auto"), window);
    mLoopButton = makeOptionButton(tr("Loop"), window);
    mFadeOtherDocumentsButton = makeOptionButton(tr("Fade Others"), window);
    mAbrollButton = makeOptionButton(tr("A/B"), window);
    for (QAbstractButton* button :
         {mChainButton, mAutoChainButton, mLoopButton, mFadeOtherDocumentsButton, mAbrollButton})
        top->addWidget(button);
    // The transport: previous, stop, pause, play, next, in the order of its requests.
    const QStringList transport{tr("Previous"), tr("Stop"), tr("Pause"), tr("Play"), tr("Next")};
    for (int segment = 0; segment < transport.size(); ++segment) {
        auto* button = new QToolButton(window);
        button->setText(transport[segment]);
        button->setObjectName(QStringLiteral("playbackSegment%1").arg(segment));
        connect(button, &QToolButton::clicked, this, [this, segment] {
            if (PlaylistPlayback* p = playback())
                p->playbackControlsPushed(segment);
        });
        top->addWidget(button);
    }
    layout->addLayout(top);

    mTableView = new RowTableView(window);
    mTableView->setObjectName(QStringLiteral("tableView"));
    layout->addWidget(mTableView, 1);

    auto* bottom = new QHBoxLayout;
    mClipCountTextField = new QLabel(window);
    mSelectedClipCountTextField = new QLabel(window);
    mPlaylistTotalTimeTextField = new QLabel(window);
    mPlaylistTotalTimeTextField->hide();
    bottom->addWidget(mClipCountTextField, 1);
    bottom->addWidget(mSelectedClipCountTextField);
    layout->addLayout(bottom);

    connect(mTableView, &RowTableView::selectionDidChange, this,
            &PlaylistWindowController::tableViewSelectionDidChange);
    connect(mTableView, &RowTableView::doubleAction, this, &PlaylistWindowController::doubleClick);
    connect(mTableView, &RowTableView::rowClicked, this, [this](int row) {
        if (row >= 0)
            mLastClickedRow = row;
    });
    connect(mTableView, &RowTableView::boundsDidChange, this,
            &PlaylistWindowController::playlistBoundsChanged);
    connect(mTableView, &RowTableView::scrollAnimationDidEnd, this,
            &PlaylistWindowController::activePlaylistBoundsChangedNotification);
    connect(mConfiguredOutputPopUpButton, &QComboBox::activated, this, [this](int index) {
        if (mDocument && index >= 0 && mPlayback)
            mPlayback->playback()->outputPopUpButtonChanged(
                mConfiguredOutputPopUpButton->itemData(index).toString(), true);
    });
    const auto bindOption = [this](QAbstractButton* button, auto setter) {
        connect(button, &QAbstractButton::toggled, this, [this, setter](bool on) {
            if (mDocument)
                (mDocument->*setter)(on);
        });
    };
    bindOption(mChainButton, &PlaylistDocument::setChain);
    bindOption(mAutoChainButton, &PlaylistDocument::setAutoChain);
    bindOption(mLoopButton, &PlaylistDocument::setLoop);
    bindOption(mFadeOtherDocumentsButton, &PlaylistDocument::setFadeOtherDocuments);
    connect(mAbrollButton, &QAbstractButton::toggled, this, [this](bool on) {
        if (mDocument)
            mDocument->setABRoll(on);
        mConfiguredOutputBLabel->setVisible(on);
        mConfiguredOutputBPopUpButton->setVisible(on);
    });
    window->installEventFilter(this);
    return window;
}

void PlaylistWindowController::loadWindow() {
    QWidget* shown = window();
    if (!mDocument)
        return;
    followDocumentTitle(shown, mDocument);

    mTableView->setRowHeight(kRowHeight);
    mTableView->setDataSource(this);
    // Every change of the clip list shows at once; the editing code may still reload on its own.
    connect(mDocument, &PlaylistDocument::playlistItemsChanged, this, [this] {
        tableViewReloadData();
        updatePlaylistInfo();
    });
    updatePlaylistInfo();
    mDocument->computeStartTimeCode();
    reloadCellsBackGround();
    updateSelectedClipsTextField();
    mPositionCacheFilePath =
        QDir(platform::StandardPaths::ombrelDataFolder())
            .filePath(QStringLiteral("PlaybackPositions/%1.plist").arg(mDocument->uniqueID()));
    audioDevicesChanged();
    updateOptionButtons();
}

void PlaylistWindowController::updateOptionButtons() {
    if (!mDocument)
        return;
    const QSignalBlocker chain(mChainButton), autoChain(mAutoChainButton), loop(mLoopButton),
        fade(mFadeOtherDocumentsButton), abRoll(mAbrollButton);
    mChainButton->setChecked(mDocument->chain());
    mAutoChainButton->setChecked(mDocument->autoChain());
    mLoopButton->setChecked(mDocument->loop());
    mFadeOtherDocumentsButton->setChecked(mDocument->fadeOtherDocuments());
    mAbrollButton->setChecked(mDocument->abRoll());
}

void PlaylistWindowController::updateStatesForPlaylistGeneralOptionPlaylistGeneralOption() {
    if (!mDocument)
        return;
    mDocument->applyGeneralOptionPreferences();
    if (mChainButton)
        updateOptionButtons();
}

void PlaylistWindowController::postMixDidChange() {
    mPostMix = PlaylistDocument::preference("PostMixVuMeter");
}

void PlaylistWindowController::autoInOutLevelDidChange(double inLevel, double outLevel) {
    mInPointTriggerLevel = float(inLevel);
    mOutPointTriggerLevel = float(outLevel);
    if (!mDocument)
        return;
    const QList<SoundClipPtr> clips = mDocument->playlistItems();
    for (int i = 0; i < clips.size(); ++i) {
        const WaveformDataPtr waveform =
            PlaylistDocument::waveformForMediaItem(clips[i]->mediaItemUniqueID());
        AutoInOutPoints::findPointsForClip(*clips[i], waveform.get(), mInPointTriggerLevel,
                                           mOutPointTriggerLevel, false);
        reloadWaformsAtIndex(i);
    }
    mDocument->computeStartTimeCode();
    updatePlaylistInfo();
    reloadTimeInfos();
}

void PlaylistWindowController::audioDevicesChanged() {
    if (!mConfiguredOutputPopUpButton || !mDocument)
        return;
    const QList<OutputChoice> outputs = outputListProvider() ? outputListProvider()() : QList<OutputChoice>();
    for (QComboBox* popUp : {mConfiguredOutputPopUpButton, mConfiguredOutputBPopUpButton}) {
        const QSignalBlocker blocker(popUp);
        popUp->clear();
        for (const OutputChoice& output : outputs)
            popUp->addItem(output.name, output.uniqueID);
    }
    const int index = indexOfOutputToSelect(outputs, mDocument->configuredOutputUniqueID());
    if (index >= 0) {
        mConfiguredOutputPopUpButton->setCurrentIndex(index);
        // A playlist whose output is gone plays on the default one from now on.
        mDocument->setConfiguredOutputUniqueID(outputs[index].uniqueID);
        if (mPlayback)
            mPlayback->playback()->setSelectedOutputUniqueID(outputs[index].uniqueID);
    }
    const int indexB = mConfiguredOutputBPopUpButton->findData(mDocument->configuredOutputBUniqueID());
    if (indexB >= 0) {
        mConfiguredOutputBPopUpButton->setCurrentIndex(indexB);
        if (mPlayback)
            mPlayback->playback()->setSelectedOutputBUniqueID(mDocument->configuredOutputBUniqueID());
    }
}

bool PlaylistWindowController::selectConfiguredOutputWithUniqueID(const QString& uniqueID) {
    if (!mConfiguredOutputPopUpButton)
        return false;
    const int index = mConfiguredOutputPopUpButton->findData(uniqueID);
    if (index < 0)
        return false;
    mConfiguredOutputPopUpButton->setCurrentIndex(index);
    if (mPlayback)
        mPlayback->playback()->outputPopUpButtonChanged(uniqueID, false);
    return true;
}

void PlaylistWindowController::tableViewReloadData() {
    if (mTableView)
        mTableView->reloadData();
}

PlaylistTableCellView* PlaylistWindowController::cellAtRow(int row) const {
    return mTableView ? qobject_cast<PlaylistTableCellView*>(mTableView->viewAtRow(row)) : nullptr;
}

void PlaylistWindowController::reloadTimeInfos() {
    if (!mTableView)
        return;
    for (int row : mTableView->rowsWithViews())
        if (PlaylistTableCellView* cell = cellAtRow(row))
            cell->updateDurationAndInOutPoint();
}

void PlaylistWindowController::reloadCellsBackGround() {
    if (!mTableView)
        return;
    for (int row : mTableView->rowsWithViews())
        reloadCellsBackGroundAtIndex(row);
}

void PlaylistWindowController::reloadCellsBackGroundAtIndex(int index) {
    if (PlaylistTableCellView* cell = cellAtRow(index)) {
        cell->setIndex(index);
        cell->updateBackgroundCellWithAnimation(false);
    }
}

void PlaylistWindowController::reloadWaformsAtIndex(int index) {
    if (!mDocument || index < 0 || index >= mDocument->playlistItems().size())
        return;
    PlaylistTableCellView* cell = cellAtRow(index);
    if (!cell)
        return;
    cell->setNextSoundClip(mDocument->nextClipAfterPlaylistItem(mDocument->playlistItems()[index]));
    cell->updateWaveforms();
    cell->updateDurationAndInOutPoint();
}

void PlaylistWindowController::reloadNextSoundClipForCells() {
    if (!mTableView || !mDocument)
        return;
    for (int row : mTableView->rowsWithViews()) {
        PlaylistTableCellView* cell = cellAtRow(row);
        if (!cell || row >= mDocument->playlistItems().size())
            continue;
        cell->setNextSoundClip(mDocument->nextClipAfterPlaylistItem(mDocument->playlistItems()[row]));
        cell->updateWaveforms();
    }
}

QString PlaylistWindowController::playlistInfoLine(const QString& duration, qsizetype count) {
    return count == 1 ? QStringLiteral("Playlist: %1 (%2 item)").arg(duration).arg(count)
                      : QStringLiteral("Playlist: %1 (%2 items)").arg(duration).arg(count);
}

QString PlaylistWindowController::selectionInfoLine(const QString& duration, qsizetype count) {
    return count == 1 ? QStringLiteral("Selection: %1 (1 item)").arg(duration)
                      : QStringLiteral("Selection: %1 (%2 items)").arg(duration).arg(count);
}

QString PlaylistWindowController::playlistDurationString() const {
    return mDocument ? mDocument->totalDurationAsString() : QString();
}

void PlaylistWindowController::updatePlaylistInfo() {
    if (!mClipCountTextField || !mDocument)
        return;
    mClipCountTextField->setText(
        playlistInfoLine(playlistDurationString(), mDocument->playlistItems().size()));
    mPlaylistTotalTimeTextField->setText(QString::number(mDocument->totalDurationInSeconds()));
}

void PlaylistWindowController::updateSelectedClipsTextField() {
    if (!mSelectedClipCountTextField)
        return;
    const QList<SoundClipPtr> clips = selectedClips();
    double seconds = 0.0;
    for (const SoundClipPtr& clip : clips)
        seconds += clip->durationInSeconds();
    mSelectedClipCountTextField->setText(
        selectionInfoLine(SoundClip::stringWithSeconds(seconds), clips.size()));
}

int PlaylistWindowController::numberOfClipInTableView() const {
    return mDocument ? int(mDocument->playlistItems().size()) : 0;
}

QList<PlaylistWindowController::SoundClipPtr> PlaylistWindowController::selectedClips() const {
    QList<SoundClipPtr> clips;
    if (!mTableView || !mDocument)
        return clips;
    for (int row : mTableView->selectedRows())
        if (row < mDocument->playlistItems().size())
            clips.append(mDocument->playlistItems()[row]);
    return clips;
}

int PlaylistWindowController::numberOfRowsInTableView(RowTableView*) {
    return numberOfClipInTableView();
}

int PlaylistWindowController::heightOfRow(RowTableView* table, int row) {
    if (!mDocument || row < 0 || row >= mDocument->playlistItems().size() || !mDocument->playlistItems()[row])
        return kNonClipRowHeight;
    return table->rowHeight() +
           (mDocument->playlistItems()[row]->waveformDisplayed() ? kWaveformExtraHeight : 0);
}

QWidget* PlaylistWindowController::viewForRow(RowTableView* table, int row) {
    if (table != mTableView || !mDocument || row < 0 || row >= mDocument->playlistItems().size())
        return nullptr;
    const SoundClipPtr& clip = mDocument->playlistItems()[row];
    if (!clip)
        return nullptr;
    auto* cell = new PlaylistTableCellView;
    cell->setSoundClip(clip, row, mDocument->nextClipAfterPlaylistItem(clip), this);
    return cell;
}

void PlaylistWindowController::tableViewSelectionDidChange() {
    updateSelectedClipsTextField();
    const QList<SoundClipPtr> clips = selectedClips();
    QVariantList objects;
    objects.reserve(clips.size());
    for (const SoundClipPtr& clip : clips)
        objects.append(QVariant::fromValue(clip));
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("SoundClipSelectionDidChange"),
                                                       objects);
    if (mTableView->selectedRow() >= 0)
        mLastClickedRow = mTableView->selectedRow();
    reloadCellsBackGround();
}

void PlaylistWindowController::doubleClick(int row) {
    if (!mDocument || mDocument->playlistItems().isEmpty())
        return;
    if (row < 0 || row >= mDocument->playlistItems().size())
        return;
    SoundClipPtr clip = mDocument->playlistItems()[row];
    if (!QFileInfo::exists(clip->mediaFilePath())) {
        clip->setPlaybackStatus(3);
        reloadCellsBackGroundAtIndex(row);
        std::fprintf(stderr, "%s\n",
                     qPrintable(QStringLiteral("Error: clip %1 is offline").arg(clip->title())));
        clip = validSoundClipAfterSoundClip(clip);
    }
    if (clip)
        emit startClipRequested(clip, -1.0);
    mDocument->computeStartTimeCode();
    updatePlaylistInfo();
    reloadTimeInfos();
}

void PlaylistWindowController::scrollClipToCenter(int row, bool animate) {
    if (!mTableView || row < 0 || row >= mTableView->numberOfRows()) {
        std::fprintf(stderr, "ScrollClipToCenter: inClipIndex out of bounds\n");
        return;
    }
    if (!mBoundsChangedNotificationsEnabled)
        return;
    const QRect rect = mTableView->rectOfRow(row);
    const int origin =
        RowTableLayout::centeringOrigin(rect.y(), rect.height(), mTableView->visibleRect().height());
    if (animate)
        mBoundsChangedNotificationsEnabled = false;
    mTableView->scrollToOrigin(origin, animate);
}

void PlaylistWindowController::scrollToPlayingItem() {
    scrollClipToCenter(indexOfCurrentlyPlayingClip(), true);
}

void PlaylistWindowController::activePlaylistBoundsChangedNotification() {
    mBoundsChangedNotificationsEnabled = true;
}

void PlaylistWindowController::playlistBoundsChanged() {
    if (!hasPlaybackInstances() || !mAutoFollowPlayback || !mBoundsChangedNotificationsEnabled || !mTableView)
        return;
    const int playing = indexOfCurrentlyPlayingClip();
    if (playing < 0)
        return;
    if (RowTableLayout::rowLeftView(mTableView->rectOfRow(playing), mTableView->visibleRect()))
        mAutoFollowPlayback = false;
}

void PlaylistWindowController::revealInFinder() {
    if (!mDocument || mLastClickedRow < 0 || mLastClickedRow >= mDocument->playlistItems().size())
        return;
    FileReveal::revealPath(mDocument->playlistItems()[mLastClickedRow]->mediaFilePath());
}

PlaylistWindowController::SoundClipPtr
PlaylistWindowController::validSoundClipAfterSoundClip(const SoundClipPtr& clip) {
    if (!mDocument)
        return nullptr;
    // Every clip is looked at once at most, so a list of offline clips that loops ends the search.
    SoundClipPtr next = mDocument->nextClipAfterPlaylistItem(clip);
    for (qsizetype tries = 0; next && tries < mDocument->playlistItems().size(); ++tries) {
        if (QFileInfo::exists(next->mediaFilePath()) && next->validationStatus() != 1) {
            if (tries > 0)
                reloadCellsBackGroundAtIndex(
                    mDocument->indexOfPlaylistItemWithUniqueID(next->soundClipUniqueID()));
            return next;
        }
        std::fprintf(stderr, "%s\n",
                     qPrintable(QStringLiteral("Error: clip %1 is offline").arg(next->title())));
        if (next == clip)
            return nullptr;
        next = mDocument->nextClipAfterPlaylistItem(next);
    }
    return nullptr;
}

int PlaylistWindowController::indexOfCurrentlyPlayingClip() const {
    return mPlayback ? mPlayback->playback()->indexOfCurrentlyPlayingClip() : -1;
}

bool PlaylistWindowController::isPlaying() const {
    return mPlayback && mPlayback->playback()->isPlaying();
}

bool PlaylistWindowController::hasPlaybackInstances() const {
    return mPlayback && !mPlayback->playback()->playbackInstances().isEmpty();
}

PlaylistPlayback* PlaylistWindowController::playback() const {
    return mPlayback ? mPlayback->playback() : nullptr;
}

void PlaylistWindowController::performAfterDelay(int milliseconds, std::function<void()> work) {
    // The controller is the timer's context: when it goes, the call goes with it.
    QTimer::singleShot(milliseconds, this, std::move(work));
}

bool PlaylistWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Close && isWindowLoaded() && watched == window() && !mIsClosing) {
        if (!mDocument || !mDocument->canClose()) {
            event->ignore();
            return true;
        }
        mDocument->close();
        return false;
    }
    return platform::WindowController::eventFilter(watched, event);
}
