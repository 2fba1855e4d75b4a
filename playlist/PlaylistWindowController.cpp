/*
 * Runs one playlist's window: it builds the controls, fills them from the document, and passes
 * what the operator does to the playback and editing helpers. makeWindow creates and connects
 * everything, then loadWindow fills it, and from there the document's playlistItemsChanged signal
 * and application notifications keep it current. The table asks this object for row heights and
 * cells, and refreshes touch the rows that have views. Without a document there is neither
 * playback nor editing, so calls to them test for null first. The last clicked row, the
 * auto-follow setting and a flag that mutes scroll reports are shared between the table handlers.
 */
#include "PlaylistWindowController.h"

#include "AddClipsPanel.h"
#include "PlaylistDocument.h"
#include "PlaylistPlayback.h"
#include "PlaylistRemoteActions.h"
#include "PlaylistTableCellView.h"
#include "PlaylistTouchBar.h"
#include "PlaylistWindowDisplay.h"
#include "PlaylistWindowEditing.h"
#include "PlaylistWindowPlayback.h"
#include "platform/FileReveal.h"

#include "audio/AudioDevicesController.h"
#include "clips/AutoInOutPoints.h"
#include "clips/SoundClip.h"
#include "platform/PlistValue.h"
#include "platform/ScreenPlacement.h"
#include "platform/StandardPaths.h"
#include "ui/KeyboardAwareWindow.h"
#include "ui/TouchBarStrip.h"
#include "ui/VolumeControlView.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <cstdio>

