// Pre-listening on the cue output: plays a clip from a clicked time on player 0 of the pre-listen output,
// reports the position to the row or inspector that asked, and, unless told otherwise, applies the clip's
// fade-in and fade-out and plays the segue into the next clip on player 1. One per application, made by
// the application controller. Main thread only.
#pragma once

#include "clips/SoundClip.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class AUOutputController;
class QTimer;

// Optional: a delegate that is not one of these gets no position reports.
class PrelistenControllerDelegate {
public:
    virtual void updateWaveformWithPlaybackPosition(double seconds) = 0;

protected:
    ~PrelistenControllerDelegate() = default;
};

class PrelistenController : public QObject {
    Q_OBJECT
public:
    // What the pre-listen needs of its output, by player index.
    class Output {
    public:
        virtual ~Output() = default;
        virtual bool isAutoGainControllerEnabled() const = 0;
        // Ties the clip to the player, so that its as-run lines name the clip.
        virtual void attachSoundClip(const SoundClipPtr& clip, int index) = 0;
        virtual int openAudioFileAtURL(const QString& path, int index) = 0;
        virtual int startPlaybackForPlayerAtIndex(int index, double positionInSeconds) = 0;
        // Also ends the player's running fade.
        virtual void stopPlaybackForPlayerAtIndex(int index) = 0;
        virtual void setSoundPlayerVolume(float level, int index) = 0;
        virtual void fadeFromLevel(float startLevel, float endLevel, float duration, int index,
                                   bool stopAtEnd) = 0;
        virtual double currentPositionOfPlayerAtIndex(int index) const = 0;
    };
    using OutputProvider = std::function<std::shared_ptr<Output>()>;

    static constexpr int kTimerIntervalMilliseconds = 10;
    static constexpr double kShortestFade = 0.1;
    // The inspector takes the presets' default fade-out; everyone else the playlists'.
    static constexpr const char* kInspectorClassName = "SoundClipInspectorViewController";

    // The output is looked up at each start: the pre-listen output is built after this controller.
    explicit PrelistenController(OutputProvider provider = {}, QObject* parent = nullptr);
    ~PrelistenController() override;

    // The application's one controller, which every row and inspector uses; null until the application
    // sets it (and after it clears it). Not owned.
    static PrelistenController* sharedController();
    static void setSharedController(PrelistenController* controller);

    void setOutputProvider(OutputProvider provider) { mOutputProvider = std::move(provider); }
    // An AUOutputController seen through Output; null for a null output. The output is not retained.
    static std::shared_ptr<Output> outputFor(const std::shared_ptr<AUOutputController>& output);
    // A provider over a lookup of the pre-listen output; it hands out the same Output while the output
    // stays the same.
    static OutputProvider outputProviderFor(std::function<std::shared_ptr<AUOutputController>()> lookup);

    SoundClipPtr soundClip() const { return mSoundClip; }
    void setSoundClip(SoundClipPtr clip) { mSoundClip = std::move(clip); }
    SoundClipPtr nextSoundClip() const { return mNextSoundClip; }
    void setNextSoundClip(SoundClipPtr clip) { mNextSoundClip = std::move(clip); }
    bool performFades() const { return mPerformFades; }
    void setPerformFades(bool perform) { mPerformFades = perform; }
    // Not retained. Position reports go to it when it is a PrelistenControllerDelegate.
    QObject* delegate() const { return mDelegate; }
    void setDelegate(QObject* delegate) { mDelegate = delegate; }

    // (Re)starts the pre-listen at that time in the clip's file.
    void playAtPositionInSeconds(double positionInSeconds);
    // Stops both players and the watch.
    void stopPlayback();
    bool isPrelistening() const;

    void startTimerPosition();
    void stopTimerPosition();
    void positionTimerAction();

    // The terms of the algorithm, for a clip on this controller's output.
    double levelOfClip(const SoundClip& clip) const;
    static double startOfClip(const SoundClip& clip);
    static double startOfNextClip(const SoundClip& clip);
    static double endOfClip(const SoundClip& clip);
    double fadeOutOfClip(const SoundClip& clip) const;

private:
    // level is the one the running pre-listen started with.
    struct Terms {
        double start = 0, end = 0, fadeIn = 0, fadeOut = 0, level = 0;
    };
    Terms terms() const;
    bool openClip(Output& output, const SoundClipPtr& clip, int index);
    void stopPlayers(Output& output);

    QTimer* mPositionTimer = nullptr;
    SoundClipPtr mSoundClip;
    SoundClipPtr mNextSoundClip;
    QPointer<QObject> mDelegate;
    bool mFadeOutFlag = false;
    bool mFadeInFlag = false;
    bool mPerformFades = false;
    bool mFadeInVolumeFlag = false;
    OutputProvider mOutputProvider;
    // The output of the running pre-listen.
    std::shared_ptr<Output> mOutput;
    // The clip's level as its pre-listen started: an analysis that ends meanwhile changes the next start.
    double mLevel = 0;
};
