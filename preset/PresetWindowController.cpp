/*
 * Builds the preset window and joins its controls, keys, MIDI items and Stream Deck actions to one
 * PresetPlayer. Input from any of these runs through the same handler methods, which call the
 * player, bring the main button and its Touch Bar twin in line, and send MIDI feedback. The player
 * reports back by signals that redraw cells and counters. makeWindow creates the widgets and
 * loadWindow then fills them from the document, so handlers that can run earlier check for null
 * widgets. The player's visible bank decides which grid the keys, menus and redraws address.
 */
#include "PresetWindowController.h"

#include "PresetDocument.h"
#include "PresetInspectorAdapter.h"
#include "PresetWindowServices.h"

#include "audio/AUOutputController.h"
#include "audio/AudioDevicesController.h"
#include "clips/ClipInfoDatabase.h"
#include "clips/SoundClip.h"
#include "core/DecibelConverter.h"
#include "core/UserDefaults.h"
#include "platform/AlertPresenter.h"
#include "platform/ContentScrollArea.h"
#include "platform/FileReveal.h"
#include "platform/PlistValue.h"
#include "platform/PropertyList.h"
#include "playlist/AUOutputPlaybackAdapter.h"
#include "support/QTRLogController.h"
#include "ui/CountdownFormatter.h"
#include "ui/ElapsedBigTextField.h"
#include "ui/ElapsedFormatter.h"
#include "ui/KeyboardAwareWindow.h"
#include "ui/PlaybackProgressView.h"
#include "ui/PlaybackSegmentedControl.h"
#include "ui/PostMixView.h"
#include "ui/QTRCustomTouchSlider.h"
#include "ui/RemainingBigTextField.h"
#include "ui/StatusIndicatorView.h"
#include "ui/TexturedTabBar.h"
#include "ui/TouchBarStrip.h"
#include "ui/VolumeControlView.h"

#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDragMoveEvent>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <map>

namespace {

// The provider and the lookup below are function-local statics, so they exist from their first use
// whatever the start-up order of other static objects, and all preset windows share them.
PresetWindowController::OutputListProvider& outputListProvider() {
    static PresetWindowController::OutputListProvider provider;
    return provider;
}

PresetPlayer::OutputLookup& outputLookup() {
    static PresetPlayer::OutputLookup lookup;
    return lookup;
}

// Buttons take no focus, so a click on one leaves the keyboard with the window and the bank and
// button keys go on working.
QAbstractButton* makeButton(const QString& title, const QString& name, bool checkable, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setText(title);
    button->setObjectName(name);
    button->setCheckable(checkable);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

QString timeText(double seconds) {
    return SoundClip::stringWithSeconds(seconds);
}

// Holds guarded pointers: an entry turns null if its controller is destroyed, and
// presetWindowControllers skips such entries. The constructor appends to this list and the
// destructor removes from it.
QList<QPointer<PresetWindowController>>& liveControllers() {
    static QList<QPointer<PresetWindowController>> controllers;
    return controllers;
}

// An older MIDI mark counts when it names a note, a channel and a source.
bool isOlderMIDIMarkSet(const QVariant& value) {
    const QVariantMap setting = value.toMap();
    return setting.contains(QStringLiteral("MIDINote")) && setting.contains(QStringLiteral("MIDIChannel")) &&
           !setting.value(QStringLiteral("MIDISourceName")).toString().isEmpty();
}

} // namespace

void PresetWindowController::setOutputListProvider(OutputListProvider provider) {
    outputListProvider() = std::move(provider);
}

void PresetWindowController::setOutputLookup(PresetPlayer::OutputLookup lookup) {
    outputLookup() = std::move(lookup);
}

// Installs the output list and a lookup that wraps each AUOutputController in a playback adapter.
// An empty lookup clears the stored one, after which the players' lookup answers null for any id.
void PresetWindowController::setConfiguredOutputs(ControllerLookup lookup, OutputListProvider list) {
    setOutputListProvider(std::move(list));
    if (!lookup) {
        setOutputLookup({});
        return;
    }
    // The controller is held weakly, so this field alone does not keep a removed output alive; it
    // serves to tell whether the adapter still belongs to the controller now registered under the
    // id.
    struct Adapted {
        std::weak_ptr<AUOutputController> controller;
        std::unique_ptr<AUOutputPlaybackAdapter> adapter;
    };
    // The map sits behind a shared pointer because std::function needs a copyable callable and a
    // map of unique_ptr cannot be copied. Copies of the lookup therefore share one set of
    // adapters, and the lambda can change the map without being mutable.
    auto adapters = std::make_shared<std::map<QString, Adapted>>();
    setOutputLookup([lookup = std::move(lookup), adapters](const QString& id) -> PlaylistPlaybackOutput* {
        const std::shared_ptr<AUOutputController> controller = id.isEmpty() ? nullptr : lookup(id);
        if (!controller)
            return nullptr;
        // Creates an empty entry for an id seen for the first time. An adapter is reused while the
        // id leads to the same controller and is replaced once another controller answers to it.
        // The map owns the adapter, so the raw pointer handed out holds good only until that
        // replacement; callers should ask again at each use.
        Adapted& entry = (*adapters)[id];
        if (!entry.adapter || entry.controller.lock() != controller)
            entry = {controller, std::make_unique<AUOutputPlaybackAdapter>(controller)};
        return entry.adapter.get();
    });
}

// Maps a key to its meaning without touching any state, so keyDown, performKey and the shortcut
// check in eventFilter agree on it. F3 gives bank 2, "c" gives button 2 and "x" gives button 23.
// Other keys without a modifier come back as Swallowed with index -1.
PresetWindowController::KeyAction PresetWindowController::keyAction(int key, Qt::KeyboardModifiers modifiers,
                                                                    const QString& text) {
    // The keypad bit comes with some keyboards' plain keys; it is no modifier of the operator's.
    if (modifiers & ~Qt::KeypadModifier)
        return {};
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12)
        return {KeyAction::SelectBank, key - Qt::Key_F1};
    if (text.size() == 1 && text[0] >= 'a' && text[0] <= 'x')
        return {KeyAction::PressButton, text[0].unicode() - 'a'};
    return {KeyAction::Swallowed, -1};
}

// Places the in point at x and keeps at least one second between the points. With out at 10, x = 4
// gives in 4, and x = 9.5 is pulled back to in 9. Past the out point it is the out point that
// moves: x = 12 gives out 12, and x = 10.4 is pushed on to out 11, with in unchanged.
PresetWindowController::Points PresetWindowController::pointsAfterSettingInPoint(double x, double in,
                                                                                 double out) {
    if (x <= out)
        return {out - x < 1.0 ? out - 1.0 : x, out};
    return {in, x - out < 1.0 ? out + 1.0 : x};
}

// The mirror of pointsAfterSettingInPoint. With in at 3, x = 8 gives out 8 and x = 3.2 is pushed
// on to out 4. Before the in point the in point moves instead: x = 1 gives in 1, and x = 2.5 is
// pulled back to in 2, with out unchanged.
PresetWindowController::Points PresetWindowController::pointsAfterSettingOutPoint(double x, double in,
                                                                                  double out) {
    if (x >= in)
        return {in, x - in < 1.0 ? in + 1.0 : x};
    return {in - x < 1.0 ? in - 1.0 : x, out};
}

// Returns a fresh list of plain pointers, so callers can loop over it even if a window is added or
// removed meanwhile. The pointers themselves are unguarded and should not be kept.
QList<PresetWindowController*> PresetWindowController::presetWindowControllers() {
    QList<PresetWindowController*> controllers;
    for (const auto& controller : liveControllers())
        if (controller)
            controllers.append(controller);
    return controllers;
}

// Reaches the windows whose player has this output selected; several windows may share one output,
// and all of them then change their lamp.
void PresetWindowController::streamingStateChangedForOutput(const QString& outputUniqueID, bool started) {
    for (PresetWindowController* controller : presetWindowControllers())
        if (controller->mPlayer->outputUniqueID() == outputUniqueID) {
            if (started)
                controller->streamingAudioToServerStarted();
            else
                controller->streamingAudioToServerStopped();
        }
}

// An empty id stops the clips of every preset window. The stop goes through
// playbackControlsPushed, so the MIDI feedback for Stop is sent as it is for a click.
void PresetWindowController::stopPlaybackForOutput(const QString& outputUniqueID) {
    for (PresetWindowController* controller : presetWindowControllers())
        if (outputUniqueID.isEmpty() || controller->mPlayer->outputUniqueID() == outputUniqueID)
            controller->playbackControlsPushed(0);
}

// The first seven ids match the keys of mMIDISelectors and must be kept in step with them. Grid
// buttons extend the microphone's number with bank and button, as in "2005:1:3" for button 3 of
// bank 1; receiveMIDIEventForItemWithUniqueID tells the two apart by the number of fields.
QStringList PresetWindowController::MIDIItemUniqueIDs() {
    QStringList items{"2001:0", "2001:1", "2002", "2003", "2004", "2005", "2008"};
    for (int bank = 0; bank < PresetDocument::bankCount; ++bank)
        for (int button = 0; button < PresetDocument::clipsCount; ++button)
            items.append(QStringLiteral("2005:%1:%2").arg(bank).arg(button));
    return items;
}