namespace {

// The three hooks below are function-local statics, made on first use and shared by the
// controllers of all playlists. They start out empty, so callers test them before calling.
PlaylistWindowController::OutputListProvider& outputListProvider() {
    static PlaylistWindowController::OutputListProvider provider;
    return provider;
}

PlaylistWindowController::DefaultDeviceProvider& defaultDeviceProvider() {
    static PlaylistWindowController::DefaultDeviceProvider provider;
    return provider;
}

PlaylistWindowController::MIDILearner& midiLearner() {
    static PlaylistWindowController::MIDILearner learner;
    return learner;
}

constexpr int kResizeAnimationMilliseconds = 300;

// Holds the controllers in existence, for messages that concern several windows. The pointers do
// not own, and turn null if a controller goes; the destructor also takes its own entry out.
QList<QPointer<PlaylistWindowController>>& liveControllers() {
    static QList<QPointer<PlaylistWindowController>> controllers;
    return controllers;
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

void PlaylistWindowController::setDefaultOutputDeviceProvider(DefaultDeviceProvider provider) {
    defaultDeviceProvider() = std::move(provider);
}

void PlaylistWindowController::setMIDILearner(MIDILearner learner) {
    midiLearner() = std::move(learner);
}

namespace {
// An empty ID is refused at once, because the "None" entry carries an empty ID and must not count
// as a remembered output.
int indexOfUniqueID(const QList<PlaylistWindowController::OutputChoice>& outputs, const QString& uniqueID) {
    if (uniqueID.isEmpty())
        return -1;
    for (int i = 0; i < outputs.size(); ++i)
        if (outputs[i].uniqueID == uniqueID)
            return i;
    return -1;
}

// Gives both pop-up fillers a list with at least one entry, so that index 0 can be selected even
// when there are no outputs; the entry is then "None" with an empty ID.
PlaylistWindowController::OutputPopUpContents
noneOrOutputs(const QList<PlaylistWindowController::OutputChoice>& outputs) {
    PlaylistWindowController::OutputPopUpContents contents;
    contents.items = outputs;
    if (contents.items.isEmpty())
        contents.items.append({QString(), QStringLiteral("None"), false, QString()});
    contents.selected = 0;
    return contents;
}
} // namespace

// Keeps the remembered output if it still exists and otherwise falls back to the first entry. With
// outputs X and Y, remembering Y selects 1, and remembering an output that has gone selects 0.
PlaylistWindowController::OutputPopUpContents
PlaylistWindowController::configuredOutputPopUpContents(const QList<OutputChoice>& outputs,
                                                        const QString& rememberedUniqueID) {
    OutputPopUpContents contents = noneOrOutputs(outputs);
    const int remembered = indexOfUniqueID(outputs, rememberedUniqueID);
    if (remembered >= 0)
        contents.selected = remembered;
    return contents;
}

PlaylistWindowController::OutputPopUpContents
PlaylistWindowController::audioDevicePopUpContents(const QList<OutputChoice>& outputs,
                                                   const QString& rememberedUniqueID,
                                                   const QString& defaultDeviceUniqueID) {
    OutputPopUpContents contents = noneOrOutputs(outputs);
    // The remembered output stays shown whether or not an output plays on the default device: the pop-up
    // is applied by the next output change, which must not move the playlist to another output.
    const int remembered = indexOfUniqueID(outputs, rememberedUniqueID);
    if (remembered >= 0) {
        contents.selected = remembered;
        return contents;
    }
    // With the remembered output gone, the first output that plays on the default device is taken.
    // An empty device ID matches nothing, which leaves the first entry selected.
    for (int i = 0; i < outputs.size(); ++i)
        if (!defaultDeviceUniqueID.isEmpty() && outputs[i].deviceUniqueID == defaultDeviceUniqueID) {
            contents.selected = i;
            break;
        }
    return contents;
}

// An exact match with the stored ID comes first. Failing that, with three outputs of which 0 and 2
// are marked default, the result is 2; with none marked it is 0, and for an empty list -1.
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
    liveControllers().append(this);
    // The helpers are made here rather than with the window, so playback, remote actions and
    // status queries have something to talk to before the window is built.
    if (document)
        mEditing = new PlaylistWindowEditing(this, document);
    if (document)
        mPlayback = new PlaylistWindowPlayback(
            this, QDir(platform::StandardPaths::ombrelDataFolder())
                      .filePath(QStringLiteral("PlaybackPositions/%1.plist").arg(document->uniqueID())));
    auto& center = platform::NotificationCenter::defaultCenter();
    mOfflineClipsCheckTimer.setInterval(kOfflineCheckInterval);
    connect(&mOfflineClipsCheckTimer, &QTimer::timeout, this, &PlaylistWindowController::updateOfflineClips);
    // Notifications may be posted from another thread, so each observer copies what it needs and
    // hands the work over with invokeMethod. That runs it at once on this object's thread or
    // queues it there, and a queued call is dropped if the controller is destroyed first.
    mObservers.push_back(center.addObserver(
        QStringLiteral("ConfiguredOutputChanged"), nullptr, [this](const platform::Notification& n) {
            // A payload that is not a string becomes an empty ID, which configuredOutputChanged
            // treats as "any output may have changed".
            const QString changed = n.object.typeId() == QMetaType::QString ? n.object.toString() : QString();
            QMetaObject::invokeMethod(
                this,
                [this, changed] {
                    // Tested when the call runs, not when the notification arrives, because the
                    // window's state may differ by then.
                    if (isWindowLoaded())
                        configuredOutputChanged(changed);
                },
                Qt::AutoConnection);
        }));
    mObservers.push_back(center.addObserver(AudioDevicesController::AudioDevicesChangedNotification, nullptr,
                                            [this](const platform::Notification&) {
                                                QMetaObject::invokeMethod(
                                                    this,
                                                    [this] {
                                                        if (isWindowLoaded())
                                                            audioDevicesChanged();
                                                    },
                                                    Qt::AutoConnection);
                                            }));
    mObservers.push_back(center.addObserver(QStringLiteral("PostMixDidChange"), nullptr, [this](const auto&) {
        QMetaObject::invokeMethod(
            this, [this] { postMixDidChange(); }, Qt::AutoConnection);
    }));
    mObservers.push_back(center.addObserver(
        QStringLiteral("autoInOutLevelDidChange"), nullptr,
        [this](const platform::Notification& notification) {
            // Both levels are taken out of the map before the thread change, so the queued call
            // carries two plain numbers.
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
    mOfflineClipsCheckTimer.stop();
    liveControllers().removeAll(this);
    if (mTableView) {
        // The table may outlive this object for a while. Its signals are cut and its data source
        // cleared so that it keeps no pointer through which it could ask for rows.
        mTableView->disconnect(this);
        mTableView->setDataSource(nullptr);
    }
}

// Creates and connects the controls without reading the document's settings; loadWindow does that.
// The order matters in places: the editing helper needs the table already in the layout, and the
// MIDI menus need the tags already set.
QWidget* PlaylistWindowController::makeWindow() {
    auto* window = new KeyboardAwareWindow;
    // The window's keys work whichever of its controls has the focus: they are looked at before the
    // focused control (a table or button would take arrows and Space) unless a text is being typed.
    window->setDelegate(this);
    window->setDelegateSeesKeysFirst(true);
    // Closing leaves the widget in existence, so the member pointers to its controls stay good
    // after a close.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->resize(720, 640);
    auto* outer = new QVBoxLayout(window);
    // On a screen smaller than the window's least size (twice the scale on 1024 x 768) the controls
    // scroll into view instead of being cut off at its edge.
    mContentScrollView = new QScrollArea(window);
    mContentScrollView->setObjectName(QStringLiteral("contentScrollView"));
    mContentScrollView->setFrameShape(QFrame::NoFrame);
    // The keys stay with the window's controls; the scroll bars alone move it.
    mContentScrollView->setFocusPolicy(Qt::NoFocus);
    mContentScrollView->setWidgetResizable(true);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("contentView"));
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    mContentScrollView->setWidget(content);
    outer->addWidget(mContentScrollView, 1);

    auto* top = new QHBoxLayout;
    // Controls are created with the window as parent, but Qt's layouts move them under the content
    // widget once their row is added. Code that uses a control's geometry must therefore read it
    // relative to parentWidget, not to the window.
    mConfiguredOutputPopUpButton = new QComboBox(window);
    mConfiguredOutputPopUpButton->setObjectName(QStringLiteral("configuredOutputPopUpButton"));
    mConfiguredOutputBLabel = new QLabel(QStringLiteral("B"), window);
    mConfiguredOutputBPopUpButton = new QComboBox(window);
    mConfiguredOutputBPopUpButton->setObjectName(QStringLiteral("configuredOutputBPopUpButton"));
    // Output B stays hidden until loadWindow or abRollPushed finds A/B roll on.
    mConfiguredOutputBLabel->hide();
    mConfiguredOutputBPopUpButton->hide();
    top->addWidget(mConfiguredOutputPopUpButton, 1);
    top->addWidget(mConfiguredOutputBLabel);
    top->addWidget(mConfiguredOutputBPopUpButton, 1);
    mChainButton = makeOptionButton(tr("Chain"), window);
    mAutoChainButton = makeOptionButton(tr("Auto"), window);
    mLoopButton = makeOptionButton(tr("Loop"), window);
    mFadeOtherDocumentsButton = makeOptionButton(tr("Fade Others"), window);
    // This button gets no tag, unlike the four other options, so itemUniqueIDOfControl returns
    // nothing for it and it is offered no MIDI menu.
    mAbrollButton = makeOptionButton(tr("A/B"), window);
    // The tags name the controls in MIDI bindings.
    mChainButton->setProperty("tag", PlaylistPlayback::ChainButtonTag);
    mAutoChainButton->setProperty("tag", PlaylistPlayback::AutoChainButtonTag);
    mLoopButton->setProperty("tag", PlaylistPlayback::LoopButtonTag);
    mFadeOtherDocumentsButton->setProperty("tag", PlaylistPlayback::FadeOtherDocumentsButtonTag);
    for (QAbstractButton* button :
         {mChainButton, mAutoChainButton, mLoopButton, mFadeOtherDocumentsButton, mAbrollButton})
        top->addWidget(button);
    layout->addLayout(top);
    // The transport on a row of its own: with output B and a large font one row cannot hold everything.
    auto* transportRow = new QHBoxLayout;
    // The transport: previous, stop, pause, play, next, in the order of its requests.
    const QStringList transport{tr("Previous"), tr("Stop"), tr("Pause"), tr("Play"), tr("Next")};
    for (int segment = 0; segment < transport.size(); ++segment) {
        auto* button = new QToolButton(window);
        button->setText(transport[segment]);
        button->setObjectName(QStringLiteral("playbackSegment%1").arg(segment));
        // All five transport buttons share one tag and are told apart by their segment. Pause,
        // segment 2, is thus known to MIDI bindings as the tag followed by ":2".
        button->setProperty("tag", PlaylistPlayback::PlaybackControlTag);
        button->setProperty("segment", segment);
        // The playback is looked up at each click rather than captured, so the handler holds no
        // pointer of its own to it and does nothing when there is none.
        connect(button, &QToolButton::clicked, this, [this, segment] {
            if (PlaylistPlayback* p = playback())
                p->playbackControlsPushed(segment);
        });
        transportRow->addWidget(button);
    }
    transportRow->addStretch(1);
    layout->addLayout(transportRow);

    mDisplay = new PlaylistWindowDisplay(window);
    mDisplay->setObjectName(QStringLiteral("playbackDisplay"));
    layout->addWidget(mDisplay);
    connect(mDisplay, &PlaylistWindowDisplay::faderMoved, this, [this] {
        if (PlaylistPlayback* p = playback())
            p->volumeDidChange();
    });
    // The playback is also told whether the window's duck button is enabled. The Touch Bar's duck
    // handler passes the same value, so both routes follow the state of the one button.
    connect(mDisplay, &PlaylistWindowDisplay::duckPushed, this, [this](int state) {
        if (PlaylistPlayback* p = playback())
            p->duckButtonPushed(state, true, mDisplay->duckButton()->isEnabled());
    });
    connect(mDisplay, &PlaylistWindowDisplay::microphonePushed, this, [this] {
        if (PlaylistPlayback* p = playback())
            p->microphoneButtonPushed();
    });
    connect(mDisplay, &PlaylistWindowDisplay::clipPositionRequested, this, [this](double ratio) {
        if (PlaylistPlayback* p = playback())
            p->setMoviePosition(ratio);
    });

    mTableView = new RowTableView(window);
    mTableView->setObjectName(QStringLiteral("tableView"));
    // However short the screen, the table shows a few rows: the window's other controls scroll instead.
    mTableView->setMinimumHeight(kLeastRowsShown * kRowHeight + 2 * mTableView->frameWidth());
    layout->addWidget(mTableView, 1);
    // The editing helper is given the table's position in the layout, so this must come after the
    // table was added.
    if (mEditing)
        mEditing->attach(window, layout, layout->indexOf(mTableView), mTableView);

    auto* bottom = new QHBoxLayout;
    mClipCountTextField = new QLabel(window);
    mSelectedClipCountTextField = new QLabel(window);
    // Holds the total as a bare number of seconds. It is hidden and put in no layout; the operator
    // reads the total in the clip count line.
    mPlaylistTotalTimeTextField = new QLabel(window);
    mPlaylistTotalTimeTextField->hide();
    bottom->addWidget(mClipCountTextField, 1);
    bottom->addWidget(mSelectedClipCountTextField);
    layout->addLayout(bottom);

    connect(mTableView, &RowTableView::selectionDidChange, this,
            &PlaylistWindowController::tableViewSelectionDidChange);
    connect(mTableView, &RowTableView::doubleAction, this, &PlaylistWindowController::doubleClick);
    // A click beside the rows reports a negative row and leaves the last clicked row as it was, so
    // revealInFinder still has its clip.
    connect(mTableView, &RowTableView::rowClicked, this, [this](int row) {
        if (row >= 0)
            mLastClickedRow = row;
    });
    connect(mTableView, &RowTableView::boundsDidChange, this,
            &PlaylistWindowController::playlistBoundsChanged);
    connect(mTableView, &RowTableView::scrollAnimationDidEnd, this,
            &PlaylistWindowController::activePlaylistBoundsChangedNotification);
    // activated is emitted for the operator's choice and not when code changes the index, so
    // refilling the pop-up does not switch the output. The true marks the operator's choice;
    // configuredOutputChanged passes false for the same call.
    connect(mConfiguredOutputPopUpButton, &QComboBox::activated, this, [this](int index) {
        if (mDocument && index >= 0 && mPlayback)
            mPlayback->playback()->outputPopUpButtonChanged(
                mConfiguredOutputPopUpButton->itemData(index).toString(), true);
    });
    // The options go through the playback, which keeps their rules (chain off ends auto-chain, ...) and
    // sets every button back from the document.
    const auto bindOption = [this](QAbstractButton* button, bool (PlaylistPlayback::*action)(bool)) {
        // A checkable button has already flipped when clicked arrives, so what it shows can differ
        // from the document until the action has run and set it back.
        connect(button, &QAbstractButton::clicked, this, [this, action] {
            if (PlaylistPlayback* p = playback())
                (p->*action)(true);
            else
                updateOptionButtons();
        });
    };
    bindOption(mChainButton, &PlaylistPlayback::chainControlPushed);
    bindOption(mAutoChainButton, &PlaylistPlayback::autoChainControlPushed);
    bindOption(mLoopButton, &PlaylistPlayback::loopControlPushed);
    bindOption(mFadeOtherDocumentsButton, &PlaylistPlayback::fadeOtherDocumentsPushed);
    connect(mAbrollButton, &QAbstractButton::clicked, this, [this](bool on) { abRollPushed(on); });
    connect(mConfiguredOutputBPopUpButton, &QComboBox::activated, this, [this](int index) {
        if (mDocument && index >= 0 && mPlayback)
            mPlayback->playback()->outputPopUpBButtonChanged(
                mConfiguredOutputBPopUpButton->itemData(index).toString(), true);
    });
    mTouchBar = new PlaylistTouchBar(window);
    outer->addWidget(mTouchBar->strip());
    // The View menu's "Show Touch Bar" finds it on the window.
    mTouchBar->strip()->toggleAction()->setObjectName(QStringLiteral("showTouchBarAction"));
    window->addAction(mTouchBar->strip()->toggleAction());
    connect(mTouchBar, &PlaylistTouchBar::playbackControlsPushed, this, [this](int segment) {
        if (PlaylistPlayback* p = playback())
            p->playbackControlsPushed(segment);
    });
    connect(mTouchBar, &PlaylistTouchBar::duckPushed, this, [this](int state) {
        if (PlaylistPlayback* p = playback())
            p->duckButtonPushed(state, true, mDisplay->duckButton()->isEnabled());
    });
    connect(mTouchBar, &PlaylistTouchBar::microphonePushed, this, [this] {
        if (PlaylistPlayback* p = playback())
            p->microphoneButtonPushed();
    });
    // Pairs a Touch Bar signal with the same playback method that the window's own button uses, so
    // both surfaces follow the same rules.
    const auto touchOption = [this](void (PlaylistTouchBar::*signal)(),
                                    bool (PlaylistPlayback::*action)(bool)) {
        connect(mTouchBar, signal, this, [this, action] {
            if (PlaylistPlayback* p = playback())
                (p->*action)(true);
        });
    };
    touchOption(&PlaylistTouchBar::chainPushed, &PlaylistPlayback::chainControlPushed);
    touchOption(&PlaylistTouchBar::loopPushed, &PlaylistPlayback::loopControlPushed);
    touchOption(&PlaylistTouchBar::autoChainPushed, &PlaylistPlayback::autoChainControlPushed);
    connect(mTouchBar, &PlaylistTouchBar::timelineSliderChanged, this, [this](double ratio) {
        if (PlaylistPlayback* p = playback())
            p->setMoviePosition(ratio);
    });
    // Runs after every control has been made and tagged, since a control without an ID at this
    // point gets no MIDI menu. The search covers nested widgets, which is how the fader inside the
    // display is found.
    for (QWidget* child : window->findChildren<QWidget*>())
        if (!itemUniqueIDOfControl(child).isEmpty())
            offerMIDIAssignment(child);
    // eventFilter learns from this window's events when it becomes active, loses the focus or is
    // asked to close.
    window->installEventFilter(this);
    return window;
}

void PlaylistWindowController::launchFiveAnalyzeThread() {
    window(); // the analysis bar lives in the window
    if (mEditing)
        mEditing->launchFiveAnalyzeThread();
}

// Returns false when there is no editing helper or when it declines the clips, so the caller can
// tell whether the work was taken on.
bool PlaylistWindowController::takeUpClipsWithoutWaveform(const QList<SoundClipPtr>& clips) {
    window(); // the analysis lives with the window
    return mEditing && mEditing->takeUpClipsWithoutWaveform(clips);
}

// Fills a freshly built window from the document. Row height and least width are worked out before
// the table gets its data source and before the final applyMinimumWidth, because both depend on
// them.
void PlaylistWindowController::loadWindow() {
    QWidget* shown = window();
    if (!mDocument)
        return;
    followDocumentTitle(shown, mDocument);

    // Rows take the room the application's font needs, never less than the base height.
    const QSize row = PlaylistTableCellView::closedRowSize();
    mTableView->setRowHeight(std::max(kRowHeight, row.height()));
    // A row's least width plus the scroll bar, both sides of the table's frame and the window's
    // margins. applyMinimumWidth uses the sum as a floor, so cells do not overlap at the narrowest
    // window.
    mRowMinimumWidth = row.width() + mTableView->verticalScrollBar()->sizeHint().width() +
                       2 * mTableView->frameWidth() + kWindowSideMargins;
    mTableView->setDataSource(this);
    // Every change of the clip list shows at once; the editing code may still reload on its own.
    connect(mDocument, &PlaylistDocument::playlistItemsChanged, this,
            [this](const QList<int>& newRowOfOldRow) {
                // The selection and the clicked row stay on their clips, wherever the change put them.
                if (mLastClickedRow >= 0 && mLastClickedRow < newRowOfOldRow.size())
                    mLastClickedRow = newRowOfOldRow[mLastClickedRow];
                // The map gives each old row its new place. Moving the first of three clips to the
                // end gives 2, 0, 1, so a last clicked row of 0 becomes 2. The table gets the same
                // map to carry its selection over.
                if (mTableView)
                    mTableView->reloadData(newRowOfOldRow);
                updatePlaylistInfo();
            });
    updatePlaylistInfo();
    // Start times are computed once the table has its rows, and reloadCellsBackGround then
    // refreshes the rows already in view.
    mDocument->computeStartTimeCode();
    reloadCellsBackGround();
    updateSelectedClipsTextField();
    // The same path the constructor gives the playback, made from the document's unique ID so that
    // each playlist has its own position file.
    mPositionCacheFilePath =
        QDir(platform::StandardPaths::ombrelDataFolder())
            .filePath(QStringLiteral("PlaybackPositions/%1.plist").arg(mDocument->uniqueID()));
    fillOutputPopUpsAtLoad();
    updateOptionButtons();
    if (mPlayback)
        mPlayback->faderDidLoad(mDisplay);
    // Output B is shown or hidden before the width is set, because applyMinimumWidth measures the
    // control rows and Qt's layouts leave hidden widgets out of the sum.
    const bool abRoll = mDocument->abRoll();
    mConfiguredOutputBLabel->setVisible(abRoll);
    mConfiguredOutputBPopUpButton->setVisible(abRoll);
    applyMinimumWidth(abRoll ? kMinimumWidthWithOutputB : kMinimumWidth, false);
}

// Called after an option was written to the document. Loop and chain can change which clip follows
// which, so the next clips are handed out again along with the times and totals. The button test
// covers a call before the window is built.
void PlaylistWindowController::optionsDidChange() {
    if (mChainButton)
        updateOptionButtons();
    reloadTimeInfos();
    reloadNextSoundClipForCells();
    updatePlaylistInfo();
}

// Sets the option on the document directly and then refreshes the window, whereas a click on the
// Loop button goes through the playback.
void PlaylistWindowController::pressLoopButton(bool loop) {
    if (!mDocument)
        return;
    mDocument->setLoop(loop);
    optionsDidChange();
    updateStreamDeckButtons();
}

void PlaylistWindowController::pressChainButton(bool chain) {
    if (!mDocument)
        return;
    mDocument->setChain(chain);
    optionsDidChange();
}

// Switches the second output on or off as one step: the pop-up, the document's option, each clip's
// output and the visible rows. The document is then marked as changed, so the switch counts as an
// edit.
void PlaylistWindowController::abRollPushed(bool on) {
    if (!mDocument)
        return;
    if (on)
        showSecondOutputPopUpButton();
    else
        hideSecondOutputPopUpButton();
    mDocument->setABRoll(on);
    // With A/B roll on, rows 0, 2 and 4 go to output A and rows 1 and 3 to B. The flag is stored
    // on the clip and follows from the row it has at this moment.
    const QList<SoundClipPtr>& clips = mDocument->playlistItems();
    // Alternate rows go to output A; without A/B roll every clip is for A.
    for (int row = 0; row < clips.size(); ++row)
        if (clips[row])
            clips[row]->setUseOnOutputA(!on || row % 2 == 0);
    if (mTableView)
        for (int row : mTableView->rowsWithViews())
            if (PlaylistTableCellView* cell = cellAtRow(row)) {
                cell->setIndex(row);
                cell->updateBackgroundCellWithAnimation(true);
            }
    updateOptionButtons();
    mDocument->updateChangeCount(platform::Document::ChangeType::Done);
}

// Sets the least width to the largest of three needs: the width asked for, the row floor and the
// control rows. If 700 is asked, rows need 760 and the controls 720 plus margins of 10 on each
// side, the result is 760 with 740 for the content. On a screen with room for 750 the window's
// minimum is 750 and the content scrolls.
void PlaylistWindowController::applyMinimumWidth(int width, bool animate) {
    QWidget* shown = window();
    width = std::max(width, mRowMinimumWidth);
    // The window's own rows (outputs, options, transport, counters) take the room their font needs.
    QWidget* content = mContentScrollView->widget();
    if (QLayout* rows = content->layout()) {
        // Showing or hiding a control leaves the layout's cached sizes out of date until it is
        // activated, so they are dropped and worked out again before being read.
        rows->invalidate();
        rows->activate();
        const QMargins margins = shown->layout()->contentsMargins();
        width = std::max(width, rows->totalMinimumSize().width() + margins.left() + margins.right());
    }
    content->setMinimumWidth(width - shown->layout()->contentsMargins().left() -
                             shown->layout()->contentsMargins().right());
    // Never more than the screen has room for: there the contents scroll.
    const QSize room = platform::ScreenPlacement::roomOnScreen(shown);
    shown->setMinimumSize(QSize(width, kMinimumHeight).boundedTo(room));
    width = std::min(width, room.width());
    // The window is widened when it is too narrow but not made narrower here, so a width the
    // operator has chosen survives a lower minimum.
    if (shown->width() >= width)
        return;
    // A window that is not on screen takes its size at once, as there is nobody to see the
    // animation.
    if (!animate || !shown->isVisible()) {
        shown->resize(width, shown->height());
        return;
    }
    // The animation belongs to the window and deletes itself when it ends. It keeps the height the
    // window has now.
    auto* animation = new QPropertyAnimation(shown, "size", shown);
    animation->setDuration(kResizeAnimationMilliseconds);
    animation->setEndValue(QSize(width, shown->height()));
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// The controls are shown before the width is set so that the layout counts them, and the pop-up
// then fades in while the window grows.
void PlaylistWindowController::showSecondOutputPopUpButton() {
    if (!mConfiguredOutputBPopUpButton)
        return;
    mConfiguredOutputBLabel->show();
    mConfiguredOutputBPopUpButton->show();
    applyMinimumWidth(kMinimumWidthWithOutputB, true);
    auto* effect = new QGraphicsOpacityEffect(mConfiguredOutputBPopUpButton);
    // The pop-up takes ownership of the effect, and Qt deletes an effect the widget had before,
    // such as one left by a fade still running in the other direction.
    mConfiguredOutputBPopUpButton->setGraphicsEffect(effect);
    auto* fade = new QPropertyAnimation(effect, "opacity", mConfiguredOutputBPopUpButton);
    fade->setDuration(kResizeAnimationMilliseconds);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    // The effect goes once the pop-up is fully shown: it would otherwise draw every frame through it.
    connect(fade, &QPropertyAnimation::finished, mConfiguredOutputBPopUpButton,
            [popUp = mConfiguredOutputBPopUpButton] { popUp->setGraphicsEffect(nullptr); });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

// Fades the pop-up out first and hides it when the fade ends, so its place in the row stays taken
// until then.
void PlaylistWindowController::hideSecondOutputPopUpButton() {
    if (!mConfiguredOutputBPopUpButton)
        return;
    auto* effect = new QGraphicsOpacityEffect(mConfiguredOutputBPopUpButton);
    mConfiguredOutputBPopUpButton->setGraphicsEffect(effect);
    auto* fade = new QPropertyAnimation(effect, "opacity", mConfiguredOutputBPopUpButton);
    fade->setDuration(kResizeAnimationMilliseconds);
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    // The connection's context is the pop-up, not this controller, so the pointer must be tested
    // before use in case the controller has gone by the end of the fade.
    QPointer<PlaylistWindowController> self(this);
    connect(fade, &QPropertyAnimation::finished, mConfiguredOutputBPopUpButton, [self] {
        // A/B roll may have come back on during the fade.
        if (!self || !self->mDocument || self->mDocument->abRoll())
            return;
        self->mConfiguredOutputBPopUpButton->setGraphicsEffect(nullptr);
        self->mConfiguredOutputBPopUpButton->hide();
        self->mConfiguredOutputBLabel->hide();
        self->applyMinimumWidth(kMinimumWidth, false);
    });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
    // Lowers the requested minimum at once, but the pop-up is still visible and still counted by
    // the layout. The call at the end of the fade measures again without it.
    applyMinimumWidth(kMinimumWidth, false);
}

// Copies the document's options to the window's buttons and to the Touch Bar. The buttons must
// have been built, which is why optionsDidChange and
// updateStatesForPlaylistGeneralOptionPlaylistGeneralOption test mChainButton first. The blockers
// keep the changes from sending signals as if the operator had made them.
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
    if (mTouchBar)
        mTouchBar->setOptions(mDocument->chain(), mDocument->loop(), mDocument->autoChain());
}

// Lets the document take its options from the general preferences again, then shows them if the
// buttons exist.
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

// Finds the in and out points of all clips again at the new trigger levels. The analyser is
// updated first, so clips added later are measured like those already in the list.
void PlaylistWindowController::autoInOutLevelDidChange(double inLevel, double outLevel) {
    mInPointTriggerLevel = float(inLevel);
    mOutPointTriggerLevel = float(outLevel);
    if (mEditing) {
        // The window's analyser finds new clips' points at the new levels too.
        mEditing->soundClipInitializer()->setInPointTriggerLevel(mInPointTriggerLevel);
        mEditing->soundClipInitializer()->setOutPointTriggerLevel(mOutPointTriggerLevel);
    }
    if (!mDocument)
        return;
    // Taken as a copy of the list, so the loop keeps its own set of clips and index even if the
    // document's list changes meanwhile.
    const QList<SoundClipPtr> clips = mDocument->playlistItems();
    for (int i = 0; i < clips.size(); ++i) {
        // The local variable holds the waveform for the length of the call, which is handed a
        // plain pointer.
        const WaveformDataPtr waveform =
            PlaylistDocument::waveformForMediaItem(clips[i]->mediaItemUniqueID());
        AutoInOutPoints::findPointsForClip(*clips[i], waveform.get(), mInPointTriggerLevel,
                                           mOutPointTriggerLevel, false);
        reloadWaformsAtIndex(i);
    }
    // New points change clip lengths, and with them the start of each later clip. The times are
    // therefore computed once after the loop, then the totals, then the rows that show them.
    mDocument->computeStartTimeCode();
    updatePlaylistInfo();
    reloadTimeInfos();
}

// Clearing and adding entries moves the current index, so signals are blocked until the wanted
// entry is selected. Each entry keeps the output's ID as its data, which is what the handlers read
// back.
void PlaylistWindowController::fillPopUp(QComboBox* popUp, const OutputPopUpContents& contents) {
    const QSignalBlocker blocker(popUp);
    popUp->clear();
    for (const OutputChoice& output : contents.items)
        popUp->addItem(output.name, output.uniqueID);
    popUp->setCurrentIndex(contents.selected);
}

// Refills both pop-ups after a change in the configured outputs and has the playback apply what
// they then show. For a change of X, with the document on X and its second output on Y, output A
// is left alone and B is applied again if A/B roll is on.
void PlaylistWindowController::configuredOutputChanged(const QString& changedOutputUniqueID) {
    if (!mConfiguredOutputPopUpButton || !mDocument)
        return;
    const QList<OutputChoice> outputs = outputListProvider() ? outputListProvider()() : QList<OutputChoice>();
    // Read before the refill, which clears the pop-ups and the IDs in them.
    const QString rememberedA = mConfiguredOutputPopUpButton->currentData().toString();
    const QString rememberedB = mConfiguredOutputBPopUpButton->currentData().toString();
    fillPopUp(mConfiguredOutputPopUpButton, configuredOutputPopUpContents(outputs, rememberedA));
    fillPopUp(mConfiguredOutputBPopUpButton, configuredOutputPopUpContents(outputs, rememberedB));
    PlaylistPlayback* p = playback();
    if (!p)
        return;
    // A settings change of the document's own output keeps its clips playing.
    if (changedOutputUniqueID.isEmpty() || changedOutputUniqueID != mDocument->configuredOutputUniqueID())
        p->outputPopUpButtonChanged(mConfiguredOutputPopUpButton->currentData().toString(), false);
    // Output B follows the same rule as A, but is applied just while A/B roll is on.
    if (mDocument->abRoll() &&
        (changedOutputUniqueID.isEmpty() || changedOutputUniqueID != mDocument->configuredOutputBUniqueID()))
        p->outputPopUpBButtonChanged(mConfiguredOutputBPopUpButton->currentData().toString(), false);
}

void PlaylistWindowController::audioDevicesChanged() {
    if (!mConfiguredOutputPopUpButton || !mDocument)
        return;
    // Providers are asked each time rather than cached, and one that has not been set counts as
    // giving no outputs.
    const QList<OutputChoice> outputs = outputListProvider() ? outputListProvider()() : QList<OutputChoice>();
    const QString device = defaultDeviceProvider() ? defaultDeviceProvider()() : QString();
    // Shown only: the next output change or the operator applies it.
    fillPopUp(
        mConfiguredOutputPopUpButton,
        audioDevicePopUpContents(outputs, mConfiguredOutputPopUpButton->currentData().toString(), device));
}

// Fills the pop-ups with the outputs as they are, with no "None" entry. With no outputs both stay
// empty and the document keeps its stored IDs.
void PlaylistWindowController::fillOutputPopUpsAtLoad() {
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
        // The playback is told which output is selected without going through
        // outputPopUpButtonChanged, the path for changes made after loading.
        if (mPlayback)
            mPlayback->playback()->setSelectedOutputUniqueID(outputs[index].uniqueID);
    }
    // Output B has no fallback to a default: if its stored ID is not in the list, neither the
    // document nor the playback is changed.
    const int indexB = mConfiguredOutputBPopUpButton->findData(mDocument->configuredOutputBUniqueID());
    if (indexB >= 0) {
        mConfiguredOutputBPopUpButton->setCurrentIndex(indexB);
        if (mPlayback)
            mPlayback->playback()->setSelectedOutputBUniqueID(mDocument->configuredOutputBUniqueID());
    }
}

// Selects an output by ID for callers other than the pop-up itself. Returns false if the ID is
// empty or not listed, so "None" cannot be chosen this way. The index is set first because
// configuredOutputChanged takes the current entry as the one to keep.
bool PlaylistWindowController::selectConfiguredOutputWithUniqueID(const QString& uniqueID) {
    if (!mConfiguredOutputPopUpButton)
        return false;
    const int index = mConfiguredOutputPopUpButton->findData(uniqueID);
    if (index < 0 || uniqueID.isEmpty())
        return false;
    mConfiguredOutputPopUpButton->setCurrentIndex(index);
    configuredOutputChanged();
    return true;
}

void PlaylistWindowController::tableViewReloadData() {
    if (mTableView)
        mTableView->reloadData();
}

// Null for a row without a view or whose view is another kind of widget, so callers test the
// result before using it.
PlaylistTableCellView* PlaylistWindowController::cellAtRow(int row) const {
    return mTableView ? qobject_cast<PlaylistTableCellView*>(mTableView->viewAtRow(row)) : nullptr;
}

void PlaylistWindowController::reloadTimeInfos() {
    if (!mTableView)
        return;
    // Rows without a view need no refresh, because setSoundClip fills a cell from its clip when
    // the row gets one.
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
        // The cell's row number is renewed before its background, since a cell may still carry the
        // number from before clips were moved.
        cell->setIndex(index);
        cell->updateBackgroundCellWithAnimation(false);
    }
}

// Refreshes one row after its clip's points or waveform changed. The next clip is set first, so
// the waveforms are not updated with an old neighbour. A row outside the list or without a view is
// left alone.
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
        // The table can still have views for rows the document has just dropped, until it is
        // reloaded; these are skipped rather than read past the end of the list.
        if (!cell || row >= mDocument->playlistItems().size())
            continue;
        cell->setNextSoundClip(mDocument->nextClipAfterPlaylistItem(mDocument->playlistItems()[row]));
        cell->updateWaveforms();
    }
}

