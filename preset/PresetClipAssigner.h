// Puts clips on the buttons of a preset's visible bank: dropped or pasted files, folders and clips go into
// one queue that is placed on consecutive buttons from the target one, one clip per turn of the main loop,
// asking what to do when a button is taken. Also empties buttons and writes a button's pasteboard form.
// Main thread.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

#include <QUrl>
#include <optional>

#include <functional>
#include <memory>

class PresetDocument;
class QMimeData;
class SoundClip;

class PresetClipAssigner : public QObject {
    Q_OBJECT
public:
    using SoundClipPtr = std::shared_ptr<SoundClip>;
    // The replace sheet's answers.
    enum Answer { CancelReplacement = 0, FindNextEmptyButton = 1, ReplaceSoundClip = 2 };
    using AnswerHandler = std::function<void(int answer, bool applyToAll)>;

    struct Hooks {
        std::function<int()> visibleBank;
        // Shows the replace sheet for the taken button; the handler gets the answer (maybe later).
        std::function<void(const QString& message, AnswerHandler handler)> askToReplace;
        std::function<void()> beep;
        std::function<void(int button)> buttonChanged;
        // The clip initializer is asked to complete the new clips.
        std::function<void()> completeNewClips;
        // A playing button's clip is about to be replaced.
        std::function<void()> fadeOutPlayingClips;
        // New clips for files (the clip initializer's, which warns about refused ones).
        std::function<QList<SoundClipPtr>(const QList<QUrl>& urls)> clipsWithURLs;
        // The selected tab's label, for the replace message.
        std::function<QString()> selectedTabLabel;
    };

    PresetClipAssigner(PresetDocument* document, Hooks hooks, QObject* parent = nullptr);

    // Puts the clip on the button (none empties it); true when a clip was given.
    bool setFile(const SoundClipPtr& clip, int button);
    bool addFilesAndDirectories(const QList<QUrl>& urls, int button);
    void addClips(const QList<SoundClipPtr>& clips, int button);
    void addNextClipAndAskUserIfNeeded();
    void assignNextClipToNextButton();
    // The first free button from s to the end of the bank, then from the start up to s - 2; -1 (with a
    // beep) when none.
    int nextAvailableButtonIndexOnOrAfterIndex(int start);
    bool isFree(int button) const;

    bool takeClipFromPasteboard(const QMimeData* data, bool deleteOriginal, int button);
    // The button's pasteboard form (the clip type beside its file), or none for a button without a file.
    QMimeData* clipDataAtIndex(int button) const;
    void deleteSoundClipAtIndex(int button);

    static QString replaceMessage(const QString& letter, const QString& tabLabel, const QString& takenTitle,
                                  const QString& newTitle);

    const QList<SoundClipPtr>& soundClipsToAdd() const { return mSoundClipsToAdd; }
    int soundClipsToAddStartIndex() const { return mSoundClipsToAddStartIndex; }
    int replacePanelLastModalResponse() const { return mReplacePanelLastModalResponse; }
    bool isAskingUser() const { return mAskingUser; }

signals:
    // The document's clips changed as a whole (the placing ended).
    void soundClipArrayChanged();

private:
    void scheduleNextStep();
    void answerReceived(int answer, int button);
    void finishPlacing();
    int bank() const;

    QPointer<PresetDocument> mDocument;
    Hooks mHooks;
    QList<SoundClipPtr> mSoundClipsToAdd;
    // A move's clip still queued, and the button and bank it leaves once it is placed.
    struct PendingMove {
        SoundClipPtr clip;     // as queued
        SoundClipPtr original; // as it stands on its button
        int button = -1;
        int bank = 0;
    };
    std::optional<PendingMove> mPendingMove;
    int mSoundClipsToAddStartIndex = -1;
    int mReplacePanelLastModalResponse = 0;
    bool mApplyToAll = false;
    bool mAskingUser = false;
    bool mStepScheduled = false;
};