// The player gets a lambda that reads the shared lookup at each call instead of a copy of it, so a
// lookup installed or replaced after this window was made takes effect here too. Without one the
// player gets a null output.
PresetWindowController::PresetWindowController(PresetDocument* document)
    : platform::WindowController(document), mDocument(document),
      mPlayer(std::make_unique<PresetPlayer>(document, [](const QString& id) -> PlaylistPlaybackOutput* {
          return outputLookup() ? outputLookup()(id) : nullptr;
      })) {
    setDocument(document);
    liveControllers().append(this);
    if (document) {
        // The document asks this check whether the window is playing. It captures this controller,
        // which is why the destructor replaces it with an empty one.
        document->setPlayingCheck([this] { return mPlayer->isPlaying(); });
        // A generated name goes to new documents only; one that was loaded or has a file URL keeps
        // its own.
        if (!document->wasLoaded() && !document->fileURL().isValid())
            document->setDisplayName(PresetDocument::presetDisplayName());
    }
    const PresetWindowServices& services = PresetWindowServices::shared();
    // A factory in the services takes precedence over the built-in adapter. The factory may answer
    // null, hence the checks on mInspector before its uses.
    mInspector = services.makeClipInspector ? services.makeClipInspector()
                                            : std::make_unique<PresetInspectorAdapter>();
    // The popover takes the keyboard while it shows: "i" and "o" still set the points there.
    if (QWidget* popover = mInspector ? mInspector->popoverWidget() : nullptr)
        popover->installEventFilter(this);

    // The assigner reaches the window through these hooks alone. They capture this controller and
    // look up the player, the initializer and the tab bar when called, so they can be set up
    // before the initializer and the widgets exist.
    PresetClipAssigner::Hooks hooks;
    hooks.visibleBank = [this] { return mPlayer->visibleBank(); };
    hooks.askToReplace = [this](const QString& message, PresetClipAssigner::AnswerHandler handler) {
        askToReplace(message, std::move(handler));
    };
    hooks.beep = [] { QApplication::beep(); };
    hooks.buttonChanged = [this](int button) { redrawButton(button); };
    // The initializer is created after the assigner and reset in the destructor, so the hooks that
    // use it check for null. clipsWithURLs then answers an empty list.
    hooks.completeNewClips = [this] {
        if (mInitializer)
            mInitializer->completeSoundClipsThreadWithSoundClipPriority();
    };
    hooks.fadeOutPlayingClips = [this] { mPlayer->fadeOutPlayingClipsForReplacement(); };
    hooks.clipsWithURLs = [this](const QList<QUrl>& urls) {
        return mInitializer ? mInitializer->soundClipsWithURLs(urls) : QList<SoundClipPtr>();
    };
    hooks.selectedTabLabel = [this] {
        // The message reads "from the <label> tab".
        return mTabBar ? mTabBar->tabText(mTabBar->currentIndex()) + QLatin1Char(' ') : QString();
    };
    mAssigner = std::make_unique<PresetClipAssigner>(document, std::move(hooks));

    mInitializer = std::make_unique<SoundClipInitializer>(services.clipInfoDatabase);
    mInitializer->setWarningHandler([](const QString& title, const QString& message) {
        platform::AlertPresenter::runModal(
            {platform::Alert::Style::Warning, title, message, {QStringLiteral("OK")}});
    });

    // The MIDI items; the buttons' items name their bank and button.
    mMIDISelectors = {
        {"2001:0", [this](int) { playbackControlsPushed(0); }},
        {"2001:1", [this](int) { playbackControlsPushed(1); }},
        {"2002",
         [this](int) {
             if (mDuckButton)
                 duckButtonPushed(!mDuckButton->isChecked());
         }},
        {"2003",
         [this](int) {
             if (mLoopButton)
                 loopControlPushed(!mLoopButton->isChecked());
         }},
        {"2004",
         [this](int value) {
             // The low seven bits of the value are spread evenly over the fader's amplitude range,
             // not over its decibels. With a maximum of +6 dB, a ratio of about 1.995, value 64
             // gives about 1.005, close to 0 dB, and 127 gives the full +6 dB.
             const double ratio = faderMaximumRatio() * double(value & 127) / 127.0;
             // Goes to setFaderFromRemote and not to volumeDidChange, so a controller's move
             // leaves the volume kept in the document alone. showFader then moves the knob on
             // screen to match.
             mPlayer->setFaderFromRemote(ratio);
             showFader();
         }},
        {"2005", [this](int) { microphoneButtonPushed(); }},
        {"2008",
         [this](int) {
             if (mFadeOthersButton)
                 fadeOtherDocumentsPushed(!mFadeOthersButton->isChecked());
         }},
    };

    connect(mPlayer.get(), &PresetPlayer::buttonNeedsDisplay, this, &PresetWindowController::redrawButton);
    connect(mPlayer.get(), &PresetPlayer::countersChanged, this, &PresetWindowController::updateCounters);
    connect(mPlayer.get(), &PresetPlayer::streamDeckStatesChanged, this,
            &PresetWindowController::updateStreamDeckButtons);
    // Twenty updates a second for the counters, the meters and the player's position checks.
    mPositionTimer.setInterval(50);
    // Only while something of the window plays: nothing is counted or metered otherwise.
    connect(&mPositionTimer, &QTimer::timeout, this, [this] {
        mPlayer->positionTimerAction();
        // Tested after the player's action, since that action may drop the last playback; the
        // timer then stops in the same tick and playbackStarted starts it again.
        if (mPlayer->playbackInstances().isEmpty())
            mPositionTimer.stop();
    });
    // A clip that starts while the window is closing must not start the timer again, as the close
    // handler has already stopped it.
    connect(mPlayer.get(), &PresetPlayer::playbackStarted, this, [this] {
        if (!mIsClosing)
            mPositionTimer.start();
    });
    auto& center = platform::NotificationCenter::defaultCenter();
    // The remembered output is selected again when it still exists after a device or output change.
    for (const QString& name :
         {AudioDevicesController::AudioDevicesChangedNotification, QStringLiteral("ConfiguredOutputChanged")})
        mObservers.push_back(center.addObserver(name, nullptr, [this](const platform::Notification&) {
            QMetaObject::invokeMethod(
                this, [this] { configuredOutputChanged(); }, Qt::AutoConnection);
        }));
    mObservers.push_back(center.addObserver(
        AUOutputController::MicrophoneVolumeDidChangeNotification, nullptr,
        [this](const platform::Notification& n) {
            // The values are copied out of the notification before the hop to the main thread,
            // because the reference may no longer be valid when a queued call runs.
            const QVariantMap object = n.object.toMap();
            const double volume = object.value(QStringLiteral("Volume")).toDouble();
            const QString output = object.value(QStringLiteral("OutputUniqueID")).toString();
            QMetaObject::invokeMethod(
                this,
                [this, volume, output] {
                    // The button is null until the window is made, and reports for outputs this
                    // window has not selected are passed over. setChecked does not emit clicked,
                    // so showing the state does not push the microphone button again.
                    if (mMicrophoneButton && output == mPlayer->outputUniqueID()) {
                        mMicrophoneButton->setChecked(volume > 0.0);
                        mTouchMicrophoneButton->setChecked(volume > 0.0);
                    }
                },
                Qt::AutoConnection);
        }));
    mObservers.push_back(center.addObserver(
        AUOutputController::RunningStateDidChangeNotification, nullptr,
        [this](const platform::Notification& n) {
            const QString output = n.object.toMap().value(QStringLiteral("OutputUniqueID")).toString();
            QMetaObject::invokeMethod(
                this,
                [this, output] {
                    if (output == mPlayer->outputUniqueID())
                        showStreamingIndicatorForOutput();
                },
                Qt::AutoConnection);
        }));
    // The meter setting is shared by all windows: the one whose menu changed it posts this
    // notification, and each window, the sender included, reads the setting again.
    mObservers.push_back(center.addObserver(QStringLiteral("PostMixDidChange"), nullptr, [this](const auto&) {
        QMetaObject::invokeMethod(
            this, [this] { postMixDidChange(); }, Qt::AutoConnection);
    }));
    mObservers.push_back(center.addObserver(
        ClipInfoDatabase::AutoInOutLevelDidChangeNotification, nullptr,
        [this](const platform::Notification& n) {
            const QVariantMap levels = n.object.toMap();
            const double in = platform::PlistValue::doubleValue(levels.value(QStringLiteral("AutoInLevel")));
            const double out =
                platform::PlistValue::doubleValue(levels.value(QStringLiteral("AutoOutLevel")));
            QMetaObject::invokeMethod(
                this, [this, in, out] { autoInOutLevelDidChange(in, out); }, Qt::AutoConnection);
        }));
    mObservers.push_back(center.addObserver(QStringLiteral("InspectorMakeChanges"), nullptr,
                                            [this](const platform::Notification&) {
                                                QMetaObject::invokeMethod(
                                                    this, [this] { updateClipCell(); }, Qt::AutoConnection);
                                            }));
    // Looks for missing files every five seconds while this is the active window; activating the
    // window and changing the bank check at once.
    mMissingFileTimer.setInterval(5000);
    connect(&mMissingFileTimer, &QTimer::timeout, this, [this] {
        if (mIsMain)
            checkMissingFiles();
    });
}