// The singular is used for exactly one clip: "3:20" with 1 gives "Playlist: 3:20 (1 item)", while
// 0 and 2 give "items".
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
    // The bare seconds go to the hidden field and the formatted duration to the visible line, both
    // taken from the document's total.
    mPlaylistTotalTimeTextField->setText(QString::number(mDocument->totalDurationInSeconds()));
    // Whatever changed the playlist's total (an edit, an undo, a drop, new points) may have changed the
    // selected clips or their lengths too.
    updateSelectedClipsTextField();
}

// Adds up the lengths of the selected clips themselves, so gaps in the selection do not count.
// Nothing selected gives a sum of 0 and "(0 items)".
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
    // Rows past the end of the list are left out, as the table's selection can lag behind a
    // shortened playlist until the next reload.
    for (int row : mTableView->selectedRows())
        if (row < mDocument->playlistItems().size())
            clips.append(mDocument->playlistItems()[row]);
    return clips;
}

int PlaylistWindowController::numberOfRowsInTableView(RowTableView*) {
    return numberOfClipInTableView();
}

// A row with no clip behind it gets a fixed height. With a table row height of 60, a closed clip
// gives 60 and an opened one 60 plus kWaveformExtraHeight.
int PlaylistWindowController::heightOfRow(RowTableView* table, int row) {
    if (!mDocument || row < 0 || row >= mDocument->playlistItems().size() || !mDocument->playlistItems()[row])
        return kNonClipRowHeight;
    return table->rowHeight() +
           (mDocument->playlistItems()[row]->waveformDisplayed() ? kWaveformExtraHeight : 0);
}

