/*
 * Joins a playlist window's table to the code that edits the document. Keys, drags, drops and menu
 * choices come in here, become calls on mEditor, the playback or the waveform points, and the
 * window is then told what to redraw. It also runs the clip analysis: the initializer reports each
 * finished clip, the report is moved to the main thread, and the next clip is started until none
 * is left. attach() must have run before there is a table to work on, so most methods check their
 * pointers first. Start times are recomputed after point changes, and in batches during analysis.
 */
#include "PlaylistWindowEditing.h"

#include "ClipPasteboard.h"
#include "ClipPointEditor.h"
#include "MusicFoldersVerificationPanel.h"
#include "PlaylistClipStore.h"
#include "PlaylistDocument.h"
#include "PlaylistDropRules.h"
#include "PlaylistKeyCommands.h"
#include "PlaylistPlayback.h"
#include "PlaylistSearch.h"
#include "PlaylistTableCellView.h"
#include "PlaylistWindowController.h"
#include "RowTableView.h"

#include "audio/AUSoundPlayer.h"
#include "audio/PrelistenController.h"
#include "clips/WaveformView.h"
#include "core/AsRunLog.h"
#include "platform/AlertPresenter.h"
#include "platform/DragScroller.h"
#include "platform/DragSession.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBoxLayout>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QUndoStack>

namespace {
constexpr int kBarAnimationMilliseconds = 100;
constexpr int kWrapIndicatorMilliseconds = 2000;
} // namespace

// The object is both the editor's host and the initializer's delegate, so either may call back
// into it. The start times timer fires once per start: scheduleStartTimes() starts it again for
// the next batch.
PlaylistWindowEditing::PlaylistWindowEditing(PlaylistWindowController* window, PlaylistDocument* document)
    : QObject(window), mWindow(window), mDocument(document), mEditor(document, this),
      mInitializer(std::make_unique<SoundClipInitializer>(PlaylistClipStore::database())) {
    mInitializer->setDelegate(this);
    mStartTimesTimer.setSingleShot(true);
    connect(&mStartTimesTimer, &QTimer::timeout, this, [this] { workOutStartTimes(); });
}

PlaylistWindowEditing::~PlaylistWindowEditing() {
    // The workers end before the document and the window go.
    mInitializer->setDelegate(nullptr);
    // Ended here in the body, not with the other members, so that the rest of this object is still
    // whole while the workers finish.
    mInitializer.reset();
}

// Builds the analysis bar, the search bar and the two overlays, then hooks into the table. The
// bars start hidden and are shown by showAnalyzeProgressionViewAndLaunchAnalyze() and
// showSearchView(). Both widgets and the table belong to their Qt parents, not to this object.
void PlaylistWindowEditing::attach(QWidget* window, QBoxLayout* layout, int tableIndexInLayout,
                                   RowTableView* table) {
    mWindowWidget = window;
    mTable = table;

    mAnalyzeProgressionView = new QWidget(window);
    mAnalyzeProgressionView->setObjectName(QStringLiteral("analyzeProgressionView"));
    auto* analysis = new QHBoxLayout(mAnalyzeProgressionView);
    analysis->setContentsMargins(4, 0, 4, 0);
    mAnalyzingClipField = new QLabel(mAnalyzeProgressionView);
    mAnalyzeProgressIndicator = new QProgressBar(mAnalyzeProgressionView);
    mAnalyzeProgressIndicator->setTextVisible(false);
    auto* cancel = new QToolButton(mAnalyzeProgressionView);
    cancel->setText(tr("Stop"));
    connect(cancel, &QToolButton::clicked, this, [this] { cancelInitializerThreads(); });
    analysis->addWidget(mAnalyzingClipField, 1);
    analysis->addWidget(mAnalyzeProgressIndicator, 1);
    analysis->addWidget(cancel);
    mAnalyzeProgressionView->hide();

    mSearchView = new QWidget(window);
    mSearchView->setObjectName(QStringLiteral("searchView"));
    auto* search = new QHBoxLayout(mSearchView);
    search->setContentsMargins(4, 0, 4, 0);
    mSearchField = new QLineEdit(mSearchView);
    mSearchField->setObjectName(QStringLiteral("searchField"));
    mSearchField->setPlaceholderText(tr("Search"));
    mSearchField->setClearButtonEnabled(true);
    auto* previous = new QToolButton(mSearchView);
    previous->setArrowType(Qt::UpArrow);
    auto* next = new QToolButton(mSearchView);
    next->setArrowType(Qt::DownArrow);
    mMatchNumberLabel = new QLabel(mSearchView);
    auto* done = new QPushButton(tr("Done"), mSearchView);
    search->addWidget(mSearchField, 1);
    search->addWidget(previous);
    search->addWidget(next);
    search->addWidget(mMatchNumberLabel);
    search->addWidget(done);
    mSearchView->hide();
    // Each edit of the text searches at once, and Return moves on to the next match, as the down
    // arrow does.
    connect(mSearchField, &QLineEdit::textChanged, this, [this] { searchFieldChanged(); });
    connect(mSearchField, &QLineEdit::returnPressed, this, [this] { findNextClip(); });
    connect(previous, &QToolButton::clicked, this, [this] { findPreviousClip(); });
    connect(next, &QToolButton::clicked, this, [this] { findNextClip(); });
    connect(done, &QPushButton::clicked, this, [this] { hideSearchView(); });

    // Both bars go in at the table's own index, which pushes the table down. With the table at 2,
    // the search bar takes 2 and the table moves to 3; then the analysis bar takes 2, the search
    // bar 3 and the table 4. The analysis bar thus ends up on top.
    layout->insertWidget(tableIndexInLayout, mSearchView);
    layout->insertWidget(tableIndexInLayout, mAnalyzeProgressionView);

    // A child of the table and not of its viewport, so it stays in the middle while the rows
    // scroll beneath it.
    mWrapIndicator = new QLabel(table);
    mWrapIndicator->setObjectName(QStringLiteral("returnToBeginningEndingView"));
    mWrapIndicator->setAlignment(Qt::AlignCenter);
    mWrapIndicator->setStyleSheet(
        QStringLiteral("font-size: 48px; background: rgba(0,0,0,80); border-radius: 12px;"));
    mWrapIndicator->resize(96, 96);
    mWrapIndicator->hide();

    // A child of the viewport, so its geometry is in viewport coordinates:
    // showDropIndicatorAtRow() has to take the scroll offset off. Mouse events pass through it to
    // the viewport below.
    mDropIndicator = new QWidget(table->viewport());
    mDropIndicator->setObjectName(QStringLiteral("dropIndicator"));
    mDropIndicator->setAttribute(Qt::WA_TransparentForMouseEvents);
    mDropIndicator->setAutoFillBackground(true);
    QPalette indicator = mDropIndicator->palette();
    indicator.setColor(QPalette::Window, indicator.color(QPalette::Highlight));
    mDropIndicator->setPalette(indicator);
    mDropIndicator->hide();
    mViewport = table->viewport();
    mViewport->setAcceptDrops(true);
    // Two filters are needed, since a scroll area gets its mouse and drag events on the viewport
    // but its keys on the table itself. eventFilter() tells them apart by the watched object.
    mViewport->installEventFilter(this);
    // A drag held at the table's edge scrolls it, to drop beyond the rows in view.
    new platform::DragScroller(table);
    table->installEventFilter(this);
}