// Whatever could call back into this object is cut off first: delegates, observers, timers and the
// document's playing check. The clips are stopped last, while the player still exists.
PresetWindowController::~PresetWindowController() {
    liveControllers().removeAll(this);
    // The initializer's reports may still come: they find no delegate once it is cleared.
    if (mInitializer) {
        // The delegate is cleared before the initializer is released, so a report that arrives in
        // between is not sent to a controller half torn down.
        mInitializer->setDelegate(nullptr);
        mInitializer.reset();
    }
    if (mInspector) {
        mInspector->setDelegate(nullptr);
        mInspector->closePopover();
    }
    mObservers.clear();
    mPositionTimer.stop();
    mMissingFileTimer.stop();
    if (mDocument)
        mDocument->setPlayingCheck({});
    mPlayer->stopAllClips();
}

// Builds the widgets and connects them, without reading the document; loadWindow sets the values
// afterwards. Widgets are created with a parent or handed to a layout under the window, so they go
// when the window goes.
QWidget* PresetWindowController::makeWindow() {
    auto* window = new KeyboardAwareWindow;
    // The window's keys reach keyDown before a focused control, with the repeats of a held key marked.
    window->setDelegate(this);
    window->setDelegateSeesKeysFirst(true);
    // Closing hides the window and leaves it allocated, so the widget pointers kept in the members
    // stay valid until the controller lets the window go.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    auto* outer = new QVBoxLayout(window);
    // On a screen smaller than the grid (one and a half times the scale on 1024 x 768) the window's
    // contents scroll instead of reaching past the screen.
    auto* contents = new platform::ContentScrollArea(window);
    contents->setObjectName(QStringLiteral("contentScrollView"));
    auto* contentView = new QWidget;
    auto* layout = new QVBoxLayout(contentView);
    layout->setContentsMargins(0, 0, 0, 0);
    contents->setWidget(contentView);
    outer->addWidget(contents, 1);

    auto* top = new QHBoxLayout;
    mOutputPopUp = new QComboBox(window);
    mOutputPopUp->setObjectName(QStringLiteral("configuredOutputPopUpButton"));
    mOutputPopUp->setFocusPolicy(Qt::NoFocus);
    mStreamingIndicator = new StatusIndicatorView(window);
    mStreamingIndicator->setObjectName(QStringLiteral("streamingIndicator"));
    mStreamingIndicator->setFixedSize(20, 20);
    mStreamingIndicator->hide();
    mTitleField = new QLabel(window);
    mTitleField->setObjectName(QStringLiteral("titleField"));
    mDurationField = new QLabel(timeText(0), window);
    top->addWidget(mOutputPopUp, 1);
    top->addWidget(mStreamingIndicator);
    top->addWidget(mTitleField, 2);
    top->addWidget(mDurationField);
    layout->addLayout(top);

    mTabBar = new TexturedTabBar(window);
    mTabBar->setObjectName(QStringLiteral("bankTabs"));
    mTabBar->setFocusPolicy(Qt::NoFocus);
    // Drags may pass over the bank tabs on their way to a grid; the tabs take no drop themselves.
    mTabBar->setAcceptDrops(true);
    mTabBar->installEventFilter(this);
    mStack = new QStackedWidget(window);
    // Tab, grid and stack page are added in the same order, so one bank number indexes all three;
    // selectBank depends on that.
    for (int bank = 0; bank < PresetDocument::bankCount; ++bank) {
        mTabBar->addTab(QStringLiteral("F%1").arg(bank + 1));
        mMatrices[bank] = new PresetMatrix(bank, this, mStack);
        mMatrices[bank]->setObjectName(QStringLiteral("presetMatrix%1").arg(bank));
        mStack->addWidget(mMatrices[bank]);
    }
    // Items 0 and 2 need a file; the grid enables them.
    mContextualButtonsMenu = new QMenu(window);
    connect(mContextualButtonsMenu->addAction(tr("Show in File Manager")), &QAction::triggered, this,
            &PresetWindowController::revealInFinder);
    mContextualButtonsMenu->addSeparator();
    connect(mContextualButtonsMenu->addAction(tr("Copy")), &QAction::triggered, this, [this] {
        // The clipboard takes ownership of the data. When the assigner has nothing to offer for
        // the cell, the clipboard keeps its present contents.
        if (PresetMatrix* matrix = mMatrices[mPlayer->visibleBank()])
            if (QMimeData* data = clipDataAtIndex(matrix->lastClickedCellIndex()))
                QGuiApplication::clipboard()->setMimeData(data);
    });
    QAction* paste = mContextualButtonsMenu->addAction(tr("Paste"));
    // Paste passes false for deleteOriginal, so the clip stays where it was copied from. An index
    // of -1 means that no cell was clicked, and nothing is taken.
    connect(paste, &QAction::triggered, this, [this] {
        if (PresetMatrix* matrix = mMatrices[mPlayer->visibleBank()])
            if (matrix->lastClickedCellIndex() >= 0)
                takeClipFromPasteboard(QGuiApplication::clipboard()->mimeData(), false,
                                       matrix->lastClickedCellIndex());
    });
    QAction* inspect = mContextualButtonsMenu->addAction(tr("Edit Clip..."));
    inspect->setObjectName(QStringLiteral("editClipAction"));
    connect(inspect, &QAction::triggered, this, &PresetWindowController::loadInInspectorPushed);
    QAction* clear = mContextualButtonsMenu->addAction(tr("Clear Button"));
    clear->setObjectName(QStringLiteral("clearButtonAction"));
    connect(clear, &QAction::triggered, this, [this] {
        if (PresetMatrix* matrix = mMatrices[mPlayer->visibleBank()])
            mAssigner->deleteSoundClipAtIndex(matrix->lastClickedCellIndex());
    });
    mContextualButtonsMenu->addSeparator();
    connect(mContextualButtonsMenu->addAction(tr("Assign MIDI Note...")), &QAction::triggered, this,
            &PresetWindowController::assignMIDINoteForPresetButton);
    // The states are worked out each time the menu opens, since the clicked cell, its file and the
    // clipboard may all have changed. Paste is offered for a preset clip or for file URLs; editing
    // and clearing need a file in the cell.
    connect(mContextualButtonsMenu, &QMenu::aboutToShow, this, [this, paste, inspect, clear] {
        const PresetMatrix* matrix = mMatrices[mPlayer->visibleBank()];
        const int button = matrix ? matrix->lastClickedCellIndex() : -1;
        const bool hasFile = !filePathAtIndex(button).isEmpty();
        inspect->setEnabled(hasFile && mInspector);
        clear->setEnabled(hasFile);
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        paste->setEnabled(data && (data->hasFormat(PresetMatrix::clipMimeType()) || data->hasUrls()));
    });
    for (PresetMatrix* matrix : mMatrices)
        matrix->setContextualMenu(mContextualButtonsMenu);
    layout->addWidget(mTabBar);
    layout->addWidget(mStack, 1);

    auto* bottom = new QHBoxLayout;
    // Segment numbers are passed straight to playbackControlsPushed, so Stop must stay 0 and Pause
    // 1.
    mTransport = new PlaybackSegmentedControl(window);
    mTransport->setObjectName(QStringLiteral("playbackSegmentedControl"));
    mTransport->setSegmentCount(2);
    mTransport->setLabel(tr("Stop"), 0);
    mTransport->setLabel(tr("Pause"), 1);
    mDuckButton = makeButton(tr("Duck"), QStringLiteral("duckButton"), true, window);
    mLoopButton = makeButton(tr("Loop"), QStringLiteral("loopButton"), true, window);
    mMicrophoneButton = makeButton(tr("Mic"), QStringLiteral("microphoneButton"), true, window);
    mFadeOthersButton = makeButton(tr("Fade Others"), QStringLiteral("fadeOthersButton"), true, window);
    mProgress = new PlaybackProgressView(window);
    mProgress->setColorScheme(PlaybackProgressView::BlueColorScheme);
    mProgress->setMinimumWidth(160);
    auto* elapsed = new ElapsedBigTextField(window);
    elapsed->setFormatter(std::make_unique<ElapsedFormatter>());
    auto* remaining = new RemainingBigTextField(window);
    remaining->setFormatter(std::make_unique<CountdownFormatter>());
    mElapsedField = elapsed;
    mRemainingField = remaining;
    mElapsedField->setDoubleValue(0.0);
    mRemainingField->setDoubleValue(0.0);
    mFader = new VolumeControlView(window);
    mFader->setObjectName(QStringLiteral("volumeControlView"));
    mFader->setInterfaceStyle(0);
    mFader->setTag(FaderTag);
    mFader->setMinimumSize(160, 40);
    // The fader's own context menu assigns MIDI; the meters' source is chosen beside it.
    mPostMixView = new PostMixView(window);
    mPostMixView->setObjectName(QStringLiteral("postMixView"));
    mPostMixView->setToolTip(tr("Meter source (context menu)"));
    auto* meterLabel = new QLabel(tr("dB"), mPostMixView);
    auto* meterArea = new QVBoxLayout(mPostMixView);
    meterArea->setContentsMargins(2, 0, 2, 0);
    meterArea->addWidget(meterLabel);
    for (QWidget* widget : std::initializer_list<QWidget*>{
             mTransport, mDuckButton, mLoopButton, mMicrophoneButton, mFadeOthersButton, mElapsedField})
        bottom->addWidget(widget);
    bottom->addWidget(mProgress, 1);
    bottom->addWidget(mRemainingField);
    bottom->addWidget(mFader);
    bottom->addWidget(mPostMixView);
    layout->addLayout(bottom);

    // The Touch Bar's items, on the strip at the bottom; the bank tabs' context menu shows it.
    mTouchBar = new TouchBarStrip(window);
    mTouchBar->setObjectName(QStringLiteral("touchBarStrip"));
    auto* touchTransport = new PlaybackSegmentedControl(mTouchBar);
    touchTransport->setSegmentCount(2);
    touchTransport->setLabel(tr("Stop"), 0);
    touchTransport->setLabel(tr("Pause"), 1);
    mTouchDuckButton = makeButton(tr("Duck"), QStringLiteral("duckButtonItem"), true, mTouchBar);
    mTouchMicrophoneButton =
        makeButton(tr("Microphone"), QStringLiteral("microphoneButtonItem"), true, mTouchBar);
    mTouchLoopButton = makeButton(tr("Loop"), QStringLiteral("loopModeButtonItem"), true, mTouchBar);
    mTimelineSlider = new QTRCustomTouchSlider(mTouchBar);
    mTimelineSlider->setObjectName(QStringLiteral("timelinePopoverSliderItem"));
    mTouchBar->addItem(touchTransport);
    mTouchBar->addItem(mTouchDuckButton);
    mTouchBar->addItem(mTouchMicrophoneButton);
    mTouchBar->addItem(mTouchLoopButton);
    mTouchBar->addSpacing(12);
    mTouchBar->addItem(mTimelineSlider, 1);
    // Docked at the window's bottom edge, below what scrolls.
    outer->addWidget(mTouchBar);
    connect(touchTransport, &PlaybackSegmentedControl::segmentClicked, this,
            [this](int segment) { playbackControlsPushed(segment); });
    connect(mTouchDuckButton, &QAbstractButton::clicked, this, [this](bool on) { duckButtonPushed(on); });
    connect(mTouchMicrophoneButton, &QAbstractButton::clicked, this, [this] { microphoneButtonPushed(); });
    connect(mTouchLoopButton, &QAbstractButton::clicked, this, [this](bool on) { loopControlPushed(on); });
    // The slider holds a ratio from 0 to 1, as updateCounters sets it, and the player takes the
    // same ratio as the new position.
    connect(mTimelineSlider, &QTRCustomTouchSlider::action, this,
            [this] { mPlayer->setMoviePosition(mTimelineSlider->doubleValue()); });
    mTabsContextualMenu = new QMenu(window);
    mTabsContextualMenu->addAction(mTouchBar->toggleAction());
    mTabBar->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(mTabBar, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // Remembers which tab was under the pointer; tabAt answers -1 beside the tabs.
        mLastClickedTabViewItem = mTabBar->tabAt(at);
        mTabsContextualMenu->popup(mTabBar->mapToGlobal(at));
    });

    // The meters' source, for every window at once.
    mMeterMenu = new QMenu(window);
    mPostMixAction = mMeterMenu->addAction(tr("Post-Fader Meters"));
    mPreMixAction = mMeterMenu->addAction(tr("Pre-Fader Meters"));
    // The two items are not in an exclusive group. postMixDidChange keeps exactly one of them
    // checked according to the stored setting.
    for (QAction* action : {mPostMixAction, mPreMixAction})
        action->setCheckable(true);
    connect(mPostMixAction, &QAction::triggered, this, &PresetWindowController::postMixVuMeterChanged);
    connect(mPreMixAction, &QAction::triggered, this, &PresetWindowController::preMixVuMeterChanged);
    mPostMixView->setContextualMenu(mMeterMenu);

    // The controls' tags are their MIDI items; a context click on one offers to assign a controller.
    for (int segment = 0; segment < 2; ++segment) {
        mTransport->segmentButton(segment)->setProperty("tag", int(TransportTag));
        mTransport->segmentButton(segment)->setProperty("segment", segment);
    }
    // The control reports a press as a whole, so the pointer's global position is mapped into each
    // segment button in turn to find the one hit. A press outside both opens no menu.
    connect(mTransport, &PlaybackSegmentedControl::controlMouseDown, this, [this](QMouseEvent* event) {
        for (int segment = 0; segment < mTransport->segmentCount(); ++segment) {
            QWidget* button = mTransport->segmentButton(segment);
            if (button->rect().contains(button->mapFromGlobal(event->globalPosition().toPoint())))
                return openMIDIAssignmentMenu(button, segment);
        }
    });
    const std::pair<QWidget*, int> tagged[] = {{mDuckButton, DuckTag},
                                               {mLoopButton, LoopTag},
                                               {mFader, FaderTag},
                                               {mMicrophoneButton, MicrophoneTag},
                                               {mFadeOthersButton, FadeOthersTag}};
    // The "tag" property is what eventFilter looks for when it decides whether a context click
    // belongs to a control that can be assigned.
    for (const auto& [widget, tag] : tagged) {
        widget->setProperty("tag", tag);
        widget->installEventFilter(this);
    }

    // Connected after the tabs exist: adding the first tab to an empty tab bar already emits
    // currentChanged, and selectBank would otherwise run while the grids are still being made.
    connect(mTabBar, &QTabBar::currentChanged, this, &PresetWindowController::selectBank);
    connect(mTransport, &PlaybackSegmentedControl::segmentClicked, this,
            [this](int segment) { playbackControlsPushed(segment); });
    connect(mProgress, &PlaybackProgressView::setMoviePosition, this,
            [this](float ratio, PlaybackProgressView*) { mPlayer->setMoviePosition(ratio); });
    // The handlers hang on clicked, not on toggled. They call setChecked themselves, which emits
    // toggled but not clicked, so they do not call themselves again.
    connect(mDuckButton, &QAbstractButton::clicked, this, [this](bool on) { duckButtonPushed(on); });
    connect(mLoopButton, &QAbstractButton::clicked, this, [this](bool on) { loopControlPushed(on); });
    connect(mMicrophoneButton, &QAbstractButton::clicked, this, [this] { microphoneButtonPushed(); });
    connect(mFadeOthersButton, &QAbstractButton::clicked, this,
            [this](bool on) { fadeOtherDocumentsPushed(on); });
    connect(mFader, &VolumeControlView::volumeDidChange, this,
            [this] { volumeDidChange(mFader->cursorPositionInDB()); });
    // The activated signal comes from a choice by the user and not from setCurrentIndex, so
    // filling or selecting the list in code is not taken for an edit.
    connect(mOutputPopUp, &QComboBox::activated, this,
            [this](int index) { outputPopUpButtonChanged(index); });

    // Installed last, so the window's key, activation and close events reach eventFilter only once
    // the widgets it uses are in place.
    window->installEventFilter(this);
    return window;
}