// Makes a cell for a row coming into view. It is created without a parent and handed to the table,
// with the editing helper as its delegate. A null result means there is no clip to show.
QWidget* PlaylistWindowController::viewForRow(RowTableView* table, int row) {
    if (table != mTableView || !mDocument || row < 0 || row >= mDocument->playlistItems().size())
        return nullptr;
    const SoundClipPtr& clip = mDocument->playlistItems()[row];
    if (!clip)
        return nullptr;
    auto* cell = new PlaylistTableCellView;
    cell->setSoundClip(clip, row, mDocument->nextClipAfterPlaylistItem(clip), mEditing);
    return cell;
}

// Gives an existing cell a new clip with the same four values viewForRow uses, so a reused cell
// and a new one show the same. Returning false tells the table that this view cannot serve the
// row.
bool PlaylistWindowController::reuseViewForRow(RowTableView* table, int row, QWidget* view) {
    auto* cell = qobject_cast<PlaylistTableCellView*>(view);
    if (table != mTableView || !cell || !mDocument || row < 0 || row >= mDocument->playlistItems().size())
        return false;
    const SoundClipPtr& clip = mDocument->playlistItems()[row];
    if (!clip)
        return false;
    cell->setSoundClip(clip, row, mDocument->nextClipAfterPlaylistItem(clip), mEditing);
    return true;
}

