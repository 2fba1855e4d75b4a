// The window of one playlist document: its table of clips, the information lines, the output pop-ups and
// the option buttons, and the glue between them and the document. Main thread only.
#pragma once

#include "PlaylistDocument.h"
#include "RowTableView.h"

#include "midi/MIDIEvent.h"
#include "platform/NotificationCenter.h"
#include "platform/WindowController.h"

#include <QList>
#include <QPointer>
#include <QRect>
#include <QString>

#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QComboBox;
class QScrollArea;
class QKeyEvent;
class QLabel;
class QAbstractButton;
class PlaylistPlayback;
class PlaylistTouchBar;
class PlaylistWindowDisplay;
class PlaylistWindowPlayback;
class QTimer;
class SoundClip;
class PlaylistTableCellView;
class PlaylistWindowEditing;

class PlaylistWindowController : public platform::WindowController, public RowTableView::DataSource {
    Q_OBJECT
public:
    using SoundClipPtr = std::shared_ptr<SoundClip>;

    // One configured output as the pop-ups list it.
    struct OutputChoice {
        QString uniqueID;
        QString name;
        bool isDefault = false;
        QString deviceUniqueID;
    };
    // Where the pop-ups get the configured outputs from; the outputs registry installs itself here.
    using OutputListProvider = std::function<QList<OutputChoice>()>;
    static void setOutputListProvider(OutputListProvider provider);
    // The unique ID of the system's default output device.
    using DefaultDeviceProvider = std::function<QString()>;
    static void setDefaultOutputDeviceProvider(DefaultDeviceProvider provider);
    // Starts learning a binding of an item of the document to a MIDI controller, the indicator at the
    // rectangle of the view; the program installs the application's MIDI learning.
    using MIDILearner = std::function<void(QWidget* view, const QRect& rect, const QString& targetUniqueID,
                                           const QString& itemUniqueID, int targetType)>;
    static void setMIDILearner(MIDILearner learner);
    // The output a document plays on: its stored one when listed, else the last default one, else the first.
    static int indexOfOutputToSelect(const QList<OutputChoice>& outputs, const QString& storedUniqueID);

    // What an output pop-up holds: its items ("None", with an empty ID, when there is no output) and the
    // selected one.
    struct OutputPopUpContents {
        QList<OutputChoice> items;
        int selected = -1;
    };
    // After a change of the configured outputs: the remembered output, else the first.
    static OutputPopUpContents configuredOutputPopUpContents(const QList<OutputChoice>& outputs,
                                                             const QString& rememberedUniqueID);
    // After a change of the audio devices: the remembered output, else the first output on the default
    // device, else the first.
    static OutputPopUpContents audioDevicePopUpContents(const QList<OutputChoice>& outputs,
                                                        const QString& rememberedUniqueID,
                                                        const QString& defaultDeviceUniqueID);
    static constexpr int kMinimumWidth = 550;
    static constexpr int kMinimumWidthWithOutputB = 706;
    static constexpr int kMinimumHeight = 200;
    static constexpr int kOfflineCheckInterval = 2000;

    static constexpr int kRowHeight = 55;
    static constexpr int kLeastRowsShown = 3;
    static constexpr int kWaveformExtraHeight = 170;
    static constexpr int kNonClipRowHeight = 20;
    static constexpr int kVerificationRowHeight = 35;

    explicit PlaylistWindowController(PlaylistDocument* document);
    ~PlaylistWindowController() override;

    PlaylistDocument* playlistDocument() const { return mDocument; }
    // Analysis of the clips still to complete, with the analysis bar.
    void launchFiveAnalyzeThread();
    // The clips' waveforms looked up by the analysis, which takes up again those the database lacks; false
    // when there is no database to look in.
    bool takeUpClipsWithoutWaveform(const QList<SoundClipPtr>& clips);
    // Editing, clipboard, drops, search, analysis and the window's keys.
    PlaylistWindowEditing* editing() const { return mEditing; }

    // Set-up once the document has read its file.
    void loadWindow();

    // Refresh operations.
    void tableViewReloadData();
    RowTableView* playlistTableView() const { return mTableView; }
    void reloadTimeInfos();
    void reloadCellsBackGround();
    void reloadCellsBackGroundAtIndex(int index);
    void reloadWaformsAtIndex(int index);
    void reloadNextSoundClipForCells();
    void updatePlaylistInfo();
    QString playlistDurationString() const;
    void updateSelectedClipsTextField();
    int numberOfClipInTableView() const;
    QList<SoundClipPtr> selectedClips() const;
    PlaylistTableCellView* cellAtRow(int row) const;

    static QString playlistInfoLine(const QString& duration, qsizetype count);
    static QString selectionInfoLine(const QString& duration, qsizetype count);

    // The table's data source.
    int numberOfRowsInTableView(RowTableView* table) override;
    int heightOfRow(RowTableView* table, int row) override;
    QWidget* viewForRow(RowTableView* table, int row) override;
    bool reuseViewForRow(RowTableView* table, int row, QWidget* view) override;