// Asks for the window first, because the steps below write to its widgets. Without a document the
// controls keep the state makeWindow gave them.
void PresetWindowController::loadWindow() {
    QWidget* shown = window();
    if (!mDocument)
        return;
    followDocumentTitle(shown, mDocument);
    // The player takes the document's volume before showFader, which reads the level back from the
    // player.
    mPlayer->setFaderDecibels(mDocument->documentVolume());
    showFader();
    mLoopButton->setChecked(mDocument->loop());
    mTouchLoopButton->setChecked(mDocument->loop());
    mFadeOthersButton->setChecked(mDocument->fadeOtherDocuments());
    // Choosing the output at load is no edit of the operator's.
    const bool wasEdited = mDocument->isDocumentEdited();
    configuredOutputChanged();
    if (!wasEdited)
        mDocument->updateChangeCount(platform::Document::ChangeType::Cleared);
    checkMissingFiles();
    postMixDidChange();
    showOlderMIDIMarks();
    // The delegate is set before the analysis starts, because the initializer obtains its clips
    // from this object and reports each finished one to it.
    mInitializer->setDelegate(this);
    // Clips saved before their analysis ended are analysed now, as a playlist's are: auto gain corrects a
    // button by the average level of its file, as it corrects a playlist row of the same file.
    mDocument->setHasIncompleteSoundClips(true);
    mInitializer->completeSoundClipsThreadWithSoundClipPriority();
    mMissingFileTimer.start();
    showStreamingIndicatorForOutput();
    reloadInterface();
}

// Called by keys, MIDI and the tab bar. Setting another tab emits currentChanged, which calls this
// method once more with the same bank; the index then matches and the nesting ends there. Bank
// numbers out of range are ignored.
void PresetWindowController::selectBank(int bank) {
    if (bank < 0 || bank >= PresetDocument::bankCount)
        return;
    mPlayer->setVisibleBank(bank);
    if (mTabBar && mTabBar->currentIndex() != bank)
        mTabBar->setCurrentIndex(bank);
    if (mStack)
        mStack->setCurrentIndex(bank);
    checkMissingFiles();
}