void PlaylistWindowController::tableViewSelectionDidChange() {
    updateSelectedClipsTextField();
    const QList<SoundClipPtr> clips = selectedClips();
    // The notification carries the clips themselves as shared pointers, so a receiver that keeps
    // the list keeps them alive. An empty selection is sent too, as an empty list.
    QVariantList objects;
    objects.reserve(clips.size());
    for (const SoundClipPtr& clip : clips)
        objects.append(QVariant::fromValue(clip));
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("SoundClipSelectionDidChange"),
                                                       objects);
    // Clearing the selection leaves the last clicked row as it was, so revealInFinder still has a
    // clip to act on.
    if (mTableView->selectedRow() >= 0)
        mLastClickedRow = mTableView->selectedRow();
    reloadCellsBackGround();
}

// Starts the clip in the row, or the next valid one if its file cannot be found. The start is
// requested by signal; times, totals and rows are refreshed afterwards even when no clip could be
// started.
void PlaylistWindowController::doubleClick(int row) {
    if (!mDocument || mDocument->playlistItems().isEmpty())
        return;
    if (row < 0 || row >= mDocument->playlistItems().size())
        return;
    // A copy of the shared pointer, because the variable may be moved on to another clip below
    // without touching the playlist.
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
    // The operator's eyes go with the clip just started: scroll to it and follow it.
    now();
}

