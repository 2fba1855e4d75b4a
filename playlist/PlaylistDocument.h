// One playlist file: its clips in play order, the options that govern how they follow one another, the
// output it plays on, the start times of its clips, and the file format. Main thread only, except
// computePlaylistDuration, which reads a file without opening a document.
#pragma once

#include "SoundClipAccessor.h"

#include "clips/WaveformData.h"

#include "platform/Document.h"
#include "platform/DocumentController.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class SoundClip;
class PlaylistWindowController;
class PlaylistMeasurement;

class PlaylistDocument : public platform::Document {
    Q_OBJECT
public:
    using SoundClipPtr = std::shared_ptr<SoundClip>;

    explicit PlaylistDocument(QObject* parent = nullptr);
    ~PlaylistDocument() override;

    static QString fileType() { return QStringLiteral("OmbrelPlaylistDocument"); }
    static QString fileExtension() { return QStringLiteral("ombrelplaylist"); }
    static QString mimeType() { return QStringLiteral("application/x-ombrel-playlist"); }

    // The type as the document controller registers it.
    static platform::DocumentType documentType();
    // A preference read from the shared store.
    static bool preference(const char* key);
    // Chain, loop, auto-chain and fade-others from the preferences, as a new playlist starts.
    void applyGeneralOptionPreferences();

    QByteArray dataOfType(const QString& type, QString* error) const override;
    bool readFromData(const QByteArray& data, const QString& type, QString* error) override;
    void makeWindowControllers() override;
    bool isPlayingForOperator() const override;
    // The close guard of the user's close: asks before interrupting playback, then about unsaved changes;
    // false keeps the document open. Not asked while the application quits (its own review has run).
    bool canClose();
    // Closes without asking (the quit and the scheduler have decided already).
    void close() override;

    // The window's controller, while it exists.
    PlaylistWindowController* windowController() const;
    PlaylistWindowController* playlistWindowController() const { return windowController(); }
    void setWindowController(PlaylistWindowController* controller);

    // Forwarded to the window's playback; false when there is no window or no clip could start.
    bool startPlaybackAtAbsolutePosition(double position, bool entireClipOnly, bool scheduled);
    // Stops the playlist and closes it a few seconds later unless it was edited.
    void requestClose();

    // The clip list. The operations below signal playlistItemsChanged and leave the edited mark alone.
    const QList<SoundClipPtr>& playlistItems() const { return mPlaylistItems; }
    void insertSoundClip(const SoundClipPtr& clip, int index);
    void insertSoundClips(const QList<SoundClipPtr>& clips, const QList<int>& indexes);
    void removeSoundClipsAtIndexes(const QList<int>& indexes);
    void replaceSoundClipAtIndex(int index, const SoundClipPtr& clip);
    // One clip to another place: the index it has in the resulting list.
    void moveSoundClip(int from, int to);
    // The whole list in a new order (a shuffle), signalled once.
    void setPlaylistItems(const QList<SoundClipPtr>& clips);

    int indexOfPlaylistItemWithUniqueID(const QString& uniqueID) const;
    // The row of a clip the analysis reports, by its ID or itself, looked for first around the rows the
    // analysis has reached, where such clips are: a long list's analysis then costs no pass over the list
    // at each clip. -1 when it is not in the list.
    int indexOfAnalysedClip(const QString& uniqueID) const;
    int indexOfAnalysedClip(const SoundClip* clip) const;
    SoundClipPtr clipWithUniqueID(const QString& uniqueID) const;
    SoundClipPtr nextClipAfterPlaylistItem(const SoundClipPtr& clip) const;
    SoundClipPtr previousClipAfterClip(const SoundClipPtr& clip) const;
    // The analysis asks for it at each clip: it looks on from where it found the last one, back at the top
    // after any change of the list or of whether a clip is complete.
    SoundClipPtr firstIncompleteSoundClipsFound() const;
    int incompleteSoundClipsFoundCount() const;
    SoundClipAccessor& soundClipAccessor() { return mSoundClipAccessor; }

    // Clips whose waveform is gone are analysed again: those without an ID at once, the others once the
    // window's analysis has looked their waveforms up on its workers.
    void makeSoundClipsIncompleteIfNoWaveformFound();
    // The clips are analysed again.
    void makeSoundClipsIncomplete(const QList<SoundClipPtr>& clips);
    // A media item's waveform from the clip information database, or null; the application installs it.
    using WaveformLookup = std::function<WaveformDataPtr(const QString& mediaItemUniqueID)>;
    static void setWaveformLookup(WaveformLookup lookup);
    static WaveformDataPtr waveformForMediaItem(const QString& mediaItemUniqueID);

    // Start times of every clip and the total length. The second form keeps the clip on air where it is.
    void computeStartTimeCode();
    void computeStartTimeCodeWhitoutChangeRelativeStartTimeOfCurrentPlayingSoundClip();
    // How many times the start times were worked out (tests).
    int startTimePasses() const { return mStartTimePasses; }
    // The clock of time-of-day mode; tests set a fixed one.
    void setClock(std::function<QDateTime()> clock) { mClock = std::move(clock); }
    static double secondsSinceMidnight(const QDateTime& now);