// Rebuilds the list after a device or output change and selects the remembered output again. The
// player's id counts first; it is empty at load, and then the document's id is used.
void PresetWindowController::configuredOutputChanged() {
    if (!mOutputPopUp)
        return;
    const QList<OutputChoice> outputs = outputListProvider() ? outputListProvider()() : QList<OutputChoice>{};
    // The remembered output stays when it is still listed, even if the default device changed.
    const QString remembered = mPlayer->outputUniqueID().isEmpty() && mDocument
                                   ? mDocument->configuredOutputUniqueID()
                                   : mPlayer->outputUniqueID();
    {
        // Clearing and filling change the current index several times; the blocker keeps these
        // passing states from being signalled.
        QSignalBlocker block(mOutputPopUp);
        mOutputPopUp->clear();
        for (const OutputChoice& output : outputs)
            mOutputPopUp->addItem(output.name, output.uniqueID);
        // With no outputs the list still gets one row with an empty id, so index 0 below is valid
        // and leads to no output.
        if (outputs.isEmpty())
            mOutputPopUp->addItem(tr("None"), QString());
    }
    const int index = PlaylistWindowController::indexOfOutputToSelect(outputs, remembered);
    // A negative index means that the remembered output was not found, and the first row is taken.
    // The false marks this as no choice of the operator's, so the change count is left alone here.
    outputPopUpButtonChanged(std::max(index, 0), false);
}

// Answers false when the window is not made yet or the id is not in the list, and the present
// output then stays selected.
bool PresetWindowController::selectConfiguredOutputWithUniqueID(const QString& uniqueID) {
    if (!mOutputPopUp)
        return false;
    const int index = mOutputPopUp->findData(uniqueID);
    if (index < 0)
        return false;
    outputPopUpButtonChanged(index, false);
    return true;
}

// The single place where the window's output changes. It updates the list, the player and the
// document together, then the lamp, and tells the rest of the program.
void PresetWindowController::outputPopUpButtonChanged(int index, bool byOperator) {
    if (!mOutputPopUp || index < 0 || index >= mOutputPopUp->count())
        return;
    {
        QSignalBlocker block(mOutputPopUp);
        mOutputPopUp->setCurrentIndex(index);
    }
    const QString id = mOutputPopUp->itemData(index).toString();
    // Nothing happens when player and document already have this id, so a device change that
    // leaves the output in place does not interrupt playing clips. At load the player's id is
    // still empty, so a document's remembered output passes this test and reaches the player.
    if (id == mPlayer->outputUniqueID() && (!mDocument || id == mDocument->configuredOutputUniqueID()))
        return;
    // The clips stop while the old output is still the selected one; the player looks its output
    // up by this id at each use.
    mPlayer->stopAllClips();
    mPlayer->setOutputUniqueID(id);
    if (mDocument) {
        mDocument->setConfiguredOutputUniqueID(id);
        if (byOperator)
            mDocument->updateChangeCount(platform::Document::ChangeType::Done);
    }
    showStreamingIndicatorForOutput();
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("ConfiguredOutputInDocumentChanged"),
                                                       QVariant(), this);
}

// Checks the visible bank alone, which keeps the repeated check short; another bank is checked
// when selectBank shows it.
void PresetWindowController::checkMissingFiles() {
    if (!mDocument)
        return;
    mDocument->validateBank(mPlayer->visibleBank());
    if (PresetMatrix* matrix = mMatrices[mPlayer->visibleBank()])
        matrix->update();
}

void PresetWindowController::revealInFinder() {
    if (PresetMatrix* matrix = mMatrices[mPlayer->visibleBank()])
        if (matrix->lastClickedCellIndex() >= 0)
            platform::FileReveal::revealPath(filePathAtIndex(matrix->lastClickedCellIndex()));
}

void PresetWindowController::startPlayback(int button) {
    mPlayer->startPlayback(button);
}

// "i" and "o" are also button keys, for buttons 8 and 14. While a clip is being edited they set
// its points instead, so callers must ask this before they go by keyAction.
bool PresetWindowController::isPointKey(const QKeyEvent* event) const {
    return mEditing && mInspector && event->modifiers() == Qt::NoModifier &&
           (event->text() == "i" || event->text() == "o");
}

// Acts on keys that mean something to the window and ignores the rest, so that a focused control
// still gets them.
void PresetWindowController::keyDown(QKeyEvent* event) {
    // Keys that do nothing here go on to the focused control (the grid swallows them itself).
    const KeyAction::Kind kind = keyAction(event->key(), event->modifiers(), event->text()).kind;
    if (!isPointKey(event) && (kind == KeyAction::NotHandled || kind == KeyAction::Swallowed)) {
        event->ignore();
        return;
    }
    performKey(event);
}

// Answers true when the key is used up. Swallowed keys also count as used, so an unmodified key
// without a function here goes no further.
bool PresetWindowController::performKey(QKeyEvent* event) {
    const bool pointKey = isPointKey(event);
    const KeyAction action = keyAction(event->key(), event->modifiers(), event->text());
    if (!pointKey && action.kind == KeyAction::NotHandled)
        return false;
    // Each key acts once per press: a held button key would restart its clip at the key repeat's rate.
    if (event->isAutoRepeat())
        return true;
    // Without a clip in the inspector setPointFromKey answers false, so the key is left to others
    // and does not start a button.
    if (pointKey)
        return setPointFromKey(event->text() == "i");
    switch (action.kind) {
    case KeyAction::NotHandled:
        return false;
    case KeyAction::SelectBank:
        selectBank(action.index);
        break;
    case KeyAction::PressButton:
        // The grid is told of the press separately; playing the clip goes through the player, as
        // it does for MIDI and the Stream Deck.
        if (PresetMatrix* matrix = mMatrices[mPlayer->visibleBank()])
            matrix->pressKey(action.index);
        mPlayer->startPlayback(action.index);
        break;
    case KeyAction::Swallowed:
        break;
    }
    return true;
}

QString PresetWindowController::filePathAtIndex(int button) const {
    const auto clip = clipAtIndex(button);
    return clip ? clip->mediaFilePath() : QString();
}

// The document takes the button first and the bank second, while clipInBank takes them the other
// way round. Both are plain integers, so the compiler does not catch a swap.
std::shared_ptr<SoundClip> PresetWindowController::clipAtIndex(int button) const {
    return mDocument ? mDocument->clipAt(button, mPlayer->visibleBank()) : nullptr;
}

std::shared_ptr<SoundClip> PresetWindowController::clipInBank(int bank, int button) const {
    return mDocument ? mDocument->clipAt(button, bank) : nullptr;
}

QMimeData* PresetWindowController::clipDataAtIndex(int button) const {
    return mAssigner->clipDataAtIndex(button);
}

bool PresetWindowController::takeClipFromPasteboard(const QMimeData* data, bool deleteOriginal, int button) {
    return mAssigner->takeClipFromPasteboard(data, deleteOriginal, button);
}

// A button number stands for a cell of the visible bank here. For a cell in another bank use
// updateClipsDataInMatrixWithIndex.
void PresetWindowController::redrawButton(int button) {
    if (PresetMatrix* matrix = mMatrices[mPlayer->visibleBank()])
        matrix->updateCellAtIndex(button);
}

// Copies the player's counters to the displays. The widgets used here are created together in
// makeWindow, so the one check on mProgress covers them all. Progress is clamped, as a position
// past the clip's end would give a ratio above 1.
void PresetWindowController::updateCounters() {
    if (!mProgress)
        return;
    const PresetPlayer::Counters& c = mPlayer->counters();
    mProgress->setDoubleValue(std::clamp(c.progress, 0.0, 1.0));
    mTimelineSlider->setDoubleValue(std::clamp(c.progress, 0.0, 1.0));
    mProgress->setDurationInSeconds(c.duration);
    mElapsedField->setDoubleValue(c.elapsed);
    mRemainingField->setDoubleValue(c.remaining);
    mTitleField->setText(c.title);
    mDurationField->setText(timeText(c.duration));
    mFader->setLeftVuMeterValueInDB(float(c.leftMeterDecibels));
    mFader->setRightVuMeterValueInDB(float(c.rightMeterDecibels));
}