// Host of the editor.

QList<SoundClipPtr> PlaylistWindowEditing::soundClipsWithURLs(const QList<QUrl>& urls) {
    return mInitializer->soundClipsWithURLs(urls);
}

void PlaylistWindowEditing::analyseNewClips() {
    launchFiveAnalyzeThread();
}

// The search does not end at the first hit: a clip held by several playback instances is stopped
// in each of them. Instances without a clip or a player are passed over.
void PlaylistWindowEditing::stopPlaybackOfClip(const QString& soundClipUniqueID) {
    PlaylistPlayback* playback = mWindow ? mWindow->playback() : nullptr;
    if (!playback)
        return;
    for (const PlaybackInstancePtr& instance : playback->playbackInstances())
        if (instance && instance->soundClip() &&
            instance->soundClip()->soundClipUniqueID() == soundClipUniqueID)
            if (instance->soundPlayer())
                instance->soundPlayer()->stopPlayback();
}

void PlaylistWindowEditing::writeToAsRunLog(const QString& line, bool isProblem) {
    AsRunLog::shared().writeStringToLog(line, isProblem);
}

// Redraws what depends on the whole list. The start times are not computed here, so they must be
// right before this is called.
void PlaylistWindowEditing::playlistDidChange() {
    if (!mWindow)
        return;
    mWindow->updatePlaylistInfo();
    mWindow->reloadTimeInfos();
    mWindow->reloadCellsBackGround();
}

void PlaylistWindowEditing::selectRows(const QList<int>& rows) {
    if (!mTable)
        return;
    // An empty list clears the selection rather than leaving the old one.
    if (rows.isEmpty())
        mTable->deselectAll();
    else
        mTable->selectRows(rows, false);
}

void PlaylistWindowEditing::setLastClickedRow(int row) {
    if (mWindow)
        mWindow->setLastClickedRow(row);
}

// Delegate of the rows.

PlaylistDocument* PlaylistWindowEditing::playlistDocument() const {
    return mDocument;
}

RowTableView* PlaylistWindowEditing::playlistTableView() const {
    return mTable;
}

int PlaylistWindowEditing::indexOfCurrentlyPlayingClip() const {
    return mWindow ? mWindow->indexOfCurrentlyPlayingClip() : -1;
}

bool PlaylistWindowEditing::playlistIsPlaying() const {
    PlaylistPlayback* playback = mWindow ? mWindow->playback() : nullptr;
    return playback && playback->playlistIsPlaying();
}

// A window without a playback counts as running, so its rows are not shown as held by a stopped
// output.
bool PlaylistWindowEditing::outputIsRunning() const {
    PlaylistPlayback* playback = mWindow ? mWindow->playback() : nullptr;
    return !playback || playback->outputIsRunning();
}

// Counts as the key window if there is no window widget yet, and on the offscreen platform,
// whatever the real activation state is.
bool PlaylistWindowEditing::isKeyWindow() const {
    return !mWindowWidget || mWindowWidget->isActiveWindow() ||
           QGuiApplication::platformName() == "offscreen";
}

void PlaylistWindowEditing::makeDocumentDirty() {
    if (mDocument)
        mDocument->updateChangeCount(platform::Document::ChangeType::Done);
}

void PlaylistWindowEditing::updateVolumeForPlayingPlaybackInstance() {
    if (PlaylistPlayback* playback = mWindow ? mWindow->playback() : nullptr)
        playback->updateVolumeForPlayingPlaybackInstance();
}

// Start times come first, because the time columns and the playlist info redrawn next are read
// from them. The row is checked against the list only before the clip itself is fetched, so for
// row 0 the row above is asked for as -1.
void PlaylistWindowEditing::clipPointsDidChange(int row) {
    if (!mDocument)
        return;
    mDocument->computeStartTimeCode();
    if (mWindow) {
        mWindow->reloadWaformsAtIndex(row - 1); // the row above draws the segue into this clip
        mWindow->reloadTimeInfos();
        mWindow->updatePlaylistInfo();
    }
    makeDocumentDirty();
    if (row >= 0 && row < mDocument->playlistItems().size())
        PlaylistClipStore::refreshSoundClip(mDocument->playlistItems()[row]);
}

void PlaylistWindowEditing::resetInPoint(int row) {
    if (!mDocument || row < 0 || row >= mDocument->playlistItems().size())
        return;
    const SoundClipPtr clip = mDocument->playlistItems()[row];
    // The flag and the value are cleared together, so no old position is left behind a point that
    // is switched off.
    clip->setHasInPoint(false);
    clip->setInPointInSeconds(0.0);
    mDocument->computeStartTimeCode();
    if (mWindow) {
        mWindow->reloadWaformsAtIndex(row - 1);
        mWindow->reloadWaformsAtIndex(row);
        mWindow->reloadTimeInfos();
        mWindow->updatePlaylistInfo();
    }
    makeDocumentDirty();
    PlaylistClipStore::refreshSoundClip(clip);
}

// Works as resetInPoint() does, but redraws only its own row: the row above draws the segue into
// this clip's start, which an out point does not move.
void PlaylistWindowEditing::resetOutPoint(int row) {
    if (!mDocument || row < 0 || row >= mDocument->playlistItems().size())
        return;
    const SoundClipPtr clip = mDocument->playlistItems()[row];
    clip->setHasOutPoint(false);
    clip->setOutPointInSeconds(0.0);
    mDocument->computeStartTimeCode();
    if (mWindow) {
        mWindow->reloadWaformsAtIndex(row);
        mWindow->reloadTimeInfos();
        mWindow->updatePlaylistInfo();
    }
    makeDocumentDirty();
    PlaylistClipStore::refreshSoundClip(clip);
}

void PlaylistWindowEditing::waveformButtonPushed(int row) {
    // Opens or closes the row's waveform, as the key command does for the selected rows.
    openWaveWaveformAtIndexes({row});
}

// Analysis.

SoundClipPtr PlaylistWindowEditing::firstIncompleteSoundClip() {
    return mDocument ? mDocument->firstIncompleteSoundClipsFound() : nullptr;
}

SoundClipPtr PlaylistWindowEditing::soundClipWithUniqueID(const QString& soundClipUniqueID) {
    return mDocument ? mDocument->clipWithUniqueID(soundClipUniqueID) : nullptr;
}

