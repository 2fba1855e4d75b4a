// The preset window: twelve bank tabs of button grids over the document, the transport, duck, loop,
// microphone and fade-others controls, the fader, the counters and the output menu. A thin view over
// PresetPlayer, which holds the playback logic. Main thread.
#pragma once

#include "PresetClipAssigner.h"
#include "PresetClipInspector.h"
#include "PresetMatrix.h"
#include "PresetPlayer.h"

#include "clips/SoundClipInitializer.h"

#include "platform/WindowController.h"
#include "playlist/PlaylistWindowController.h"

#include <QPointer>
#include <QSet>
#include <QTimer>

#include <array>
#include <map>

class AUOutputController;
class PresetDocument;
class QAbstractButton;
class QActionGroup;
class QComboBox;
class QLabel;
class PlaybackProgressView;
class PlaybackSegmentedControl;
class PostMixView;
class QTRCustomTouchSlider;
class TouchBarStrip;
class BigCounterTextField;
class StatusIndicatorView;
class VolumeControlView;
class QStackedWidget;
class TexturedTabBar;

class PresetWindowController : public platform::WindowController,
                               public PresetMatrixDelegate,
                               public PresetClipInspectorDelegate,
                               public SoundClipInitializerDelegate {
    Q_OBJECT
public:
    using OutputChoice = PlaylistWindowController::OutputChoice;
    using OutputListProvider = PlaylistWindowController::OutputListProvider;
    // Where the window gets the configured outputs and finds one by its ID; the outputs registry installs
    // them.
    static void setOutputListProvider(OutputListProvider provider);
    static void setOutputLookup(PresetPlayer::OutputLookup lookup);
    // Both at once over the engine's configured outputs: each output is adapted once, again when it is
    // made anew under the same ID. Empty functions remove them.
    using ControllerLookup = std::function<std::shared_ptr<AUOutputController>(const QString& uniqueID)>;
    static void setConfiguredOutputs(ControllerLookup lookup, OutputListProvider list);

    // What a key does in the window: choose a bank (F1-F12), press a button (a-x), or nothing.
    struct KeyAction {
        enum Kind { NotHandled, Swallowed, SelectBank, PressButton } kind = NotHandled;
        int index = -1;
    };
    static KeyAction keyAction(int key, Qt::KeyboardModifiers modifiers, const QString& text);

    // The points after setting the in point (or the out point) at x, keeping them at least 1 s apart; a
    // point set past the other one moves that one instead.
    struct Points {
        double in, out;
    };
    static Points pointsAfterSettingInPoint(double x, double in, double out);
    static Points pointsAfterSettingOutPoint(double x, double in, double out);

    // The controls' tags, which are also their MIDI item numbers.
    enum Tag {
        TransportTag = 2001,
        DuckTag = 2002,
        LoopTag = 2003,
        FaderTag = 2004,
        MicrophoneTag = 2005,
        FadeOthersTag = 2008
    };
    // The program tells the windows of an output that it started or stopped streaming, and stops them.
    static void streamingStateChangedForOutput(const QString& outputUniqueID, bool started);
    // Stop as the Stop button does, on the windows of that output (every window for an empty ID).
    static void stopPlaybackForOutput(const QString& outputUniqueID);
    static QList<PresetWindowController*> presetWindowControllers();

    explicit PresetWindowController(PresetDocument* document);
    ~PresetWindowController() override;

    void loadWindow();
    PresetPlayer& player() { return *mPlayer; }
    PresetDocument* presetDocument() const { return mDocument; }
    bool isPlaying() const { return mPlayer->isPlaying(); }

    int visibleBank() const { return mPlayer->visibleBank(); }
    void selectBank(int bank);
    PresetMatrix* matrixAtIndex(int bank) const { return mMatrices[bank]; }
    TexturedTabBar* tabBar() const { return mTabBar; }
    QComboBox* configuredOutputPopUpButton() const { return mOutputPopUp; }

    // Output menu: fill it and select the document's output, else the last default one.
    void configuredOutputChanged();
    bool selectConfiguredOutputWithUniqueID(const QString& uniqueID);
    // The operator chose another output: everything stops at once and the document remembers it.
    void outputPopUpButtonChanged(int index, bool byOperator = true);
    // Validates the visible bank's files and redraws it.
    void checkMissingFiles();
    void revealInFinder();
    QMenu* contextualButtonsMenu() const { return mContextualButtonsMenu; }
    QMenu* meterMenu() const { return mMeterMenu; }
    VolumeControlView* volumeControlView() const { return mFader; }
    // The on-screen Touch Bar: transport, duck, microphone, loop and the timeline; hidden at first.
    TouchBarStrip* touchBarStrip() const { return mTouchBar; }
    QMenu* tabsContextualMenu() const { return mTabsContextualMenu; }
    int lastClickedTabViewItem() const { return mLastClickedTabViewItem; }

    // Display.
    void reloadInterface();
    void updateClipsDataInMatrixWithIndex(int bank);
    QString outputSelectedDevice() const;
    void streamingAudioToServerStarted();
    void streamingAudioToServerStopped();
    bool streamingIndicatorShown() const;
    bool isPositionTimerRunning() const { return mPositionTimer.isActive(); }

    // Meters read before or after the mix, for every window at once.
    void postMixDidChange();
    void postMixVuMeterChanged();
    void preMixVuMeterChanged();
    // New trigger levels (amplitude ratios): the automatic points of every assigned clip are found again.
    void autoInOutLevelDidChange(double inLevel, double outLevel);
    SoundClipInitializer* soundClipInitializer() const { return mInitializer.get(); }
    PresetClipAssigner& clipAssigner() { return *mAssigner; }

    // The controls, as the operator, a MIDI controller or a Stream Deck key use them.
    void playbackControlsPushed(int segment);
    void duckButtonPushed(bool on);
    void loopControlPushed(bool on);
    void microphoneButtonPushed();
    void fadeOtherDocumentsPushed(bool on);
    void volumeDidChange(double decibels);

    // Clip inspector.
    void loadInInspectorPushed();
    PresetClipInspector* clipInspector() const { return mInspector.get(); }
    bool editing() const { return mEditing; }
    void setInPointOnWaveform();
    void setOutPointOnWaveform();
    // PresetClipInspectorDelegate
    void makeDocumentDirty() override;
    void updateClipCell() override;
    void updateVolumeForPlayingPlaybackInstance() override;
    void setEditing(bool editing) override;
    void makeCurrentPresetMatrixFirstResponder() override;

    // SoundClipInitializerDelegate; the completion report comes on the initializer's queue.
    SoundClipPtr firstIncompleteSoundClip() override;
    SoundClipPtr soundClipWithUniqueID(const QString& soundClipUniqueID) override;
    void soundClipIsCompleted(const QString& soundClipUniqueID) override;

    // MIDI: the items of this window and what they do.
    Q_INVOKABLE void receiveMIDIEventForItemWithUniqueID(const QString& itemUniqueID, int parameter2);
    Q_INVOKABLE QRect positionOfItemWithUniqueID(const QString& itemUniqueID) const;
    void assignMIDIEvent();
    void assignMIDINoteForPresetButton();
    void setSelectedItemForContextualMenu(QWidget* control, int itemAttribute);
    static QStringList MIDIItemUniqueIDs();
    // The MIDI marks kept by older versions' settings.
    void showOlderMIDIMarks();

    // Stream Deck actions, performed by name on the front window; only those listed here run.
    Q_INVOKABLE QStringList streamDeckActionSelectorNames() const;
    Q_INVOKABLE void streamDeckStop();
    Q_INVOKABLE void streamDeckPause();
    Q_INVOKABLE void streamDeckMicrophone();
    Q_INVOKABLE void streamDeckPlayClipAtIndex(const QString& parameter);
    Q_INVOKABLE int statusOfActionWithSelectorName(const QString& selectorName,
                                                   const QString& parameter) const;
    Q_INVOKABLE void updateStreamDeckButtons();

    // The window's keys, before the focused control sees them; a key that does nothing here is ignored.
    Q_INVOKABLE void keyDown(QKeyEvent* event);

    // PresetMatrixDelegate
    void startPlayback(int button) override;
    bool performKey(QKeyEvent* event) override;
    QString filePathAtIndex(int button) const override;
    std::shared_ptr<SoundClip> clipAtIndex(int button) const override;
    std::shared_ptr<SoundClip> clipInBank(int bank, int button) const override;
    QMimeData* clipDataAtIndex(int button) const override;
    bool takeClipFromPasteboard(const QMimeData* data, bool deleteOriginal, int button) override;

protected:
    QWidget* makeWindow() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateCounters();
    bool setPointFromKey(bool inPoint);
    // "i" or "o" while the inspector edits: they set its points.
    bool isPointKey(const QKeyEvent* event) const;
    void redrawButton(int button);
    void showStreamingIndicatorForOutput();
    // The lamp also shows an output that does not play out.
    void showOutputLamp(bool streaming);
    void showFader();
    void openMIDIAssignmentMenu(QWidget* control, int segment);
    void sendMIDIFeedback(const QString& itemUniqueID, double value);
    void logKeyConflictOnce(QKeyEvent* event);
    void askToReplace(const QString& message, PresetClipAssigner::AnswerHandler handler);
    double faderMaximumRatio() const;

    QPointer<PresetDocument> mDocument;
    std::unique_ptr<PresetPlayer> mPlayer;
    TexturedTabBar* mTabBar = nullptr;
    QStackedWidget* mStack = nullptr;
    std::array<PresetMatrix*, 12> mMatrices{};
    QComboBox* mOutputPopUp = nullptr;
    PlaybackSegmentedControl* mTransport = nullptr;
    QAbstractButton* mDuckButton = nullptr;
    QAbstractButton* mLoopButton = nullptr;
    QAbstractButton* mMicrophoneButton = nullptr;
    QAbstractButton* mFadeOthersButton = nullptr;
    VolumeControlView* mFader = nullptr;
    PostMixView* mPostMixView = nullptr;
    PlaybackProgressView* mProgress = nullptr;
    QLabel* mTitleField = nullptr;
    BigCounterTextField* mElapsedField = nullptr;
    BigCounterTextField* mRemainingField = nullptr;
    QLabel* mDurationField = nullptr;
    StatusIndicatorView* mStreamingIndicator = nullptr;
    TouchBarStrip* mTouchBar = nullptr;
    QAbstractButton* mTouchDuckButton = nullptr;
    QAbstractButton* mTouchMicrophoneButton = nullptr;
    QAbstractButton* mTouchLoopButton = nullptr;
    QTRCustomTouchSlider* mTimelineSlider = nullptr;
    QMenu* mTabsContextualMenu = nullptr;
    int mLastClickedTabViewItem = -1;
    QMenu* mMeterMenu = nullptr;
    QAction* mPostMixAction = nullptr;
    QAction* mPreMixAction = nullptr;
    QTimer mPositionTimer;
    QTimer mMissingFileTimer;
    QMenu* mContextualButtonsMenu = nullptr;
    std::unique_ptr<PresetClipInspector> mInspector;
    bool mEditing = false;
    std::unique_ptr<PresetClipAssigner> mAssigner;
    std::unique_ptr<SoundClipInitializer> mInitializer;
    std::map<QString, std::function<void(int parameter2)>> mMIDISelectors;
    QPointer<QWidget> mSelectedItemForContextualMenu;
    int mSelectedItemAttributeForContextualMenu = -1;
    QSet<int> mLoggedKeyConflicts;
    std::vector<platform::ObserverToken> mObservers;
    bool mIsClosing = false;
    bool mIsMain = false;
};