// Centres a row in the visible part of the table. Calls made while an animated scroll is under way
// return without effect, because the flag stays off until scrollAnimationDidEnd reaches
// activePlaylistBoundsChangedNotification.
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
    // Switched off before the scroll starts, as the scroll itself changes the bounds. Otherwise
    // playlistBoundsChanged could take the program's own scrolling for the operator's and end
    // auto-follow.
    if (animate)
        mBoundsChangedNotificationsEnabled = false;
    mTableView->scrollToOrigin(origin, animate);
}

// With no clip playing the index is -1, which scrollClipToCenter reports and ignores.
void PlaylistWindowController::scrollToPlayingItem() {
    scrollClipToCenter(indexOfCurrentlyPlayingClip(), true);
}

void PlaylistWindowController::activePlaylistBoundsChangedNotification() {
    mBoundsChangedNotificationsEnabled = true;
}

// The playback's setting is the one that counts. The member stands in when there is no playback,
// and the setter writes both so that they agree.
bool PlaylistWindowController::autoFollowPlayback() const {
    return mPlayback ? mPlayback->playback()->autoFollowPlayback() : mAutoFollowPlayback;
}

void PlaylistWindowController::setAutoFollowPlayback(bool follow) {
    mAutoFollowPlayback = follow;
    if (mPlayback)
        mPlayback->playback()->setAutoFollowPlayback(follow);
}