// Serves several watched objects: the inspector's popover, the tab bar, the tagged controls and
// the window itself. Answering true ends the event here; what is not dealt with goes on to the
// base class.
bool PresetWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (mInspector && watched == mInspector->popoverWidget() && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // A repeated point key is used up without setting the point again, so holding "i" does not
        // drag the point along during playback.
        return isPointKey(key) && (key->isAutoRepeat() || setPointFromKey(key->text() == "i"));
    }
    if (watched == mTabBar && (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove)) {
        // The cast holds for both event types, because QDragEnterEvent derives from
        // QDragMoveEvent. The drag is shown as a copy while it is over the tabs.
        auto* drag = static_cast<QDragMoveEvent*>(event);
        drag->setDropAction(Qt::CopyAction);
        drag->accept();
        return true;
    }
    if (watched == mTabBar && event->type() == QEvent::Drop) {
        // The drop is marked as not taken and yet kept from the tab bar, so letting go over a tab
        // assigns nothing.
        event->ignore();
        return true;
    }
    if (auto* control = qobject_cast<QWidget*>(watched); control && control->property("tag").isValid()) {
        // Control-click is a context click here too.
        const bool controlClick = event->type() == QEvent::MouseButtonPress &&
                                  static_cast<QMouseEvent*>(event)->modifiers() & Qt::ControlModifier;
        if (event->type() == QEvent::ContextMenu || controlClick) {
            // The control is stored before the menu runs, because assignMIDIEvent reads it from
            // the members. Controls without segments store -1, which leaves the segment out of the
            // item id.
            setSelectedItemForContextualMenu(
                control, control->property("segment").isValid() ? control->property("segment").toInt() : -1);
            QMenu menu(tr("MIDI Assignment"));
            connect(menu.addAction(tr("Assign MIDI Controller...")), &QAction::triggered, this,
                    &PresetWindowController::assignMIDIEvent);
            menu.exec(QCursor::pos());
            return true;
        }
    }
    if (isWindowLoaded() && watched == window()) {
        switch (event->type()) {
        // Qt asks this before it runs a shortcut. Accepting makes the key arrive as an ordinary
        // key press instead, so F1 selects a bank even if a menu command uses it too. Keys with
        // modifiers are left to their shortcuts.
        case QEvent::ShortcutOverride: {
            // The bank and button keys belong to the window while it has the keyboard.
            auto* key = static_cast<QKeyEvent*>(event);
            if (keyAction(key->key(), key->modifiers(), key->text()).kind != KeyAction::NotHandled) {
                logKeyConflictOnce(key);
                event->accept();
            }
            break;
        }
        case QEvent::KeyPress:
            if (performKey(static_cast<QKeyEvent*>(event)))
                return true;
            break;
        case QEvent::WindowActivate:
        case QEvent::WindowDeactivate:
            // Activation sets mIsMain, which also gates the periodic file check. A window that
            // becomes active refreshes its files and the Stream Deck keys at once, as the timer
            // skipped it while it was inactive.
            mIsMain = event->type() == QEvent::WindowActivate;
            for (PresetMatrix* matrix : mMatrices)
                matrix->setKeyWindow(mIsMain);
            mElapsedField->setIsEnabled(mIsMain);
            mRemainingField->setIsEnabled(mIsMain);
            if (mIsMain) {
                checkMissingFiles();
                updateStreamDeckButtons();
            }
            break;
        case QEvent::Close:
            // Closing the document below may send the window another close event. That one passes
            // straight through, without a second question to the operator.
            if (mIsClosing)
                break;
            // The document confirms first; the clips stop only once the close is accepted.
            if (!mDocument || !mDocument->canClose()) {
                event->ignore();
                return true;
            }
            // Set before the clips stop and the document closes, since the playbackStarted handler
            // and a nested close event both test it.
            mIsClosing = true;
            if (mInspector)
                mInspector->closePopover();
            mPositionTimer.stop();
            mMissingFileTimer.stop();
            mPlayer->stopAllClips();
            mDocument->close();
            // Answering false lets the window carry out the close itself.
            return false;
        default:
            break;
        }
    }
    return platform::WindowController::eventFilter(watched, event);
}

void PresetWindowController::openMIDIAssignmentMenu(QWidget* control, int segment) {
    setSelectedItemForContextualMenu(control, segment);
    QMenu menu(tr("MIDI Assignment"));
    connect(menu.addAction(tr("Assign MIDI Controller...")), &QAction::triggered, this,
            &PresetWindowController::assignMIDIEvent);
    menu.exec(QCursor::pos());
}

// Logs the first action found with the same plain key as its shortcut. A key is remembered once a
// conflict has been logged; one without a conflict is searched for again at its next press, so a
// command added later is still noticed.
void PresetWindowController::logKeyConflictOnce(QKeyEvent* event) {
    const int key = event->key();
    if (mLoggedKeyConflicts.contains(key))
        return;
    const QKeySequence sequence(key);
    // Another command of the application on the same key loses it while this window has the keyboard.
    for (QWidget* top : QApplication::topLevelWidgets())
        for (QAction* action : top->findChildren<QAction*>())
            if (action->shortcuts().contains(sequence)) {
                mLoggedKeyConflicts.insert(key);
                QTRLogController::sharedLogController().logMessage(
                    QStringLiteral(
                        "Preset window: the key %1 is also the shortcut of \"%2\"; the preset window "
                        "takes it while it has the keyboard focus.")
                        .arg(sequence.toString(QKeySequence::PortableText), action->text().remove('&')),
                    2, false);
                return;
            }
}

// ---- Display

void PresetWindowController::updateClipsDataInMatrixWithIndex(int bank) {
    if (bank < 0 || bank >= PresetDocument::bankCount || !mMatrices[bank])
        return;
    for (int button = 0; button < PresetDocument::clipsCount; ++button)
        mMatrices[bank]->updateCellAtIndex(button);
}

void PresetWindowController::reloadInterface() {
    for (int bank = 0; bank < PresetDocument::bankCount; ++bank)
        updateClipsDataInMatrixWithIndex(bank);
    updateStreamDeckButtons();
}

QString PresetWindowController::outputSelectedDevice() const {
    return mOutputPopUp ? mOutputPopUp->currentText() : QString();
}

// Reads the present streaming state from the output, for the moments when no report arrives, such
// as after loading or choosing another output. Without an output the lamp shows not streaming.
void PresetWindowController::showStreamingIndicatorForOutput() {
    const PlaylistPlaybackOutput* out = mPlayer->output();
    if (out && out->isStreamingAudioPackets())
        streamingAudioToServerStarted();
    else
        streamingAudioToServerStopped();
}

void PresetWindowController::streamingAudioToServerStarted() {
    showOutputLamp(true);
}

void PresetWindowController::streamingAudioToServerStopped() {
    showOutputLamp(false);
}

void PresetWindowController::showOutputLamp(bool streaming) {
    if (!mStreamingIndicator)
        return;
    const PlaylistPlaybackOutput* out = mPlayer->output();
    // A missing output is passed as running, so the lamp does not report a stopped output where
    // none is selected: the arguments are then true for running and whatever the caller gave for
    // streaming.
    mStreamingIndicator->showOutputState(!out || out->isRunning(), streaming);
}

bool PresetWindowController::streamingIndicatorShown() const {
    return mStreamingIndicator && !mStreamingIndicator->isHidden();
}

// Reads the shared setting into this window's player and checks the matching item. The menu exists
// only after makeWindow, while the player's flag can be set before that.
void PresetWindowController::postMixDidChange() {
    const bool postMix = UserDefaults::sharedUserDefaults().boolForKey(QStringLiteral("PostMixVuMeter"));
    mPlayer->setPostMix(postMix);
    if (mPostMixAction) {
        mPostMixAction->setChecked(postMix);
        mPreMixAction->setChecked(!postMix);
    }
}

void PresetWindowController::postMixVuMeterChanged() {
    // The item shows the setting before the click: choosing it turns it on, choosing it again off.
    UserDefaults& defaults = UserDefaults::sharedUserDefaults();
    defaults.setBool(!defaults.boolForKey(QStringLiteral("PostMixVuMeter")),
                     QStringLiteral("PostMixVuMeter"));
    defaults.synchronize();
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("PostMixDidChange"), QVariant(), this);
}

// Flips the same setting as the post-fader item, since the two are opposites. With post-fader on,
// choosing this item turns it off; choosing the checked pre-fader item again goes back to
// post-fader.
void PresetWindowController::preMixVuMeterChanged() {
    UserDefaults& defaults = UserDefaults::sharedUserDefaults();
    defaults.setBool(!defaults.boolForKey(QStringLiteral("PostMixVuMeter")),
                     QStringLiteral("PostMixVuMeter"));
    defaults.synchronize();
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("PostMixDidChange"), QVariant(), this);
}

// Recomputes the automatic in and out points throughout the document. The new levels go to the
// initializer first, because the search below works with the levels it holds. Empty buttons and
// clips not found valid are passed over.
void PresetWindowController::autoInOutLevelDidChange(double inLevel, double outLevel) {
    mInitializer->setInPointTriggerLevel(float(inLevel));
    mInitializer->setOutPointTriggerLevel(float(outLevel));
    if (!mDocument)
        return;
    for (int bank = 0; bank < PresetDocument::bankCount; ++bank)
        for (int button = 0; button < PresetDocument::clipsCount; ++button) {
            const SoundClipPtr clip = mDocument->clipAt(button, bank);
            if (!clip || clip->validationStatus() != SoundClip::Valid)
                continue;
            mInitializer->findAutoInAndOutPointsForClip(*clip);
            if (mMatrices[bank])
                mMatrices[bank]->updateCellAtIndex(button);
        }
    // The open inspector may show one of the clips just changed, so its fields and waveforms are
    // drawn again.
    if (mInspector && mInspector->isShown()) {
        mInspector->updateDurationAndInOutPoint();
        mInspector->updateWaveforms();
        mInspector->zoomToEndOfDetailsWaveform();
    }
}