// A clip that has left the playlist since its analysis began is ignored. For the others the
// automatic points follow the document's chain setting, and the start times are left to the timer.
void PlaylistWindowEditing::soundClipAnalysisApplied(const SoundClipPtr& clip) {
    // The clip's length may have changed just now: the start times follow it with those of its batch,
    // whenever its report comes.
    if (!mDocument || mDocument->indexOfAnalysedClip(clip.get()) < 0)
        return;
    clip->setAutoInPointActivated(mDocument->autoChain());
    clip->setAutoOutPointActivated(mDocument->autoChain());
    scheduleStartTimes();
}

bool PlaylistWindowEditing::takeUpClipsWithoutWaveform(const QList<SoundClipPtr>& clips) {
    // The callback may come after this object is gone. The weak pointer expires with mAlive, and
    // it must be tested first, because even reading mDocument goes through this object.
    std::weak_ptr<int> alive = mAlive;
    return mInitializer->findClipsWithoutWaveform(clips, [this, alive](const QList<SoundClipPtr>& missing) {
        if (alive.expired() || !mDocument)
            return;
        // The clips have to be marked incomplete first: launchFiveAnalyzeThread() does nothing if
        // the document has no incomplete clip.
        mDocument->makeSoundClipsIncomplete(missing);
        launchFiveAnalyzeThread();
    });
}

// Each report does two things on the main thread: it updates the finished clip's rows and times,
// and it keeps the analysis going by starting the next incomplete clip or closing the bar.
void PlaylistWindowEditing::soundClipIsCompleted(const QString& soundClipUniqueID) {
    // Reported on the analyser's queue: the document's list is only read on the main thread.
    std::weak_ptr<int> alive = mAlive;
    QMetaObject::invokeMethod(
        this,
        [this, alive, soundClipUniqueID] {
            if (alive.expired() || !mDocument)
                return;
            const int i = mDocument->indexOfAnalysedClip(soundClipUniqueID);
            // The index is looked up now and not when the analysis began, since rows may have been
            // moved or removed meanwhile.
            if (i >= 0) {
                const SoundClipPtr clip = mDocument->playlistItems()[i];
                clip->setAutoInPointActivated(mDocument->autoChain());
                clip->setAutoOutPointActivated(mDocument->autoChain());
                scheduleStartTimes();
                if (mWindow) {
                    if (mTable)
                        mTable->reloadRows({i});
                    // The row above is redrawn too, because it draws the segue into this clip.
                    mWindow->reloadWaformsAtIndex(i - 1);
                    mWindow->reloadWaformsAtIndex(i);
                }
                // What the analysis finds comes from the media file and is kept in the clip database: it
                // is found again at every open, and no edit of the operator's.
            }
            // Done even if the finished clip is no longer in the list: otherwise removing a clip
            // during its analysis would end the chain with others still waiting.
            const SoundClipPtr next = mDocument->firstIncompleteSoundClipsFound();
            // After a stop no further clip is started, and the bar closes just as it does when the
            // work is done.
            if (next && !mStopAnalyze) {
                mInitializer->completeSoundClipsThreadWithSoundClipPriority();
                updateAnalyzingProgressViewWithDisplayName(QFileInfo(next->mediaFilePath()).fileName());
            } else {
                // Nothing is left to start: the start times are right when the bar goes.
                if (mStartTimesTimer.isActive())
                    workOutStartTimes();
                closeAnalyzeProgressionView();
            }
        },
        Qt::QueuedConnection);
}

void PlaylistWindowEditing::scheduleStartTimes() {
    // Clips of a long list complete one after the other: their start times are worked out once for each
    // batch, not once per clip. A batch lasts 100 ms, and twenty times as long as the last pass took, so
    // that however long the list the passes take no more than a twentieth of the main thread.
    if (mStartTimesTimer.isActive())
        return;
    // With a last pass of 3 ms, twenty times that is 60 ms and the 100 ms minimum holds. With a
    // pass of 30 ms the next one waits 600 ms.
    mStartTimesTimer.start(std::max<qint64>(kStartTimesDelayMilliseconds, 20 * mStartTimesPassMilliseconds));
}

// Runs from the timer, or directly when the analysis ends. The timer is stopped first, so a direct
// call is not followed by a second pass for the same batch.
void PlaylistWindowEditing::workOutStartTimes() {
    mStartTimesTimer.stop();
    if (!mDocument)
        return;
    QElapsedTimer pass;
    pass.start();
    mDocument->computeStartTimeCode();
    if (mWindow) {
        mWindow->updatePlaylistInfo();
        mWindow->reloadTimeInfos();
    }
    // The time taken includes the window's redraw, since that holds up the main thread as well. It
    // sets the length of the next batch.
    mStartTimesPassMilliseconds = pass.elapsed();
}

void PlaylistWindowEditing::launchFiveAnalyzeThread() {
    if (mDocument && mDocument->firstIncompleteSoundClipsFound())
        showAnalyzeProgressionViewAndLaunchAnalyze();
}

void PlaylistWindowEditing::updateAnalyzingProgressViewWithDisplayName(const QString& name) {
    if (mAnalyzingClipField)
        mAnalyzingClipField->setText(QStringLiteral("Analyzing: %1").arg(name));
    // The bar counts clips started, not clips finished. With three clips it shows 1 as soon as the
    // first begins, and 2 and 3 as the following ones do. QProgressBar ignores a value above its
    // maximum, so clips added during the run do no harm to the count.
    if (mAnalyzeProgressIndicator)
        mAnalyzeProgressIndicator->setValue(mAnalyzeProgressIndicator->value() + 1);
}

// mAnalysisBar decides whether the bar may open now. On Go, this method must report openingEnded()
// once its delay is over. On RetryLater it calls itself again after the retry time.
void PlaylistWindowEditing::showAnalyzeProgressionViewAndLaunchAnalyze() {
    switch (mAnalysisBar.requestOpen()) {
    case AnalysisBarState::Answer::Nothing:
        return;
    case AnalysisBarState::Answer::RetryLater:
        QTimer::singleShot(AnalysisBarState::RetryMilliseconds, this,
                           [this] { showAnalyzeProgressionViewAndLaunchAnalyze(); });
        return;
    case AnalysisBarState::Answer::Go:
        break;
    }
    if (mAnalyzeProgressionView)
        mAnalyzeProgressionView->show();
    // The analysers start only after this short delay, when the bar is in view. The timer is bound
    // to this object, so nothing runs if the object is destroyed before then.
    QTimer::singleShot(kBarAnimationMilliseconds, this, [this] {
        mAnalysisBar.openingEnded();
        // A stop applies to one run only: a new run clears it, or soundClipIsCompleted() would end
        // it after its first clip.
        mStopAnalyze = false;
        if (mAnalyzeProgressIndicator && mDocument) {
            // At least 1, because a QProgressBar with both ends at 0 shows a busy animation
            // instead of progress.
            mAnalyzeProgressIndicator->setMaximum(std::max(1, mDocument->incompleteSoundClipsFoundCount()));
            mAnalyzeProgressIndicator->setValue(0);
        }
        if (const SoundClipPtr first = mDocument ? mDocument->firstIncompleteSoundClipsFound() : nullptr)
            updateAnalyzingProgressViewWithDisplayName(QFileInfo(first->mediaFilePath()).fileName());
        mInitializer->launchFiveAnalyzeThread();
        // Nothing was left to analyse by now: the bar goes again.
        if (mDocument && !mDocument->firstIncompleteSoundClipsFound() &&
            mDocument->incompleteSoundClipsFoundCount() == 0) {
            bool processing = false;
            // A clip still being processed is not counted as incomplete, yet its report is still
            // to come. In that case the bar stays, and soundClipIsCompleted() closes it.
            for (const SoundClipPtr& clip : mDocument->playlistItems())
                processing = processing || clip->isProcessing();
            if (!processing)
                closeAnalyzeProgressionView();
        }
    });
}