    // Total playing time of the playlist file at a path and the number of its missing media files; a
    // measurement, when given, can stop it and takes its lines.
    static double computePlaylistDuration(const QString& path, int* missingClips,
                                          const PlaylistMeasurement* measurement = nullptr);

    QString uniqueID() const { return mUniqueID; }
    void setUniqueID(const QString& uniqueID) { mUniqueID = uniqueID; }
    QString configuredOutputUniqueID() const { return mConfiguredOutputUniqueID; }
    void setConfiguredOutputUniqueID(const QString& id) { mConfiguredOutputUniqueID = id; }
    QString configuredOutputBUniqueID() const { return mConfiguredOutputBUniqueID; }
    void setConfiguredOutputBUniqueID(const QString& id) { mConfiguredOutputBUniqueID = id; }
    double totalDurationInSeconds() const { return mTotalDurationInSeconds; }
    void setTotalDurationInSeconds(double seconds) { mTotalDurationInSeconds = seconds; }
    QString totalDurationAsString() const { return mTotalDurationAsString; }
    void setTotalDurationAsString(const QString& text) { mTotalDurationAsString = text; }
    QString randomContentsFolderPath() const { return mRandomContentsFolderPath; }
    void setRandomContentsFolderPath(const QString& path) { mRandomContentsFolderPath = path; }
    bool useRandomContents() const { return mUseRandomContents; }
    void setUseRandomContents(bool use) { mUseRandomContents = use; }
    bool loop() const { return mLoop; }
    void setLoop(bool loop) { mLoop = loop; }
    bool fadeOtherDocuments() const { return mFadeOtherDocuments; }
    void setFadeOtherDocuments(bool fade) { mFadeOtherDocuments = fade; }
    bool chain() const { return mChain; }
    void setChain(bool chain) { mChain = chain; }
    bool autoChain() const { return mAutoChain; }
    // Also switches every clip's automatic in and out points on or off.
    void setAutoChain(bool autoChain);
    bool abRoll() const { return mABRoll; }
    void setABRoll(bool abRoll) { mABRoll = abRoll; }
    bool isUsedByTheScheduler() const { return mIsUsedByTheScheduler; }
    void setIsUsedByTheScheduler(bool used) { mIsUsedByTheScheduler = used; }
    bool lockPlayback() const { return mLockPlayback; }
    void setLockPlayback(bool lock) { mLockPlayback = lock; }
    double absoluteStartTime() const { return mAbsoluteStartTime; }
    void setAbsoluteStartTime(double seconds) { mAbsoluteStartTime = seconds; }
    bool closeHasBeenRequested() const { return mCloseHasBeenRequested; }
    void setCloseHasBeenRequested(bool requested) { mCloseHasBeenRequested = requested; }
    double startOffset() const { return mStartOffset; }
    void setStartOffset(double seconds) { mStartOffset = seconds; }
    bool wasLoaded() const { return mWasLoaded; }
    float volumeInDecibels() const { return mVolumeInDecibels; }
    void setVolumeInDecibels(float decibels) { mVolumeInDecibels = decibels; }

signals:
    // newRowOfOldRow: where the clip of each row before the change went, -1 for a clip that left the list
    // (a replaced clip's row keeps its number), so that the window's selection follows its clips.
    void playlistItemsChanged(const QList<int>& newRowOfOldRow);

private:
    void computeStartTimes(bool keepClipOnAir);
    void emitItemsChanged(const QList<SoundClipPtr>& before);
    static WaveformLookup& waveformLookup();

    // Where a row of a clip the analysis reports is looked for first.
    template <typename Matches>
    int indexOfAnalysedClipMatching(const Matches& matches) const;

    QPointer<PlaylistWindowController> mWindowController;
    QList<SoundClipPtr> mPlaylistItems;
    // No row above it is left to analyse (neither complete nor being analysed).
    mutable int mIncompleteFrom = 0;
    int mStartTimePasses = 0;
    QString mUniqueID;
    QString mConfiguredOutputUniqueID;
    QString mConfiguredOutputBUniqueID;
    double mTotalDurationInSeconds = 0.0;
    QString mTotalDurationAsString;
    QString mRandomContentsFolderPath;
    bool mUseRandomContents = false;
    bool mLoop = false;
    bool mFadeOtherDocuments = true;
    bool mChain = true;
    bool mAutoChain = true;
    bool mABRoll = false;
    SoundClipAccessor mSoundClipAccessor;
    bool mIsUsedByTheScheduler = false;
    bool mLockPlayback = false;
    double mAbsoluteStartTime = 0.0;
    bool mCloseHasBeenRequested = false;
    double mStartOffset = 0.0;
    bool mWasLoaded = false;
    float mVolumeInDecibels = 0.0f;
    std::function<QDateTime()> mClock;
};