// ---- Controls

void PresetWindowController::playbackControlsPushed(int segment) {
    mPlayer->playbackControlsPushed(segment);
    // Stop and Pause are momentary, so their feedback is a plain 1.0 and not an on or off state.
    // Other segment numbers are passed to the player but send no feedback.
    if (segment == 0 || segment == 1)
        sendMIDIFeedback(QStringLiteral("%1:%2").arg(int(TransportTag)).arg(segment), 1.0);
}

void PresetWindowController::duckButtonPushed(bool on) {
    if (!mDuckButton)
        return;
    // The player decides whether ducking takes effect, so the buttons and the feedback follow its
    // answer and not the click. The fader is shown again because ducking may have moved its level.
    const bool shown = mPlayer->duckButtonPushed(on, mDuckButton->isEnabled());
    showFader();
    mDuckButton->setChecked(shown);
    mTouchDuckButton->setChecked(shown);
    sendMIDIFeedback(QString::number(int(DuckTag)), shown ? 1.0 : 0.0);
}

void PresetWindowController::loopControlPushed(bool on) {
    mPlayer->loopControlPushed(on);
    if (mLoopButton) {
        mLoopButton->setChecked(on);
        mTouchLoopButton->setChecked(on);
    }
    sendMIDIFeedback(QString::number(int(LoopTag)), on ? 1.0 : 0.0);
}

void PresetWindowController::microphoneButtonPushed() {
    // The player answers whether the microphone is open after the push. A click has already
    // flipped the button by itself, so the state is set from this answer to undo the flip if the
    // microphone did not follow.
    const bool open = mPlayer->microphoneButtonPushed();
    if (mMicrophoneButton) {
        mMicrophoneButton->setChecked(open);
        mTouchMicrophoneButton->setChecked(open);
    }
    sendMIDIFeedback(QString::number(int(MicrophoneTag)), open ? 1.0 : 0.0);
}

void PresetWindowController::fadeOtherDocumentsPushed(bool on) {
    if (mFadeOthersButton)
        mFadeOthersButton->setChecked(on);
    mPlayer->fadeOtherDocumentsPushed(on);
}

void PresetWindowController::volumeDidChange(double decibels) {
    mPlayer->volumeDidChange(decibels);
    // Feedback is the fader's share of its full amplitude, from 0 to 1, the reverse of the scaling
    // for item 2004. At 0 dB with a +6 dB maximum that is 1 / 1.995, about 0.5.
    sendMIDIFeedback(QString::number(int(FaderTag)), mPlayer->faderRatio() / faderMaximumRatio());
}

// Before the window is made there is no fader to ask, so the ratio of +6 dB, about 1.995, stands
// in and MIDI scaling already works.
double PresetWindowController::faderMaximumRatio() const {
    return mFader ? mFader->maxSliderValue() : DecibelConverter::amplitudeRatioForDecibelValue(6.0);
}

void PresetWindowController::showFader() {
    if (mFader)
        mFader->setCursorAtLevelInDB(float(mPlayer->faderDecibels()));
}

// ---- Clip inspector

void PresetWindowController::loadInInspectorPushed() {
    PresetMatrix* matrix = mMatrices[mPlayer->visibleBank()];
    if (!mInspector || !matrix)
        return;
    const int button = matrix->lastClickedCellIndex();
    const SoundClipPtr clip = clipAtIndex(button);
    if (!clip || clip->mediaFilePath().isEmpty())
        return;
    mInspector->closePopover();
    mEditing = true;
    mInspector->setDelegate(this);
    mInspector->setSoundClip(clip);
    mInspector->showWithPopoverInView(matrix, PresetMatrix::cellRect(button));
    mInspector->zoomToEndOfDetailsWaveform();
}

void PresetWindowController::setInPointOnWaveform() {
    setPointFromKey(true);
}

void PresetWindowController::setOutPointOnWaveform() {
    setPointFromKey(false);
}

// Takes the position being heard while the clip is pre-listened, otherwise the one under the
// mouse, and writes the points to the clip, the inspector and the database. Answers false, with
// nothing changed, when the inspector has no clip.
bool PresetWindowController::setPointFromKey(bool inPoint) {
    if (!mInspector || !mInspector->soundClip())
        return false;
    const SoundClipPtr clip = mInspector->soundClip();
    const PresetWindowServices& services = PresetWindowServices::shared();
    const double x = services.isPreListening && services.isPreListening()
                         ? mInspector->playbackPositionInSeconds()
                         : mInspector->mousePositionInSeconds();
    // The other point is the waveform's; the one set keeps its value when it is the other that moves.
    const double in = inPoint ? clip->inPointInSeconds() : mInspector->inPointInSeconds();
    const double out = inPoint ? mInspector->outPointInSeconds() : clip->outPointInSeconds();
    const Points points =
        inPoint ? pointsAfterSettingInPoint(x, in, out) : pointsAfterSettingOutPoint(x, in, out);
    // Past the other point, that one moves instead; both flags are then on, or the moved point would not
    // count.
    const bool swapped = inPoint ? x > out : x < in;
    if (inPoint || swapped) {
        clip->setHasInPoint(true);
        // The seconds and their text are stored side by side on the clip and must be changed
        // together.
        clip->setInPointInSeconds(points.in);
        clip->setInPointAsString(SoundClip::stringWithSeconds(points.in));
    }
    if (!inPoint || swapped) {
        clip->setHasOutPoint(true);
        clip->setOutPointInSeconds(points.out);
        clip->setOutPointAsString(SoundClip::stringWithSeconds(points.out));
    }
    mInspector->setInAndOutPointInSeconds(points.in, points.out);
    mInspector->updateDurationAndInOutPoint();
    makeDocumentDirty();
    updateClipCell();
    if (ClipInfoDatabase* database = services.clipInfoDatabase)
        database->refreshSoundClip(clip);
    return true;
}

void PresetWindowController::makeDocumentDirty() {
    if (mDocument)
        mDocument->updateChangeCount(platform::Document::ChangeType::Done);
}

void PresetWindowController::updateClipCell() {
    updateClipsDataInMatrixWithIndex(mPlayer->visibleBank());
}

void PresetWindowController::updateVolumeForPlayingPlaybackInstance() {
    mPlayer->updateVolumeForPlayingPlaybackInstance();
}

// While this is false, "i" and "o" play their buttons again.
void PresetWindowController::setEditing(bool editing) {
    mEditing = editing;
}

void PresetWindowController::makeCurrentPresetMatrixFirstResponder() {
    if (isWindowLoaded())
        window()->setFocus(Qt::OtherFocusReason);
}

// ---- Clip analysis

SoundClipPtr PresetWindowController::firstIncompleteSoundClip() {
    return mDocument && mDocument->hasIncompleteSoundClips() ? mDocument->firstIncompleteClip() : nullptr;
}

SoundClipPtr PresetWindowController::soundClipWithUniqueID(const QString& uniqueID) {
    return mDocument ? mDocument->clipWithUniqueID(uniqueID) : nullptr;
}

// Keeps the analysis going: each finished clip starts the next pass for as long as the document
// still has incomplete ones. The redraw is queued, since this call comes on the initializer's
// queue and not on the main thread.
void PresetWindowController::soundClipIsCompleted(const QString&) {
    // The initializer's queue: the redraw waits for the main thread.
    QMetaObject::invokeMethod(
        this, [this] { reloadInterface(); }, Qt::QueuedConnection);
    if (mDocument && mDocument->hasIncompleteSoundClips())
        if (SoundClipInitializer* initializer = mInitializer.get())
            initializer->completeSoundClipsThreadWithSoundClipPriority();
}

// ---- MIDI

void PresetWindowController::receiveMIDIEventForItemWithUniqueID(const QString& itemUniqueID,
                                                                 int parameter2) {
    const QStringList fields = itemUniqueID.split(QLatin1Char(':'));
    if (fields.size() == 3 && fields[0] == QString::number(int(MicrophoneTag))) {
        const int bank = PresetPlayer::integerValueOfString(fields[1]);
        const int button = PresetPlayer::integerValueOfString(fields[2]);
        if (bank < 0 || bank >= PresetDocument::bankCount || button < 0 ||
            button >= PresetDocument::clipsCount)
            return;
        // The bank is selected first, because a button number given to the player stands for the
        // visible bank.
        selectBank(bank);
        startPlayback(button);
        return;
    }
    const auto action = mMIDISelectors.find(itemUniqueID);
    if (action != mMIDISelectors.end())
        action->second(parameter2);
}