// The counterpart of opening, with the same three answers. The bar is hidden only after the delay,
// and closingEnded() comes last, when the bar has been hidden and its value set back.
void PlaylistWindowEditing::closeAnalyzeProgressionView() {
    switch (mAnalysisBar.requestClose()) {
    case AnalysisBarState::Answer::Nothing:
        return;
    case AnalysisBarState::Answer::RetryLater:
        QTimer::singleShot(AnalysisBarState::RetryMilliseconds, this,
                           [this] { closeAnalyzeProgressionView(); });
        return;
    case AnalysisBarState::Answer::Go:
        break;
    }
    QTimer::singleShot(2 * kBarAnimationMilliseconds, this, [this] {
        if (mAnalyzeProgressionView)
            mAnalyzeProgressionView->hide();
        if (mWindow)
            mWindow->reloadTimeInfos();
        if (mAnalyzeProgressIndicator)
            mAnalyzeProgressIndicator->setValue(0);
        mAnalysisBar.closingEnded();
    });
}

// Search.

void PlaylistWindowEditing::showSearchView() {
    if (!mSearchView)
        return;
    {
        // Clearing the field would emit textChanged, and searchFieldChanged() would then drop the
        // operator's selection. Blocking the signal lets the search view open without touching the
        // table.
        const QSignalBlocker blocker(mSearchField);
        mSearchField->clear();
    }
    mMatchNumberLabel->setText(QStringLiteral("Search Result"));
    mSearchView->show();
    mSearchField->setFocus(Qt::OtherFocusReason);
    mSearchField->selectAll();
}

void PlaylistWindowEditing::hideSearchView() {
    if (!mSearchView)
        return;
    mSearchView->hide();
    // The table gets the focus back, so that copy, paste, delete and undo reach its key filter
    // again.
    if (mTable)
        mTable->setFocus(Qt::OtherFocusReason);
}

void PlaylistWindowEditing::searchFieldChanged() {
    if (!mDocument || !mTable)
        return;
    // The old match is deselected first, so findClip() finds no selected row and passes -1. The
    // search for the new text then does not depend on the match for the old one.
    mTable->deselectAll();
    const int count = PlaylistSearch::matchCount(mDocument->playlistItems(), mSearchField->text());
    findNextClip();
    mMatchNumberLabel->setText(PlaylistSearch::matchLabel(count));
}

// Shared by both search directions. It selects the match and scrolls it to the centre, and with no
// match it leaves nothing selected.
void PlaylistWindowEditing::findClip(bool forward) {
    if (!mDocument || !mTable || !mSearchField)
        return;
    // The top visible row and the selected row are both read before anything scrolls or is
    // deselected: the steps below change both. The top row is at least 0, even in an empty table
    // where no row is found.
    const int first = std::max(0, mTable->rowAtPoint(QPoint(0, 0)));
    const int selected = mTable->selectedRow();
    if (selected >= 0 && selected != first && mWindow)
        mWindow->scrollClipToCenter(selected, false);
    mTable->deselectAll();
    const QString text = mSearchField->text();
    const auto result = forward
                            ? PlaylistSearch::findNext(mDocument->playlistItems(), text, first, selected)
                            : PlaylistSearch::findPrevious(mDocument->playlistItems(), text, first, selected);
    if (result.wrapped)
        showWrapIndicator(forward ? QStringLiteral("returnToBeginning") : QStringLiteral("returnToEnding"));
    if (result.row >= 0) {
        if (mWindow)
            mWindow->scrollClipToCenter(result.row, false);
        mTable->selectRows({result.row}, false);
    }
}

void PlaylistWindowEditing::showWrapIndicator(const QString& imageName) {
    // The name is kept for as long as the arrow is on show and cleared along with it.
    mWrapImageName = imageName;
    if (!mWrapIndicator || !mTable)
        return;
    mWrapIndicator->setText(imageName == QLatin1String("returnToBeginning") ? QStringLiteral("\u2913")
                                                                            : QStringLiteral("\u2912"));
    // Placed anew at each showing, as the table may have been resized: in a table 600 wide the 96
    // wide label goes to x = 252.
    mWrapIndicator->move((mTable->width() - mWrapIndicator->width()) / 2,
                         (mTable->height() - mWrapIndicator->height()) / 2);
    mWrapIndicator->show();
    mWrapIndicator->raise();
    // The label belongs to the table and could be deleted before the two seconds are over, so the
    // timer holds a guarded pointer to it.
    QPointer<QLabel> indicator = mWrapIndicator;
    QTimer::singleShot(kWrapIndicatorMilliseconds, this, [this, indicator] {
        if (indicator)
            indicator->hide();
        mWrapImageName.clear();
    });
}

// Waveform editing.

void PlaylistWindowEditing::finishPointKey(bool computeTimes) {
    // The last step of the point keys. In and out points move the clips that follow and need new
    // start times. An intro point does not, so it passes false. In both cases the clip goes to the
    // store and the document is marked as changed.
    if (computeTimes && mDocument) {
        mDocument->computeStartTimeCode();
        if (mWindow) {
            mWindow->reloadTimeInfos();
            mWindow->updatePlaylistInfo();
        }
    }
    if (mDocument && mEditWaveformIndex >= 0 && mEditWaveformIndex < mDocument->playlistItems().size())
        PlaylistClipStore::refreshSoundClip(mDocument->playlistItems()[mEditWaveformIndex]);
    makeDocumentDirty();
}

namespace {
// Where the waveform keys set a point: the pre-listen position while the cue plays, else the pointer's.
double editingPosition(WaveformView* details) {
    // The result is a position in the media in seconds, and callers must check it with
    // isPointPosition() before using it.
    PrelistenController* prelisten = PrelistenController::sharedController();
    if (prelisten && prelisten->isPrelistening())
        return details->playbackPositionInSeconds();
    return details->mousePositionInSeconds();
}
} // namespace

