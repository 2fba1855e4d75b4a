// The preset window: twelve bank tabs of button grids over the document, the transport, duck, loop,
// microphone and fade-others controls, the fader, the counters and the output menu. A thin view over
// PresetPlayer, which holds the playback logic. Main thread.
#pragma once

#include "PresetMatrix.h"
#include "PresetPlayer.h"

#include "platform/WindowController.h"
#include "playlist/PlaylistWindowController.h"

#include <QPointer>
#include <QTimer>

#include <array>

class AUOutputController;
class PresetDocument;
class QAbstractButton;
class QComboBox;
class QLabel;
class QProgressBar;
class QSlider;
class QStackedWidget;
class TexturedTabBar;

class PresetWindowController : public platform::WindowController, public PresetMatrixDelegate {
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

    // While the clip inspector edits a clip, "i" and "o" set its points at the position it reports.
    void setInspectedClip(std::shared_ptr<SoundClip> clip, std::function<double()> position);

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

    // PresetMatrixDelegate
    void startPlayback(int button) override;
    bool performKey(QKeyEvent* event) override;
    QString filePathAtIndex(int button) const override;
    std::shared_ptr<SoundClip> clipAtIndex(int button) const override;
    QMimeData* clipDataAtIndex(int button) const override;
    bool takeClipFromPasteboard(const QMimeData* data, bool deleteOriginal, int button) override;

protected:
    QWidget* makeWindow() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateCounters();
    bool setPointFromKey(bool inPoint);
    void redrawButton(int button);

    QPointer<PresetDocument> mDocument;
    std::unique_ptr<PresetPlayer> mPlayer;
    TexturedTabBar* mTabBar = nullptr;
    QStackedWidget* mStack = nullptr;
    std::array<PresetMatrix*, 12> mMatrices{};
    QComboBox* mOutputPopUp = nullptr;
    QAbstractButton* mStopButton = nullptr;
    QAbstractButton* mPauseButton = nullptr;
    QAbstractButton* mDuckButton = nullptr;
    QAbstractButton* mLoopButton = nullptr;
    QAbstractButton* mMicrophoneButton = nullptr;
    QAbstractButton* mFadeOthersButton = nullptr;
    QSlider* mFader = nullptr;
    QProgressBar* mProgress = nullptr;
    QLabel* mTitleField = nullptr;
    QLabel* mElapsedField = nullptr;
    QLabel* mRemainingField = nullptr;
    QLabel* mDurationField = nullptr;
    QLabel* mStreamingIndicator = nullptr;
    QTimer mPositionTimer;
    QTimer mMissingFileTimer;
    QMenu* mContextualButtonsMenu = nullptr;
    std::shared_ptr<SoundClip> mInspectedClip;
    std::function<double()> mInspectorPosition;
    std::vector<platform::ObserverToken> mObservers;
    bool mIsClosing = false;
    bool mIsMain = false;
};