// Ends auto-follow when the operator scrolls the playing clip out of view. Nothing happens during
// an animated scroll, without playback instances, or when following is already off.
void PlaylistWindowController::playlistBoundsChanged() {
    if (!hasPlaybackInstances() || !autoFollowPlayback() || !mBoundsChangedNotificationsEnabled ||
        !mTableView)
        return;
    const int playing = indexOfCurrentlyPlayingClip();
    if (playing < 0)
        return;
    if (RowTableLayout::rowLeftView(mTableView->rectOfRow(playing), mTableView->visibleRect()))
        setAutoFollowPlayback(false);
}

void PlaylistWindowController::revealInFinder() {
    if (!mDocument || mLastClickedRow < 0 || mLastClickedRow >= mDocument->playlistItems().size())
        return;
    platform::FileReveal::revealPath(mDocument->playlistItems()[mLastClickedRow]->mediaFilePath());
}

PlaylistWindowController::SoundClipPtr
PlaylistWindowController::validSoundClipAfterSoundClip(const SoundClipPtr& clip) {
    // One search for the table and the playback: each clip is looked at once at most.
    return mPlayback ? mPlayback->playback()->validSoundClipAfterSoundClip(clip) : nullptr;
}

// Returns -1 both without a playback and, as passed on from it, when it has no playing clip;
// callers test for a negative value.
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

void PlaylistWindowController::windowDidBecomeMain() {
    // The window can be activated again while it still counts as main, for example when its own
    // dialog closes. The flag keeps the reload and the timer start from being repeated.
    if (mIsMain)
        return;
    mIsMain = true;
    mDisplay->setFormattersEnabled(true);
    // The check fires at once, then every 2 s; one timer only, however often the window comes back.
    updateOfflineClips();
    mOfflineClipsCheckTimer.start();
    if (PlaylistPlayback* p = playback())
        p->sendFaderFeedback();
    tableViewReloadData();
    updateStreamDeckButtons();
}

// The counterpart of windowDidBecomeMain. The check for offline clips stops here, so a window in
// the background does not keep looking at its files.
void PlaylistWindowController::windowDidResignMain() {
    if (!mIsMain)
        return;
    mIsMain = false;
    mDisplay->setFormattersEnabled(false);
    mOfflineClipsCheckTimer.stop();
    tableViewReloadData();
    updateStreamDeckButtons();
}

// Drops entries that have turned null and returns plain pointers. The list is a snapshot: it must
// not be kept past a point where a controller could be destroyed.
QList<PlaylistWindowController*> PlaylistWindowController::playlistWindowControllers() {
    QList<PlaylistWindowController*> controllers;
    liveControllers().removeAll(nullptr);
    for (const auto& controller : liveControllers())
        controllers.append(controller);
    return controllers;
}

// Several playlists can play on the same output, so each controller whose selected output matches
// is told. The comparison uses output A's ID.
void PlaylistWindowController::streamingStateChangedForOutput(const QString& outputUniqueID, bool started) {
    for (PlaylistWindowController* controller : playlistWindowControllers())
        if (PlaylistPlayback* p = controller->playback(); p && p->selectedOutputUniqueID() == outputUniqueID)
            started ? controller->streamingAudioToServerStarted()
                    : controller->streamingAudioToServerStopped();
}

void PlaylistWindowController::streamingAudioToServerStarted() {
    if (mDisplay)
        mDisplay->setStreaming(true);
}

void PlaylistWindowController::streamingAudioToServerStopped() {
    if (mDisplay)
        mDisplay->setStreaming(false);
}

void PlaylistWindowController::updateOfflineClips() {
    if (mEditing)
        mEditing->updateOfflineClips();
}

// Brings the playing clip back into view and resumes following it. The flag is set first because a
// scroll still running would make scrollClipToCenter return at once.
void PlaylistWindowController::now() {
    if (!hasPlaybackInstances()) {
        std::fprintf(stderr, "Now Playing Action: No playback instances found.\n");
        return;
    }
    mBoundsChangedNotificationsEnabled = true;
    scrollClipToCenter(indexOfCurrentlyPlayingClip(), true);
    setAutoFollowPlayback(true);
}

// New clips go in at the selected row, or at the end when nothing is selected: in a list of 10,
// row 3 selected gives 3 and no selection gives 10.
int PlaylistWindowController::insertionIndexForAddedClips() const {
    const int selected = mTableView ? mTableView->selectedRow() : -1;
    return selected >= 0 ? selected : numberOfClipInTableView();
}

// Opens the dialog without waiting for it, so the clips are added later from the accepted handler.
// The dialog deletes itself when closed.
void PlaylistWindowController::addClips() {
    auto* panel = new AddClipsPanel(window());
    panel->setAttribute(Qt::WA_DeleteOnClose);
    // The widget panel reports its choice only through its result: urlsSelected is the native panel's.
    connect(panel, &QDialog::accepted, this, [this, panel] {
        // The place to insert is worked out on acceptance, so it follows the selection and clip
        // count at that moment.
        addFilesAndDirectoriesToPlaylist(panel->selectedUrls(), insertionIndexForAddedClips());
    });
    panel->open();
}

bool PlaylistWindowController::addFilesAndDirectoriesToPlaylist(const QList<QUrl>& urls, int index) {
    return mEditing && mEditing->editor()->addFilesAndDirectoriesToPlaylist(urls, index);
}

void PlaylistWindowController::selectNextItem() {
    if (PlaylistPlayback* p = playback())
        p->selectNextItem();
}

void PlaylistWindowController::selectPreviousItem() {
    if (PlaylistPlayback* p = playback())
        p->selectPreviousItem();
}

void PlaylistWindowController::randomize() {
    if (mEditing)
        mEditing->randomize();
}

void PlaylistWindowController::showSearchView() {
    if (mEditing)
        mEditing->showSearchView();
}

void PlaylistWindowController::findNextClip() {
    if (mEditing)
        mEditing->findNextClip();
}

void PlaylistWindowController::findPreviousClip() {
    if (mEditing)
        mEditing->findPreviousClip();
}

// Returns false when there is no playback or the event was not used, so the caller can tell the
// two outcomes apart from a handled event.
bool PlaylistWindowController::receiveMIDIEventForItemWithUniqueID(const QString& itemUniqueID,
                                                                   int parameter2) {
    return mPlayback && mPlayback->remoteActions()->receiveMIDIEvent(itemUniqueID, parameter2);
}

int PlaylistWindowController::statusOfActionWithSelectorName(const QString& selectorName,
                                                             const std::optional<QString>& parameter) const {
    return mPlayback ? mPlayback->remoteActions()->statusOfActionWithSelectorName(selectorName, parameter)
                     : 0;
}

bool PlaylistWindowController::performStreamDeckAction(const QString& selectorName,
                                                       const std::optional<QString>& parameter) {
    return mPlayback && mPlayback->remoteActions()->performStreamDeckAction(selectorName, parameter);
}