// Sets the in or the out point of the row being edited, on the clip and in both of its waveform
// views. The steps are: find the position, check it, let ClipPointEditor change the clip, copy the
// result to the views, then finish the key.
void PlaylistWindowEditing::setPointOnWaveform(bool inPoint) {
    if (mEditWaveformIndex < 0) {
        makeDocumentDirty();
        return;
    }
    PlaylistTableCellView* cell = mWindow ? mWindow->cellAtRow(mEditWaveformIndex) : nullptr;
    if (cell && cell->soundClip()) {
        WaveformView* details = cell->detailsWaveformView();
        const double p = editingPosition(details);
        // No place in the media yet (a pre-listen that has not told its first position): nothing is set.
        if (!ClipPointEditor::isPointPosition(*cell->soundClip(), p))
            return;
        // The views take the markers handed back and not the raw position. The editor gets the
        // present in and out points, returns both, and says whether the intro had to be cleared by
        // the change.
        const auto markers =
            inPoint ? ClipPointEditor::setInPointAt(*cell->soundClip(), p, details->inPointInSeconds(),
                                                    details->outPointInSeconds())
                    : ClipPointEditor::setOutPointAt(*cell->soundClip(), p, details->inPointInSeconds(),
                                                     details->outPointInSeconds());
        for (WaveformView* view : {cell->masterWaveformView(), details}) {
            view->setInPointInSeconds(markers.in);
            view->setOutPointInSeconds(markers.out);
            if (markers.introCleared)
                view->setIntroDurationInSeconds(0);
            view->setNeedsDisplay();
        }
        // The row above draws the segue into this clip's start.
        if (inPoint && mWindow)
            mWindow->reloadWaformsAtIndex(mEditWaveformIndex - 1);
    }
    finishPointKey(true);
}

// Works like setPointOnWaveform(), but touches only the intro, so neither the row above nor the
// start times are brought up to date.
void PlaylistWindowEditing::setIntroPointOnWaveform() {
    if (mEditWaveformIndex < 0) {
        makeDocumentDirty();
        return;
    }
    PlaylistTableCellView* cell = mWindow ? mWindow->cellAtRow(mEditWaveformIndex) : nullptr;
    if (cell && cell->soundClip()) {
        const double p = editingPosition(cell->detailsWaveformView());
        if (!ClipPointEditor::isPointPosition(*cell->soundClip(), p))
            return;
        ClipPointEditor::setIntroPointAt(*cell->soundClip(), p);
        for (WaveformView* view : {cell->masterWaveformView(), cell->detailsWaveformView()}) {
            // The position itself is passed as the intro's length: a point set at 12.5 s gives
            // both views 12.5.
            view->setIntroDurationInSeconds(p);
            view->setNeedsDisplay();
        }
    }
    finishPointKey(false);
}

// Switches each row on its own and does not bring them all to one state: with row 3 open and row 5
// closed, the call closes 3 and opens 5. Rows outside the list are skipped.
void PlaylistWindowEditing::openWaveWaveformAtIndexes(const QList<int>& rows) {
    if (!mDocument || !mTable)
        return;
    QList<int> sorted = rows;
    std::sort(sorted.begin(), sorted.end());
    QList<int> opened;
    for (int row : sorted) {
        if (row < 0 || row >= mDocument->playlistItems().size())
            continue;
        const SoundClipPtr clip = mDocument->playlistItems()[row];
        if (clip->waveformDisplayed()) {
            clip->setWaveformDisplayed(false);
            PlaylistClipStore::refreshSoundClip(clip);
        } else {
            // An opened clip without a finished analysis is moved ahead of the others, so its
            // waveform comes soon. One already being processed is not asked for again.
            if (!clip->isComplete() && !clip->isProcessing())
                mInitializer->completeSoundClipsThreadWithSoundClipPriority(clip->soundClipUniqueID());
            clip->setWaveformDisplayed(true);
            opened.append(row);
        }
    }
    // The heights are announced once, after all rows have been switched, and before the opened
    // cells are zoomed.
    mTable->noteHeightOfRowsChanged();
    // A row may have no cell, for example without a window, so each one is checked.
    for (int row : opened)
        if (PlaylistTableCellView* cell = mWindow ? mWindow->cellAtRow(row) : nullptr)
            cell->zoomToEndOfDetailsWaveform();
    for (int row : mTable->rowsWithViews())
        if (PlaylistTableCellView* cell = mWindow ? mWindow->cellAtRow(row) : nullptr)
            cell->updateDisclosureButton();
}

// Keys.

bool PlaylistWindowEditing::keyDown(QKeyEvent* event) {
    using Command = PlaylistKeyCommands::Command;
    using Key = PlaylistKeyCommands::Key;
    // A key is handled in three steps: the Qt key becomes a Key, PlaylistKeyCommands turns that
    // and the typed text into a Command, and the switch below carries it out. The result tells the
    // caller whether the key was taken.
    Key key = Key::Other;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        key = Key::Return;
        break;
    case Qt::Key_Space:
        key = Key::Space;
        break;
    case Qt::Key_Left:
        key = Key::Left;
        break;
    case Qt::Key_Right:
        key = Key::Right;
        break;
    default:
        break;
    }
    const bool option = event->modifiers() & Qt::AltModifier;
    const bool command = event->modifiers() & Qt::ControlModifier;
    // The key's own character: with Control or Alt held, text() may be a control character or empty.
    QString text = event->text();
    // The letter is rebuilt from the key code. Control+D may arrive with a control character as
    // its text; the code is 3 above Key_A, so the text becomes 'd', or 'D' with Shift held.
    if ((command || option || text.isEmpty() || !text.at(0).isPrint()) && event->key() >= Qt::Key_A &&
        event->key() <= Qt::Key_Z)
        text = QChar(event->key() - Qt::Key_A + (event->modifiers() & Qt::ShiftModifier ? 'A' : 'a'));
    const Command action = PlaylistKeyCommands::commandForKey(key, text, option, command);
    // Keys without a command are handed back, so that other controls can use them.
    if (action == Command::None)
        return false;
    // Each command acts once per press, as the Close command does: a held Space would otherwise toggle
    // pause and play at the key repeat's rate. The repeats are still the window's: no control takes them.
    if (event->isAutoRepeat())
        return true;
    PlaylistPlayback* playback = mWindow ? mWindow->playback() : nullptr;
    switch (action) {
    case Command::None:
        return false;
    case Command::AddClips:
        if (mWindow)
            mWindow->addClips();
        break;
    case Command::OpenOutputMenu:
        if (mWindow && mWindow->configuredOutputPopUpButton())
            mWindow->configuredOutputPopUpButton()->showPopup();
        break;
    case Command::ToggleLoop:
        if (playback)
            playback->loopControlPushed(false);
        break;
    case Command::ToggleChain:
        if (playback)
            playback->chainControlPushed(false);
        break;
    case Command::ToggleWaveforms:
        if (mTable)
            openWaveWaveformAtIndexes(mTable->selectedRows());
        break;
    case Command::ToggleDuck:
        if (mWindowWidget)
            if (auto* duck = mWindowWidget->findChild<QAbstractButton*>(QStringLiteral("duckButton")))
                duck->click();
        break;
    case Command::Stop:
        if (playback)
            playback->stopButtonPushed();
        break;
    case Command::Pause:
        if (playback)
            playback->pauseButtonPushed();
        break;
    case Command::SetInPoint:
        setInPointOnWaveform();
        break;
    case Command::SetIntroPoint:
        setIntroPointOnWaveform();
        break;
    case Command::SetOutPoint:
        setOutPointOnWaveform();
        break;
    case Command::PlayOrPause:
        if (playback) {
            // Each instance is reduced to a number for spaceAction(): 2 for playing, 1 for paused,
            // 0 for stopped or without a player. Playing is tested first.
            QList<int> states;
            for (const PlaybackInstancePtr& instance : playback->playbackInstances()) {
                const auto player = instance ? instance->soundPlayer() : nullptr;
                states.append(!player ? 0 : player->isPlaying() ? 2 : player->isPaused() ? 1 : 0);
            }
            switch (PlaylistKeyCommands::spaceAction(states)) {
            case PlaylistKeyCommands::SpaceAction::Play:
                playback->playButtonPushed();
                break;
            case PlaylistKeyCommands::SpaceAction::Pause:
                playback->pauseButtonPushed();
                break;
            case PlaylistKeyCommands::SpaceAction::Nothing:
                break;
            }
        }
        break;
    case Command::PlaySelectedOrPause:
        if (playback) {
            // Without a selected row there is nothing to start, so the same key pauses instead.
            if (mTable && mTable->selectedRow() >= 0)
                playback->playButtonPushed();
            else
                playback->pauseButtonPushed();
        }
        break;
    case Command::PlayNext:
        if (playback)
            playback->playNextButtonPushed();
        break;
    case Command::PlayPrevious:
        if (playback)
            playback->playPreviousButtonPushed();
        break;
    }
    // A known command counts as taken even if there was no playback or table to act on, so the key
    // does not go on to another control.
    return true;
}