    void tableViewSelectionDidChange();
    // The next clip by the document's rule whose file is present and readable, or none.
    SoundClipPtr validSoundClipAfterSoundClip(const SoundClipPtr& clip);
    // The table's double action: plays the clip under the pointer.
    void doubleClick(int row);

    // Keeping a clip in view.
    void scrollClipToCenter(int row, bool animate);
    void scrollToPlayingItem();
    void playlistBoundsChanged();
    void activePlaylistBoundsChangedNotification();
    bool autoFollowPlayback() const;
    void setAutoFollowPlayback(bool follow);

    // Shows the last clicked clip's file (or its folder when the file is gone) in the file manager.
    void revealInFinder();
    int lastClickedRow() const { return mLastClickedRow; }
    void setLastClickedRow(int row) { mLastClickedRow = row; }

    // Playback as far as the table needs it: the clip on air and whether anything plays.
    int indexOfCurrentlyPlayingClip() const;
    bool isPlaying() const;
    bool hasPlaybackInstances() const;
    // The window's playback: starting clips, the transport, the scheduler's starts and closes.
    PlaylistPlayback* playback() const;

    // Pop-ups of the outputs. An empty changed ID means outputs were built, added or removed.
    void configuredOutputChanged(const QString& changedOutputUniqueID = QString());
    void audioDevicesChanged();
    bool selectConfiguredOutputWithUniqueID(const QString& uniqueID);
    QComboBox* configuredOutputPopUpButton() const { return mConfiguredOutputPopUpButton; }
    QComboBox* configuredOutputBPopUpButton() const { return mConfiguredOutputBPopUpButton; }

    // The option buttons follow the document; start times and next clips follow the options.
    void optionsDidChange();
    // The scheduler's settings: they set the option only and never mark the document edited.
    void pressLoopButton(bool loop);
    void pressChainButton(bool chain);
    QAbstractButton* chainButton() const { return mChainButton; }
    QAbstractButton* autoChainButton() const { return mAutoChainButton; }
    QAbstractButton* loopButton() const { return mLoopButton; }
    QAbstractButton* fadeOtherDocumentsButton() const { return mFadeOtherDocumentsButton; }
    QAbstractButton* abRollButton() const { return mAbrollButton; }
    // The fader, meters, duck and microphone buttons, streaming lamp, progress bars and counters.
    PlaylistWindowDisplay* display() const { return mDisplay; }
    // The Touch Bar strip at the window's bottom, hidden until its View menu action shows it.
    PlaylistTouchBar* touchBar() const { return mTouchBar; }
    // Every open playlist window.
    static QList<PlaylistWindowController*> playlistWindowControllers();
    // The windows whose playlist plays on that output.
    static void streamingStateChangedForOutput(const QString& outputUniqueID, bool started);
    // The application calls these for every window whose playlist plays on a streaming output.
    void streamingAudioToServerStarted();
    void streamingAudioToServerStopped();
    // A/B roll on or off: output B's pop-up, the window's minimum width and the clips' output marks.
    void abRollPushed(bool on);
    void showSecondOutputPopUpButton();
    void hideSecondOutputPopUpButton();

    // Main window: the 2 s offline check runs only while this is the main window.
    void windowDidBecomeMain();
    void windowDidResignMain();
    bool isMainWindow() const { return mIsMain; }
    bool offlineCheckRunning() const { return mOfflineClipsCheckTimer.isActive(); }
    // Marks clips whose files went missing as offline, and those whose files came back as playable.
    void updateOfflineClips();

    // The window's keys, before the focused control takes them; ignores those that are not the window's.
    Q_INVOKABLE void keyDown(QKeyEvent* event);

    // Menu commands the application passes to the front playlist.
    Q_INVOKABLE void now();
    Q_INVOKABLE void addClips();
    Q_INVOKABLE void selectNextItem();
    Q_INVOKABLE void selectPreviousItem();
    // filled in by the editing and search code
    Q_INVOKABLE void randomize();
    Q_INVOKABLE void showSearchView();
    Q_INVOKABLE void findNextClip();
    Q_INVOKABLE void findPreviousClip();
    // Inserts files (and the audio files in folders) at a row; false when nothing was added.
    bool addFilesAndDirectoriesToPlaylist(const QList<QUrl>& urls, int index);
    // Where added clips go: the selected row, else the end.
    int insertionIndexForAddedClips() const;