// Finds the control behind a binding's ID, either "tag" or "tag:segment". "12:3" means tag 12 and
// segment 3, and "12" leaves the segment at -1. Text that is not a number, or more than two parts
// such as "12:3:4", gives null.
QWidget* PlaylistWindowController::controlWithItemUniqueID(const QString& itemUniqueID) const {
    if (!isWindowLoaded())
        return nullptr;
    const QStringList parts = itemUniqueID.split(QLatin1Char(':'));
    bool ok = false;
    const int tag = parts.value(0).toInt(&ok);
    if (!ok || parts.size() > 2)
        return nullptr;
    const int segment = parts.size() == 2 ? parts[1].toInt(&ok) : -1;
    if (!ok)
        return nullptr;
    // window() cannot be called on a const object, hence the cast. The window is known to be
    // loaded here, so the call builds nothing.
    QWidget* shown = const_cast<PlaylistWindowController*>(this)->window();
    // The fader is matched separately because its ID comes from its own tag() method, not from the
    // "tag" property searched below.
    if (mDisplay && tag == PlaylistPlayback::FaderTag)
        return mDisplay->fader();
    for (QWidget* child : shown->findChildren<QWidget*>()) {
        const QVariant childTag = child->property("tag");
        if (!childTag.isValid() || childTag.toInt() != tag)
            continue;
        const QVariant childSegment = child->property("segment");
        // A plain tag matches just a control without a segment, so an ID lacking its segment does
        // not pick an arbitrary transport button.
        if (segment < 0 ? !childSegment.isValid() : childSegment.toInt() == segment)
            return child;
    }
    return nullptr;
}

bool PlaylistWindowController::receiveMIDIEvent(const MIDIEvent& event, const QString& itemUniqueID) {
    // MIDI data values have seven bits, so higher bits are cut off: 200 becomes 72.
    return receiveMIDIEventForItemWithUniqueID(itemUniqueID, static_cast<int>(event.parameter2 & 127));
}

// The reverse of controlWithItemUniqueID: it builds "tag" or "tag:segment" from the control's
// properties. An empty result means the control cannot be bound. Changing the format here would
// break bindings already stored and must be matched in the parser.
QString PlaylistWindowController::itemUniqueIDOfControl(const QWidget* control) {
    if (!control)
        return {};
    if (const auto* fader = qobject_cast<const VolumeControlView*>(control))
        return QString::number(fader->tag());
    const QVariant tag = control->property("tag");
    if (!tag.isValid())
        return {};
    const QVariant segment = control->property("segment");
    return segment.isValid() ? QStringLiteral("%1:%2").arg(tag.toInt()).arg(segment.toInt())
                             : QString::number(tag.toInt());
}

// Starts learning for one control. The geometry is relative to the parent widget, so the two are
// passed together to let the learner place itself beside the control.
void PlaylistWindowController::assignMIDIEvent(QWidget* control) {
    const QString item = itemUniqueIDOfControl(control);
    if (item.isEmpty() || !mDocument || !midiLearner())
        return;
    midiLearner()(control->parentWidget(), control->geometry(), mDocument->uniqueID(), item, 3);
}

void PlaylistWindowController::offerMIDIAssignment(QWidget* control) {
    control->setContextMenuPolicy(Qt::CustomContextMenu);
    // The menu lives on the stack, and exec waits until it is closed, so the chosen action has run
    // before the menu goes.
    connect(control, &QWidget::customContextMenuRequested, this, [this, control](const QPoint& at) {
        QMenu menu(tr("MIDI Assignment"));
        connect(menu.addAction(tr("Assign MIDI Controller...")), &QAction::triggered, this,
                [this, control] { assignMIDIEvent(control); });
        menu.exec(control->mapToGlobal(at));
    });
}

// The rectangle is in the coordinates of the control's parent, and is empty when no control has
// this ID.
QRect PlaylistWindowController::positionOfItemWithUniqueID(const QString& itemUniqueID) const {
    const QWidget* control = controlWithItemUniqueID(itemUniqueID);
    return control ? control->geometry() : QRect();
}

void PlaylistWindowController::updateStreamDeckButtons() {
    if (mPlayback)
        mPlayback->updateStreamDeckButtons();
}

// Writes one forwarding method per Stream Deck button. The same name is used on both sides, so a
// new entry needs a method of that name in the remote actions as well as a declaration in this
// class.
#define PLAYLIST_STREAM_DECK_ACTION(name)                                                                    \
    void PlaylistWindowController::name() {                                                                  \
        if (mPlayback)                                                                                       \
            mPlayback->remoteActions()->name();                                                              \
    }
PLAYLIST_STREAM_DECK_ACTION(streamDeckUp)
PLAYLIST_STREAM_DECK_ACTION(streamDeckDown)
PLAYLIST_STREAM_DECK_ACTION(streamDeckPlay)
PLAYLIST_STREAM_DECK_ACTION(streamDeckPause)
PLAYLIST_STREAM_DECK_ACTION(streamDeckStop)
PLAYLIST_STREAM_DECK_ACTION(streamDeckSkipToPrevious)
PLAYLIST_STREAM_DECK_ACTION(streamDeckSkipToNext)
PLAYLIST_STREAM_DECK_ACTION(streamDeckChainMode)
PLAYLIST_STREAM_DECK_ACTION(streamDeckLoopMode)
PLAYLIST_STREAM_DECK_ACTION(streamDeckAutoChainMode)
PLAYLIST_STREAM_DECK_ACTION(streamDeckFadeOtherDocuments)
PLAYLIST_STREAM_DECK_ACTION(streamDeckMicrophone)
#undef PLAYLIST_STREAM_DECK_ACTION

void PlaylistWindowController::streamDeckJump(const QString& parameter) {
    if (mPlayback)
        mPlayback->remoteActions()->streamDeckJump(parameter);
}

// An event the editing helper does not use is marked as ignored, which tells the window that the
// key is still free for the focused control.
void PlaylistWindowController::keyDown(QKeyEvent* event) {
    if (!isWindowLoaded() || !mEditing || !mEditing->keyDown(event))
        event->ignore();
}

// Watches the window for activation, loss of focus and closing. The loaded test comes before
// window() is called, so an event from elsewhere does not cause the window to be built.
bool PlaylistWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (isWindowLoaded() && watched == window()) {
        if (event->type() == QEvent::WindowActivate) {
            windowDidBecomeMain();
        } else if (event->type() == QEvent::WindowDeactivate) {
            // A sheet or dialog of this window taking the focus does not end its being the main window.
            QPointer<PlaylistWindowController> self(this);
            // The focus is still changing hands when this event arrives, so the check waits for
            // the next turn of the event loop. It then walks up from the active window: a dialog
            // opened from this one leads back here and changes nothing. With another application
            // in front there is no active window and the playlist resigns.
            QTimer::singleShot(0, this, [self] {
                if (!self || !self->isWindowLoaded())
                    return;
                const QWidget* active = QApplication::activeWindow();
                for (const QWidget* w = active; w; w = w->parentWidget())
                    if (w == self->window())
                        return;
                self->windowDidResignMain();
            });
        }
    }
    // A close request goes to the document first. If it may not close, the event is ignored and
    // true stops it from reaching the window. Otherwise the document is closed and the event goes
    // on. While mIsClosing is set the question is not asked again.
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