// Clipboard.

bool PlaylistWindowEditing::copyRows(const QList<int>& rows, QMimeData** written) {
    if (!mDocument)
        return false;
    // Sorted into list order, so the copied clips keep the order they have in the playlist,
    // whatever the order of selection.
    QList<int> sorted = rows;
    std::sort(sorted.begin(), sorted.end());
    QList<SoundClipPtr> clips;
    for (int row : sorted)
        if (row >= 0 && row < mDocument->playlistItems().size())
            clips.append(mDocument->playlistItems()[row]);
    QMimeData* data = ClipPasteboard::mimeDataForClips(clips, PlaylistDocument::fileType());
    // There are two ways out. A drag passes "written", gets the data and leaves the clipboard as
    // it was; a plain copy hands the data to the clipboard, which then owns it.
    if (written)
        *written = data;
    else
        QGuiApplication::clipboard()->setMimeData(data);
    // The first row and the source are remembered so that a later drop can be recognised as coming
    // from this window. Copying rows 5 and 2 stores 2.
    mMovedRow = sorted.isEmpty() ? -1 : sorted.first();
    ClipPasteboard::setLastCopySource(this);
    return true;
}

bool PlaylistWindowEditing::pasteRowsFromMimeData(const QMimeData* data) {
    if (!mDocument || ClipPasteboard::documentType(data) != PlaylistDocument::fileType())
        return false; // clips of a preset window are dropped, not pasted
    const auto clips = ClipPasteboard::clips(data);
    if (!clips || clips->isEmpty())
        return false;
    // The editor gets the selected row as the place to paste at, or -1 if no row is selected.
    mEditor.pasteClips(*clips, mTable ? mTable->selectedRow() : -1);
    return true;
}

void PlaylistWindowEditing::selectAll() {
    if (mTable)
        mTable->selectAll();
}

// Cut and delete both ask here first: a selection that includes the playing row must not be
// removed while it is heard.
bool PlaylistWindowEditing::canRemoveSelection() const {
    if (!mTable || mTable->numberOfSelectedRows() == 0)
        return false;
    PlaylistPlayback* playback = mWindow ? mWindow->playback() : nullptr;
    return !(playback && playback->selectedRowIsPlaying());
}

void PlaylistWindowEditing::copy() {
    if (mTable && mTable->numberOfSelectedRows() > 0)
        copyRows(mTable->selectedRows());
}

void PlaylistWindowEditing::cut() {
    if (!canRemoveSelection())
        return;
    // Copied first, since the rows can no longer be read from the document once they are removed.
    copy();
    mEditor.setUndoRedoOperationName(QStringLiteral("Cut"));
    mEditor.removeSelectedObjects(mTable->selectedRows());
    // The name is cleared again, so that the next operation is not listed as a Cut in the undo
    // history.
    mEditor.setUndoRedoOperationName({});
}

void PlaylistWindowEditing::paste() {
    if (!pasteRowsFromMimeData(QGuiApplication::clipboard()->mimeData()))
        QApplication::beep();
}

void PlaylistWindowEditing::deleteSelection() {
    if (!canRemoveSelection())
        return;
    // The name is set only around the removal, as in cut().
    mEditor.setUndoRedoOperationName(QStringLiteral("Delete"));
    mEditor.removeSelectedObjects(mTable->selectedRows());
    mEditor.setUndoRedoOperationName({});
}

// Takes the data by kind: files or music tracks, rows dragged within this window, or clips from
// another one. The result tells the event filter whether to accept the drop.
bool PlaylistWindowEditing::acceptDrop(const QMimeData* data, int row, bool isCopy) {
    if (!mDocument || !data)
        return false;
    const int count = int(mDocument->playlistItems().size());
    // No row means the end of the list, and a row beyond the end is brought back to it: with 10
    // clips, both -1 and 14 give 10.
    const int index = row < 0 ? count : std::min(row, count);
    const QString type = ClipPasteboard::documentType(data);
    const bool clipData =
        type == PlaylistDocument::fileType() || type == QStringLiteral("OmbrelPresetDocument");
    // Files and tracks are looked at only if the data names neither kind of document, so data that
    // carries clips is treated as clips even if it holds file links too.
    if (!clipData) {
        const QList<QUrl> files = ClipPasteboard::sortedFileURLs(data);
        if (!files.isEmpty())
            return mEditor.addFilesAndDirectoriesToPlaylist(files, index);
        if (data->hasFormat(ClipPasteboard::musicTracksMimeType())) {
            setLastClickedRow(index);
            return mEditor.addFilesAndDirectoriesToPlaylist(
                ClipPasteboard::musicTrackURLs(data->data(ClipPasteboard::musicTracksMimeType())), index);
        }
        return false;
    }
    // Rows of this window are moved or copied by their index, not read back from the data. A
    // single row uses mMovedRow, which copyRows() set when the drag started; several rows use the
    // whole list.
    if (type == PlaylistDocument::fileType() && ClipPasteboard::lastCopySource() == this) {
        bool done = false;
        if (mDraggingRowIndexes.size() == 1)
            done = mEditor.didDepositRow(mMovedRow, index, isCopy);
        else if (mDraggingRowIndexes.size() > 1)
            done = mEditor.didDepositRowIndexes(mDraggingRowIndexes, index, isCopy);
        // Forgotten whether or not the rows were placed, so a later drop does not take this row
        // for its own.
        mMovedRow = -1;
        return done;
    }
    const auto clips = ClipPasteboard::clips(data);
    if (!clips)
        return false;
    return mEditor.dropClips(*clips, row);
}