    // Remote control: MIDI bindings by item ID, Stream Deck keys by method name.
    Q_INVOKABLE bool receiveMIDIEventForItemWithUniqueID(const QString& itemUniqueID, int parameter2);
    // The application's binding dispatch.
    Q_INVOKABLE bool receiveMIDIEvent(const MIDIEvent& event, const QString& itemUniqueID);
    // Learning a binding for a control: its item ID ("1004:2" for a transport segment), then the
    // application's learn popover over it, for this very playlist.
    static QString itemUniqueIDOfControl(const QWidget* control);
    void assignMIDIEvent(QWidget* control);
    int statusOfActionWithSelectorName(const QString& selectorName,
                                       const std::optional<QString>& parameter) const;
    bool performStreamDeckAction(const QString& selectorName, const std::optional<QString>& parameter);
    Q_INVOKABLE void updateStreamDeckButtons();
    // The control a MIDI item ID names ("1004:2" is the pause segment), and where it is in its parent.
    QWidget* controlWithItemUniqueID(const QString& itemUniqueID) const;
    Q_INVOKABLE QRect positionOfItemWithUniqueID(const QString& itemUniqueID) const;
    Q_INVOKABLE void streamDeckUp();
    Q_INVOKABLE void streamDeckDown();
    Q_INVOKABLE void streamDeckPlay();
    Q_INVOKABLE void streamDeckPause();
    Q_INVOKABLE void streamDeckStop();
    Q_INVOKABLE void streamDeckSkipToPrevious();
    Q_INVOKABLE void streamDeckSkipToNext();
    Q_INVOKABLE void streamDeckChainMode();
    Q_INVOKABLE void streamDeckLoopMode();
    Q_INVOKABLE void streamDeckAutoChainMode();
    Q_INVOKABLE void streamDeckFadeOtherDocuments();
    Q_INVOKABLE void streamDeckMicrophone();
    Q_INVOKABLE void streamDeckJump(const QString& parameter);

    void updateStatesForPlaylistGeneralOptionPlaylistGeneralOption();
    void postMixDidChange();
    // New trigger levels (amplitude ratios): every clip's automatic points are found again.
    void autoInOutLevelDidChange(double inLevel, double outLevel);
    double inPointTriggerLevel() const { return mInPointTriggerLevel; }
    double outPointTriggerLevel() const { return mOutPointTriggerLevel; }

    // The document closes: the window's own close asks nothing more.
    void prepareForClose() { mIsClosing = true; }

    // Runs work later unless the window has gone by then.
    void performAfterDelay(int milliseconds, std::function<void()> work);

    // Clips whose files were denied to the application; the verification table lists them.
    const QList<SoundClipPtr>& soundClipsWithAccessDenied() const { return mSoundClipsWithAccessDenied; }
    void setSoundClipsWithAccessDenied(const QList<SoundClipPtr>& clips) {
        mSoundClipsWithAccessDenied = clips;
    }

    QLabel* clipCountTextField() const { return mClipCountTextField; }
    QLabel* selectedClipCountTextField() const { return mSelectedClipCountTextField; }
    QLabel* playlistTotalTimeTextField() const { return mPlaylistTotalTimeTextField; }

signals:
    // The double action asks playback to start this clip at its own start point.
    void startClipRequested(const std::shared_ptr<SoundClip>& clip, double forcedPosition);

protected:
    QWidget* makeWindow() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateOptionButtons();
    void fillOutputPopUpsAtLoad();
    static void fillPopUp(QComboBox* popUp, const OutputPopUpContents& contents);
    void applyMinimumWidth(int width, bool animate);
    // Control-click or right-click on a tagged control offers "Assign MIDI Controller...".
    void offerMIDIAssignment(QWidget* control);
    void scrollAnimationEnded();

    QPointer<PlaylistDocument> mDocument;
    RowTableView* mTableView = nullptr;
    PlaylistWindowPlayback* mPlayback = nullptr;
    PlaylistWindowEditing* mEditing = nullptr;
    QLabel* mClipCountTextField = nullptr;
    QLabel* mSelectedClipCountTextField = nullptr;
    QLabel* mPlaylistTotalTimeTextField = nullptr;
    QComboBox* mConfiguredOutputPopUpButton = nullptr;
    QComboBox* mConfiguredOutputBPopUpButton = nullptr;
    QLabel* mConfiguredOutputBLabel = nullptr;
    QAbstractButton* mChainButton = nullptr;
    QAbstractButton* mAutoChainButton = nullptr;
    QAbstractButton* mLoopButton = nullptr;
    QAbstractButton* mFadeOtherDocumentsButton = nullptr;
    QAbstractButton* mAbrollButton = nullptr;
    PlaylistWindowDisplay* mDisplay = nullptr;
    PlaylistTouchBar* mTouchBar = nullptr;
    QScrollArea* mContentScrollView = nullptr; // the window's controls, scrolled on a small screen

    static constexpr int kWindowSideMargins = 24;
    int mRowMinimumWidth = 0; // the rows' narrowest width in the application's font
    int mLastClickedRow = -1;
    int mMovedRow = -1;
    int mAddedIndex = -1;
    int mEditWaveformIndex = -1;
    int mAnalyzeProgressionViewStatus = 3;
    bool mAutoFollowPlayback = false;
    bool mPostMix = false;
    float mInPointTriggerLevel = 0.0f;
    float mOutPointTriggerLevel = 0.0f;
    bool mBoundsChangedNotificationsEnabled = true;
    bool mIsClosing = false;
    bool mIsMain = false;
    QTimer mOfflineClipsCheckTimer;
    QString mPositionCacheFilePath;
    QList<SoundClipPtr> mSoundClipsWithAccessDenied;
    std::vector<platform::ObserverToken> mObservers;
};