// Finds where an item sits, in the window's coordinates. The cells have the same places in every
// bank, so a grid button is located on the grid now shown whatever bank its id names. An empty
// rectangle means not found or no window.
QRect PresetWindowController::positionOfItemWithUniqueID(const QString& itemUniqueID) const {
    if (!isWindowLoaded())
        return {};
    QWidget* content = const_cast<PresetWindowController*>(this)->window();
    const QStringList fields = itemUniqueID.split(QLatin1Char(':'));
    if (fields.size() == 3) {
        const PresetMatrix* grid = mMatrices[0];
        const int button = PresetPlayer::integerValueOfString(fields[2]);
        if (!grid || button < 0 || button >= PresetDocument::clipsCount)
            return {};
        const QWidget* shown = mMatrices[mPlayer->visibleBank()];
        return PresetMatrix::cellRect(button).translated(shown->mapTo(content, QPoint(0, 0)));
    }
    const int tag = PresetPlayer::integerValueOfString(fields.value(0));
    // For "2001:1" the tag is 2001 and the segment 1. An id with one field gives -1, and the first
    // widget with the tag is then taken.
    const int segment = fields.size() == 2 ? PresetPlayer::integerValueOfString(fields[1]) : -1;
    for (QWidget* widget : content->findChildren<QWidget*>()) {
        if (widget->property("tag").toInt() != tag)
            continue;
        if (segment >= 0 && widget->property("segment").isValid() &&
            widget->property("segment").toInt() != segment)
            continue;
        return widget->geometry().translated(widget->parentWidget()->mapTo(content, QPoint(0, 0)));
    }
    return {};
}

void PresetWindowController::setSelectedItemForContextualMenu(QWidget* control, int itemAttribute) {
    mSelectedItemForContextualMenu = control;
    mSelectedItemAttributeForContextualMenu = itemAttribute;
}

// Starts the learning of a MIDI controller for the control stored by the last context click. The
// item id is built as the dispatcher expects it: "2001:1" for the Pause segment, "2004" for the
// fader. Without a control, a document or the learning service nothing happens.
void PresetWindowController::assignMIDIEvent() {
    QWidget* control = mSelectedItemForContextualMenu;
    const PresetWindowServices& services = PresetWindowServices::shared();
    if (!control || !mDocument || !services.learnNewMIDIMapping)
        return;
    const int tag = control->property("tag").toInt();
    const QString item = mSelectedItemAttributeForContextualMenu >= 0
                             ? QStringLiteral("%1:%2").arg(tag).arg(mSelectedItemAttributeForContextualMenu)
                             : QString::number(tag);
    services.learnNewMIDIMapping(control->parentWidget(), control->geometry(), mDocument->uniqueID(), item,
                                 5);
}

// Uses the cell last clicked in the visible bank, so the item names that bank even if another one
// is shown when the MIDI event comes in later.
void PresetWindowController::assignMIDINoteForPresetButton() {
    PresetMatrix* matrix = mMatrices[mPlayer->visibleBank()];
    const PresetWindowServices& services = PresetWindowServices::shared();
    if (!matrix || !mDocument || !services.learnNewMIDIMapping)
        return;
    const int button = matrix->lastClickedCellIndex();
    if (button < 0 || button >= PresetDocument::clipsCount)
        return;
    services.learnNewMIDIMapping(matrix, PresetMatrix::cellRect(button), mDocument->uniqueID(),
                                 QStringLiteral("2005:%1:%2").arg(mPlayer->visibleBank()).arg(button), 5);
}

// Names the document along with the item, since several preset windows have the same item ids.
// Without the service or a document the feedback is dropped.
void PresetWindowController::sendMIDIFeedback(const QString& itemUniqueID, double value) {
    const PresetWindowServices& services = PresetWindowServices::shared();
    if (services.sendMIDIFeedback && mDocument)
        services.sendMIDIFeedback(itemUniqueID, mDocument->uniqueID(), value);
}

// Marks tabs and buttons that have assignments in the older settings; it changes the display alone
// and assigns nothing. It runs from loadWindow, when the tabs and grids already exist.
void PresetWindowController::showOlderMIDIMarks() {
    const UserDefaults& defaults = UserDefaults::sharedUserDefaults();
    for (int bank = 0; bank < PresetDocument::bankCount; ++bank) {
        // The bank number is padded to two digits, so bank 3 reads
        // "QPVPreferenceTabView03MIDISetting". The tab to mark comes from the entry's own
        // "tabIndex" and not from this number.
        const QVariant setting = defaults.objectForKey(
            QStringLiteral("QPVPreferenceTabView%1MIDISetting").arg(bank, 2, 10, QChar('0')));
        if (!isOlderMIDIMarkSet(setting) || !mTabBar)
            continue;
        const qint64 tab =
            platform::PlistValue::integerValue(setting.toMap().value(QStringLiteral("tabIndex")));
        if (tab >= 0 && tab < mTabBar->count())
            mTabBar->setMIDIAssigned(int(tab), true);
    }
    const QVariantList buttons = defaults.arrayForKey(QStringLiteral("MIDIPresetButtons"));
    // The array is flat, one bank after another: the quotient is the bank and the remainder the
    // button, so entry clipsCount + 2 is button 2 of bank 1. Entries beyond the last bank are
    // ignored, as they would index past mMatrices.
    for (qsizetype i = 0; i < buttons.size() && i < PresetDocument::bankCount * PresetDocument::clipsCount;
         ++i) {
        if (!isOlderMIDIMarkSet(buttons[i]))
            continue;
        PresetMatrix* matrix = mMatrices[i / PresetDocument::clipsCount];
        const int button = int(i % PresetDocument::clipsCount);
        matrix->cellAtIndex(button).hasMIDINote = true;
        matrix->updateCellAtIndex(button);
    }
}

// ---- Stream Deck

QStringList PresetWindowController::streamDeckActionSelectorNames() const {
    return {QStringLiteral("streamDeckStop"), QStringLiteral("streamDeckPause"),
            QStringLiteral("streamDeckMicrophone"), QStringLiteral("streamDeckPlayClipAtIndex:")};
}

void PresetWindowController::streamDeckStop() {
    mPlayer->stopButtonPushed();
}

void PresetWindowController::streamDeckPause() {
    mPlayer->pauseButtonPushed();
}

void PresetWindowController::streamDeckMicrophone() {
    microphoneButtonPushed();
}

// Keys carry the button as text. Numbers outside the grid are ignored, and the clip is taken from
// the bank visible at the press.
void PresetWindowController::streamDeckPlayClipAtIndex(const QString& parameter) {
    const int button = PresetPlayer::integerValueOfString(parameter);
    if (button >= 0 && button < PresetDocument::clipsCount)
        startPlayback(button);
}

int PresetWindowController::statusOfActionWithSelectorName(const QString& selectorName,
                                                           const QString& parameter) const {
    return mPlayer->statusOfActionWithSelectorName(selectorName, parameter);
}

// Sends the state of each assigned key to the Stream Deck. A key without a parameter is asked
// about with an empty text but reported with its missing parameter intact, so that the service can
// match it to the key.
void PresetWindowController::updateStreamDeckButtons() {
    const PresetWindowServices& services = PresetWindowServices::shared();
    if (!services.streamDeckActions || !services.setStreamDeckKeyStatus)
        return;
    for (const auto& [selector, parameter] : services.streamDeckActions())
        services.setStreamDeckKeyStatus(
            statusOfActionWithSelectorName(selector, parameter.value_or(QString())), selector, parameter);
}

// ---- Replace sheet

void PresetWindowController::askToReplace(const QString& message, PresetClipAssigner::AnswerHandler handler) {
    auto* sheet = new QDialog(isWindowLoaded() ? window() : nullptr);
    sheet->setObjectName(QStringLiteral("replaceSoundClipPanel"));
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(sheet);
    auto* text = new QLabel(message, sheet);
    text->setObjectName(QStringLiteral("replaceMessageField"));
    text->setWordWrap(true);
    auto* applyToAll = new QCheckBox(tr("Apply to all"), sheet);
    applyToAll->setObjectName(QStringLiteral("replacePanelApplyToAllButton"));
    auto* buttons = new QDialogButtonBox(sheet);
    QPushButton* next = buttons->addButton(tr("Find Next Empty Button"), QDialogButtonBox::ActionRole);
    QPushButton* replace = buttons->addButton(tr("Replace"), QDialogButtonBox::AcceptRole);
    QPushButton* cancel = buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
    next->setObjectName(QStringLiteral("findNextEmptyButton"));
    replace->setObjectName(QStringLiteral("replaceSoundClip"));
    cancel->setObjectName(QStringLiteral("cancelSoundClipReplacement"));
    layout->addWidget(text);
    layout->addWidget(applyToAll);
    layout->addWidget(buttons);
    // Shared by the copies of the answer lambda held by the four connections, so all of them see
    // that an answer was given.
    auto answered = std::make_shared<bool>(false);
    const auto answer = [sheet, applyToAll, handler, answered](int value) {
        if (*answered)
            return;
        *answered = true;
        // The box is read while the sheet is open, and the handler is called after it has closed,
        // so the handler can put up the next question without two sheets overlapping.
        const bool all = applyToAll->isChecked();
        sheet->close();
        handler(value, all);
    };
    connect(next, &QPushButton::clicked, sheet,
            [answer] { answer(PresetClipAssigner::FindNextEmptyButton); });
    connect(replace, &QPushButton::clicked, sheet,
            [answer] { answer(PresetClipAssigner::ReplaceSoundClip); });
    connect(cancel, &QPushButton::clicked, sheet,
            [answer] { answer(PresetClipAssigner::CancelReplacement); });
    connect(sheet, &QDialog::rejected, sheet, [answer] { answer(PresetClipAssigner::CancelReplacement); });
    sheet->open();
}