// Gathers what the rules need to judge a drop and changes nothing, so it can be called on each
// move of the drag.
PlaylistDropRules::Verdict PlaylistWindowEditing::dropVerdict(const QDropEvent* drop, int row) const {
    PlaylistDropRules::Proposal proposal;
    proposal.documentType = ClipPasteboard::documentType(drop->mimeData());
    proposal.fromThisWindow = ClipPasteboard::lastCopySource() == this;
    proposal.row = row;
    proposal.movedRow = mMovedRow;
    // Control or Alt asks for a copy. The drop handler reads the same two keys for its isCopy, so
    // both must be changed together.
    proposal.sourceOffersOnlyCopy = drop->modifiers() & (Qt::ControlModifier | Qt::AltModifier);
    proposal.draggedRows = mDraggingRowIndexes;
    return PlaylistDropRules::validateDrop(proposal);
}

// Looks only at the kind of data and not at the place, so it separates a drag the table can never
// use from one that is merely over a refused row.
bool PlaylistWindowEditing::takesDropData(const QMimeData* data) {
    return data && (!ClipPasteboard::documentType(data).isEmpty() || data->hasUrls() ||
                    data->hasFormat(ClipPasteboard::musicTracksMimeType()));
}

int PlaylistWindowEditing::dropRowAt(const QPoint& viewportPoint) const {
    if (!mTable)
        return 0;
    const int row = mTable->rowAtPoint(viewportPoint);
    // Below the last row, or in an empty table, the drop goes to the end.
    if (row < 0)
        return mTable->numberOfRows();
    const QRect rect = mTable->rectOfRow(row);
    // Row rectangles are in the coordinates of the whole table, so the scroll offset is added to
    // the pointer. With 40 pixel rows and the view scrolled by 100, a pointer at 30 stands at 130.
    // Row 3 runs from 120 to 159 with its centre at 139, so the drop goes before row 3; a pointer
    // at 45 stands at 145 and goes before row 4.
    const int y = viewportPoint.y() + mTable->visibleRect().y();
    return y >= rect.center().y() ? row + 1 : row;
}

void PlaylistWindowEditing::showDropIndicatorAtRow(int row) {
    if (!mDropIndicator || !mTable)
        return;
    // A negative row takes the line away: the event filter passes -1 for refused places and at the
    // end of a drag.
    if (row < 0) {
        mDropIndicator->hide();
        return;
    }
    const int count = mTable->numberOfRows();
    // The line lies at the top of the row, or just under the last row for a drop at the end, or at
    // 0 in an empty table. Taking the scroll offset off turns this into viewport coordinates: a
    // row at 120 in a view scrolled by 100 gives 20.
    const int y = (row < count ? mTable->rectOfRow(row).y()
                               : (count > 0 ? mTable->rectOfRow(count - 1).bottom() + 1 : 0)) -
                  mTable->visibleRect().y();
    // Two pixels high, on the border between two rows. At the very top it is held at 0, so that it
    // is not half cut off.
    mDropIndicator->setGeometry(4, std::max(0, y - 1), mTable->viewport()->width() - 8, 2);
    mDropIndicator->show();
    mDropIndicator->raise();
}

void PlaylistWindowEditing::startDrag() {
    if (!mTable || mTable->numberOfSelectedRows() == 0)
        return;
    // Must be set before the drag runs: dropVerdict() and acceptDrop() read the list while the
    // drag's own loop is going on.
    mDraggingRowIndexes = mTable->selectedRows();
    QMimeData* data = nullptr;
    copyRows(mDraggingRowIndexes, &data);
    // Never a move for other programs: a file manager would take the operator's audio files away and
    // leave their clips offline. Rows moved inside this window are moved by the drop itself. The drag's loop
    // may close this window (a schedule's hand-over): nothing of it is touched after.
    platform::DragSession::exec(mTable, data, Qt::CopyAction | Qt::LinkAction, Qt::CopyAction);
}

void PlaylistWindowEditing::replaceClipWithFile(int clickedRow, const QString& path) {
    // The editor gets the clicked row and the selection as well.
    mEditor.replaceClip(clickedRow, mTable ? mTable->selectedRows() : QList<int>(), path);
}

MusicFoldersVerificationPanel* PlaylistWindowEditing::musicFoldersVerificationPanel() {
    // Made at the first request and reused after that. Its callbacks hold a guarded pointer to the
    // window, so they find no clips and redraw nothing once the window is gone.
    if (!mVerificationPanel) {
        QPointer<PlaylistWindowController> window = mWindow;
        mVerificationPanel = new MusicFoldersVerificationPanel(
            [window] { return window ? window->soundClipsWithAccessDenied() : QList<SoundClipPtr>(); },
            [window] {
                if (window)
                    window->reloadCellsBackGround();
            },
            mWindowWidget);
    }
    return mVerificationPanel;
}

QMenu* PlaylistWindowEditing::contextualMenuForRow(int row) {
    if (!mDocument || row < 0 || row >= mDocument->playlistItems().size())
        return nullptr;
    // Set before the menu opens, so that the window knows which row the chosen action is meant
    // for.
    setLastClickedRow(row);
    auto* menu = new QMenu(mTable);
    // The menu is shown without waiting for it, so it deletes itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<PlaylistWindowController> window = mWindow;
    menu->addAction(tr("Show in File Manager"), this, [window] {
        if (window)
            window->revealInFinder();
    });
    menu->addAction(tr("Replace Clip..."), this, [this, row] {
        // The row was noted when the menu was built. The list may have become shorter while the
        // menu was open, so the row is checked again.
        if (!mDocument || row >= mDocument->playlistItems().size())
            return;
        const SoundClipPtr clip = mDocument->playlistItems()[row];
        const QString path = QFileDialog::getOpenFileName(mWindowWidget, clip->title(),
                                                          QFileInfo(clip->mediaFilePath()).path());
        // An empty path means the dialog was cancelled: the clip stays as it is and the
        // initializer is asked to go on.
        if (path.isEmpty())
            mInitializer->completeSoundClipsThreadWithSoundClipPriority();
        else
            replaceClipWithFile(row, path);
    });
    QAction* waveforms = menu->addAction(tr("Show Waveforms"), this, [this] {
        if (mTable)
            openWaveWaveformAtIndexes(mTable->selectedRows());
    });
    // This action works on the selection and not on the clicked row, so it is greyed out when
    // nothing is selected.
    waveforms->setEnabled(mTable && mTable->numberOfSelectedRows() > 0);
    menu->addSeparator();
    menu->addAction(tr("Check for Missing Clips"), this, [this] { checkForMissingClips(); });
    return menu;
}

// Offline clips.

void PlaylistWindowEditing::updateOfflineClips() {
    if (!mDocument)
        return;
    const QList<SoundClipPtr> clips = mDocument->playlistItems();
    for (int row = 0; row < clips.size(); ++row) {
        const SoundClipPtr& clip = clips[row];
        if (!clip)
            continue;
        const bool present = QFileInfo::exists(clip->mediaFilePath());
        const bool offline = clip->playbackStatus() == SoundClip::PlaybackOffline;
        // Equal values mean that the status contradicts the disk: the file is there but the clip
        // is marked offline, or it is gone and the clip is not. Only then is the status changed,
        // so a playing clip whose file is present is not set to stopped.
        if (present == offline) {
            clip->setPlaybackStatus(present ? SoundClip::PlaybackStopped : SoundClip::PlaybackOffline);
            if (mWindow)
                mWindow->reloadCellsBackGroundAtIndex(row);
        }
    }
}

void PlaylistWindowEditing::checkForMissingClips() {
    if (!mDocument)
        return;
    const QList<SoundClipPtr> missing = SoundClipInitializer::offlineClipsInArray(mDocument->playlistItems());
    platform::Alert alert;
    alert.style = platform::Alert::Style::Informational;
    if (missing.isEmpty()) {
        alert.messageText = QStringLiteral("Everything is OK!");
        alert.informativeText = QStringLiteral("No missing or invalid clips were found in the playlist: %1.")
                                    .arg(mDocument->displayName());
    } else {
        alert.messageText = QStringLiteral("Invalid/missing Clips Found!");
        alert.informativeText = QStringLiteral("Some clips are missing or invalid in the playlist: %1.")
                                    .arg(mDocument->displayName());
    }
    alert.buttonTitles = {QStringLiteral("OK")};
    platform::AlertPresenter::runModal(alert);
    // The rows are marked only after the alert has been closed, and only if something was missing.
    if (!missing.isEmpty())
        updateOfflineClips();
}

// The table's keys, drags and drops.

bool PlaylistWindowEditing::eventFilter(QObject* watched, QEvent* event) {
    // Returning true ends an event here, and false lets the table handle it as usual. Keys come
    // from the table, while mouse, menu and drag events come from its viewport.
    if (!mTable)
        return false;
    if (watched == mTable && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Delete || key->key() == Qt::Key_Backspace) {
            deleteSelection();
            return true;
        }
        if (key->matches(QKeySequence::Copy)) {
            copy();
            return true;
        }
        if (key->matches(QKeySequence::Cut)) {
            cut();
            return true;
        }
        if (key->matches(QKeySequence::Paste)) {
            paste();
            return true;
        }
        if (key->matches(QKeySequence::Undo)) {
            // The editor's undo is used for this key, and a beep tells the operator that there was
            // nothing to undo.
            if (!mEditor.undo())
                QApplication::beep();
            return true;
        }
        if (key->matches(QKeySequence::Redo)) {
            if (!mEditor.redo())
                QApplication::beep();
            return true;
        }
        return false;
    }
    if (watched != mViewport)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // A left press only marks a possible drag. The event goes on to the table, which still
        // makes its selection from it.
        mDragCandidate = mouse->button() == Qt::LeftButton;
        mDragStart = mouse->position().toPoint();
        return false;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // The drag starts once the pointer has moved the system's drag distance from the press, so
        // a slightly shaky click does not become one.
        if (mDragCandidate && (mouse->buttons() & Qt::LeftButton) &&
            (mouse->position().toPoint() - mDragStart).manhattanLength() >=
                QApplication::startDragDistance()) {
            // Cleared before the drag starts, because startDrag() runs a loop of its own in which
            // this window may be closed. Nothing of this object may be used after it returns.
            mDragCandidate = false;
            startDrag();
            return true;
        }
        return false;
    }
    case QEvent::MouseButtonRelease:
        mDragCandidate = false;
        return false;
    case QEvent::ContextMenu: {
        auto* context = static_cast<QContextMenuEvent*>(event);
        if (QMenu* menu = contextualMenuForRow(mTable->rowAtPoint(context->pos())))
            menu->popup(context->globalPos());
        // The event is taken even where no row lies under the pointer and no menu opens.
        return true;
    }
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        const int row = dropRowAt(drag->position().toPoint());
        const auto verdict = dropVerdict(drag, row);
        const bool takesData = takesDropData(drag->mimeData());
        const bool accepted = takesData && verdict.operation != PlaylistDropRules::Operation::None;
        showDropIndicatorAtRow(accepted ? row : -1);
        if (accepted) {
            // A move is proposed only if the rules allow it and the source offers it. startDrag()
            // offers copy and link only, so rows dragged within this window show as a copy here,
            // although acceptDrop() may still move them.
            const bool move = verdict.operation == PlaylistDropRules::Operation::Move &&
                              (drag->possibleActions() & Qt::MoveAction);
            drag->setDropAction(move ? Qt::MoveAction : Qt::CopyAction);
            drag->accept();
        } else if (event->type() == QEvent::DragEnter && takesData) {
            // A refused position refuses that position only: an enter ignored here would end the table's
            // part in the drag, and a drag starts over the row being dragged, which is never a drop place.
            drag->setDropAction(Qt::CopyAction);
            drag->accept();
        } else {
            drag->ignore();
        }
        return true;
    }
    case QEvent::DragLeave:
        showDropIndicatorAtRow(-1);
        return true;
    case QEvent::Drop: {
        showDropIndicatorAtRow(-1);
        auto* drop = static_cast<QDropEvent*>(event);
        const bool isCopy = drop->modifiers() & (Qt::ControlModifier | Qt::AltModifier);
        // Judged again where it is let go: the rows under a held drag may have scrolled since its last move.
        const int row = dropRowAt(drop->position().toPoint());
        // The order matters: acceptDrop() changes the playlist, so it is called only after the
        // data and the place have both been found good.
        if (takesDropData(drop->mimeData()) &&
            dropVerdict(drop, row).operation != PlaylistDropRules::Operation::None &&
            acceptDrop(drop->mimeData(), row, isCopy)) {
            drop->setDropAction(Qt::CopyAction); // the source keeps its rows: a move here is done here
            drop->accept();
        } else {
            drop->ignore();
        }
        return true;
    }
    default:
        return false;
    }
}
