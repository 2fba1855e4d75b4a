/*
 * Holds a playlist's clips, options and output choices, reads and writes them as a property list,
 * and works out clip order and start times. Methods that add, remove or reorder clips end in
 * emitItemsChanged, which restarts the search for unanalysed clips and tells listeners where each
 * old row went. They do not recompute start times: apart from reading a file, that takes a
 * separate call. Playback and the clip on air are reached through the window controller, which may
 * be null.
 */
#include "PlaylistDocument.h"

#include "DocumentCloseCheck.h"
#include "PlaylistDurationReader.h"
#include "PlaylistFile.h"
#include "PlaylistOrder.h"
#include "PlaylistPlayback.h"
#include "PlaylistTimeline.h"
#include "PlaylistWindowController.h"

#include "clips/SoundClip.h"
#include "core/UserDefaults.h"
#include "platform/AlertPresenter.h"
#include "platform/PropertyList.h"
#include "platform/ShutdownWatcher.h"
#include "support/QTRLogController.h"
#include "ui/GenerateUniqueID.h"

#include <QDir>
#include <QFileDialog>
#include <QHash>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>
#include <vector>

bool PlaylistDocument::preference(const char* key) {
    return UserDefaults::sharedUserDefaults().boolForKey(QString::fromLatin1(key));
}

platform::DocumentType PlaylistDocument::documentType() {
    return {fileType(), {fileExtension()}, mimeType(), [] { return new PlaylistDocument; }};
}

// Uses the setters, so that auto-chain also reaches the clips already in the list.
void PlaylistDocument::applyGeneralOptionPreferences() {
    setChain(preference("chain"));
    setLoop(preference("loop"));
    setAutoChain(preference("autoChain"));
    setFadeOtherDocuments(preference("fadeOthers"));
}

// A new document takes a fresh unique ID and the general preferences; a file read later replaces
// those it holds a value for.
PlaylistDocument::PlaylistDocument(QObject* parent)
    : platform::Document(parent), mUniqueID(GenerateUniqueID()),
      mConfiguredOutputUniqueID(QStringLiteral("")), mConfiguredOutputBUniqueID(QStringLiteral("")),
      mTotalDurationAsString(SoundClip::stringWithSeconds(0.0)), mLoop(preference("loop")),
      mFadeOtherDocuments(preference("fadeOthers")), mChain(preference("chain")),
      mAutoChain(preference("autoChain")) {
    setFileType(fileType());
}

PlaylistDocument::~PlaylistDocument() {
    // The window goes while the document is still whole: its teardown may still read it.
    for (platform::WindowController* controller : windowControllers())
        delete controller;
}

PlaylistWindowController* PlaylistDocument::windowController() const {
    return mWindowController;
}

void PlaylistDocument::setWindowController(PlaylistWindowController* controller) {
    mWindowController = controller;
}

QByteArray PlaylistDocument::dataOfType(const QString&, QString* error) const {
    PlaylistFile file;
    file.loop = mLoop;
    file.chain = mChain;
    file.autoChain = mAutoChain;
    file.fadeOtherDocuments = mFadeOtherDocuments;
    // A null string leaves the optional field unset, which is not the same as storing an empty ID.
    if (!mConfiguredOutputUniqueID.isNull())
        file.configuredOutputUniqueID = mConfiguredOutputUniqueID;
    if (!mConfiguredOutputBUniqueID.isNull())
        file.configuredOutputBUniqueID = mConfiguredOutputBUniqueID;
    // The fader level is a float; the file holds it widened.
    file.volumeInDecibels = double(mVolumeInDecibels);
    if (!mUniqueID.isNull())
        file.uniqueID = mUniqueID;
    if (!mRandomContentsFolderPath.isNull())
        file.randomContentsFolderPath = mRandomContentsFolderPath;
    file.useRandomContents = mUseRandomContents;
    file.clips.reserve(mPlaylistItems.size());
    for (const SoundClipPtr& clip : mPlaylistItems) {
        // An out point placed automatically is not the operator's: it is not kept.
        if (clip->outPointIsAutomatic()) {
            // The list holds pointers, so this changes the clip in the open playlist as well as
            // what is written.
            clip->setHasOutPoint(false);
            clip->setOutPointInSeconds(0.0);
            clip->setOutPointAsString(QStringLiteral("00:00:00.0"));
        }
        file.clips.append(clip->dictionary());
    }
    return platform::PropertyList::write(file.toPropertyList(), platform::PropertyList::Format::XML, error);
}

bool PlaylistDocument::readFromData(const QByteArray& data, const QString&, QString* error) {
    QString reason;
    // A large playlist named at launch is being read when SIGTERM comes: the reading ends for it.
    const QVariant root =
        platform::PropertyList::read(data, &reason, nullptr, platform::ShutdownWatcher::signalCaughtFlag());
    if (!root.isValid()) {
        if (error)
            *error = QStringLiteral("The playlist could not be read: %1.").arg(reason);
        return false;
    }
    const auto file = PlaylistFile::fromPropertyList(root, &reason);
    if (!file) {
        if (error)
            *error = reason;
        return false;
    }
    // Everything is parsed before the document changes. A quit ends the building of the clips too.
    int skipped = file->skippedClipCount;
    const std::optional<QList<SoundClipPtr>> built =
        file->buildClips(ClipEntryBudget::Document::of(data), platform::ShutdownWatcher::signalCaughtFlag(),
                         &skipped, &reason);
    if (!built) {
        if (error)
            *error = QStringLiteral("The playlist could not be read: %1.").arg(reason);
        return false;
    }
    const QList<SoundClipPtr>& clips = *built;
    // Whatever status an entry held, its clip is at 0 before any listener sees it.
    for (const SoundClipPtr& clip : clips)
        clip->setPlaybackStatus(0);
    // Unreadable entries do not fail the load: the other clips are used and one log line gives the
    // count.
    if (skipped > 0)
        QTRLogController::sharedLogController().logMessage(
            QStringLiteral("%1 clip entries of the playlist could not be read and were left out.")
                .arg(skipped),
            displayName(), 1, false);

    // An option missing from the file keeps the document's present value. The random contents
    // folder is the exception: it is cleared when missing.
    if (file->loop)
        setLoop(*file->loop);
    if (file->chain)
        setChain(*file->chain);
    if (file->useRandomContents)
        setUseRandomContents(*file->useRandomContents);
    // Kept as a float: a value beyond its range reads as missing.
    if (file->volumeInDecibels && std::isfinite(float(*file->volumeInDecibels)))
        setVolumeInDecibels(float(*file->volumeInDecibels));
    setRandomContentsFolderPath(file->randomContentsFolderPath.value_or(QString()));
    if (file->configuredOutputUniqueID)
        setConfiguredOutputUniqueID(*file->configuredOutputUniqueID);
    if (file->configuredOutputBUniqueID)
        setConfiguredOutputBUniqueID(*file->configuredOutputBUniqueID);
    if (file->uniqueID)
        setUniqueID(*file->uniqueID);
    const QList<SoundClipPtr> before = mPlaylistItems;
    mPlaylistItems = clips;
    // Auto-chain rewrites the clips' automatic-point flags, so it comes after them.
    if (file->autoChain)
        setAutoChain(*file->autoChain);
    if (file->fadeOtherDocuments)
        setFadeOtherDocuments(*file->fadeOtherDocuments);
    // Emitted after the options are set, so a listener that reads the document finds them in
    // place. The start times and mWasLoaded follow only afterwards.
    emitItemsChanged(before);
    computeStartTimeCode();
    mWasLoaded = true;
    return true;
}

// Sets the flags on the clips in the list now; a clip inserted later keeps its own.
void PlaylistDocument::setAutoChain(bool autoChain) {
    mAutoChain = autoChain;
    for (const SoundClipPtr& clip : mPlaylistItems) {
        clip->setAutoInPointActivated(autoChain);
        clip->setAutoOutPointActivated(autoChain);
    }
}

void PlaylistDocument::insertSoundClip(const SoundClipPtr& clip, int index) {
    if (!clip)
        return;
    const QList<SoundClipPtr> before = mPlaylistItems;
    // An index outside the list is pulled to its nearest end: with 3 clips, -1 inserts at 0 and 9
    // at 3.
    mPlaylistItems.insert(std::clamp<qsizetype>(index, 0, mPlaylistItems.size()), clip);
    emitItemsChanged(before);
}

void PlaylistDocument::insertSoundClips(const QList<SoundClipPtr>& clips, const QList<int>& indexes) {
    // Indexes name the places in the resulting list, taken in ascending order. One pass over the list, so
    // that a paste of thousands of clips costs no more than one of a few.
    QList<int> sorted = indexes;
    // Only the indexes are sorted, not the clips: the first clip gets the smallest index,
    // whichever index it was passed with.
    std::sort(sorted.begin(), sorted.end());
    // Clips without an index, or indexes without a clip, are ignored.
    const qsizetype count = std::min(clips.size(), sorted.size());
    QList<SoundClipPtr> result;
    result.reserve(mPlaylistItems.size() + count);
    qsizetype old = 0;
    qsizetype next = 0;
    // Each step takes either a new clip whose place has been reached or the next old one.
    // Inserting X and Y at 1 and 3 into A, B, C: A goes in, X lands at 1, B follows, Y lands at 3
    // and C closes the list, giving A, X, B, Y, C.
    while (old < mPlaylistItems.size() || next < count) {
        if (next < count && !clips[next]) {
            // A null clip uses up its index, so the clips after it keep theirs.
            ++next;
        } else if (next < count && (sorted[next] <= result.size() || old == mPlaylistItems.size())) {
            // Testing for "at or below" the size lets repeated indexes work: two clips both at 0
            // land at 0 and 1. Once the old clips run out, the remaining new ones are appended,
            // however large their indexes.
            result.append(clips[next++]);
        } else {
            result.append(mPlaylistItems[old++]);
        }
    }
    const QList<SoundClipPtr> before = std::exchange(mPlaylistItems, std::move(result));
    emitItemsChanged(before);
}

void PlaylistDocument::removeSoundClipsAtIndexes(const QList<int>& indexes) {
    // Rows are marked first and removed in one pass, so every index refers to the list as it was
    // before the call; duplicates count once and those out of range are ignored.
    std::vector<bool> removed(size_t(mPlaylistItems.size()), false);
    for (int index : indexes)
        if (index >= 0 && index < mPlaylistItems.size())
            removed[size_t(index)] = true;
    QList<SoundClipPtr> kept;
    kept.reserve(mPlaylistItems.size());
    for (qsizetype i = 0; i < mPlaylistItems.size(); ++i)
        if (!removed[size_t(i)])
            kept.append(mPlaylistItems[i]);
    const QList<SoundClipPtr> before = std::exchange(mPlaylistItems, std::move(kept));
    emitItemsChanged(before);
}

void PlaylistDocument::replaceSoundClipAtIndex(int index, const SoundClipPtr& clip) {
    if (!clip || index < 0 || index >= mPlaylistItems.size())
        return;
    mPlaylistItems[index] = clip;
    // Done here because this method bypasses emitItemsChanged, which would report the replaced row
    // as gone. The new clip may still need analysis and lie above the point the search had
    // reached.
    mIncompleteFrom = 0;
    // The row stays: a replaced clip's selection stays with its row.
    QList<int> rows(mPlaylistItems.size());
    std::iota(rows.begin(), rows.end(), 0);
    emit playlistItemsChanged(rows);
}

void PlaylistDocument::moveSoundClip(int from, int to) {
    if (from < 0 || from >= mPlaylistItems.size())
        return;
    const QList<SoundClipPtr> before = mPlaylistItems;
    // The target is the row where the clip ends up: moving row 0 of A, B, C to 2 gives B, C, A,
    // and a larger target is cut to 2. The test above also rules out an empty list, for which the
    // clamp would have no valid range.
    mPlaylistItems.move(from, std::clamp<qsizetype>(to, 0, mPlaylistItems.size() - 1));
    emitItemsChanged(before);
}

void PlaylistDocument::setPlaylistItems(const QList<SoundClipPtr>& clips) {
    const QList<SoundClipPtr> before = std::exchange(mPlaylistItems, {});
    // Null entries are left out, since the other methods use the items without testing them.
    for (const SoundClipPtr& clip : clips)
        if (clip)
            mPlaylistItems.append(clip);
    emitItemsChanged(before);
}

// Sends the new row of each old row, or -1 for a clip that is gone: removing B from A, B, C sends
// 0, -1, 1. Clips are matched by object, not by unique ID; if one object stands in several rows,
// the last of them is reported.
void PlaylistDocument::emitItemsChanged(const QList<SoundClipPtr>& before) {
    mIncompleteFrom = 0;
    QHash<const SoundClip*, int> rows;
    rows.reserve(mPlaylistItems.size());
    for (int row = 0; row < mPlaylistItems.size(); ++row)
        rows.insert(mPlaylistItems[row].get(), row);
    QList<int> newRowOfOldRow;
    newRowOfOldRow.reserve(before.size());
    for (const SoundClipPtr& clip : before)
        newRowOfOldRow.append(rows.value(clip.get(), -1));
    emit playlistItemsChanged(newRowOfOldRow);
}

int PlaylistDocument::indexOfPlaylistItemWithUniqueID(const QString& uniqueID) const {
    for (int i = 0; i < mPlaylistItems.size(); ++i)
        if (mPlaylistItems[i]->soundClipUniqueID() == uniqueID)
            return i;
    return -1;
}

// Searches outwards from mIncompleteFrom, one row above and one below in turn, so that a clip near
// it is found in a few steps however long the list. With 8 rows and a start of 5, the order is 4,
// 5, 3, 6, 2, 7, 1, 0: every row is reached in the end.
template <typename Matches>
int PlaylistDocument::indexOfAnalysedClipMatching(const Matches& matches) const {
    // The clips under analysis are the last ones taken up, just above the first one left.
    const int size = int(mPlaylistItems.size());
    const int from = std::clamp(mIncompleteFrom, 0, size);
    for (int distance = 0; distance <= std::max(from, size - from); ++distance) {
        if (from - 1 - distance >= 0 && matches(mPlaylistItems[from - 1 - distance]))
            return from - 1 - distance;
        if (from + distance < size && matches(mPlaylistItems[from + distance]))
            return from + distance;
    }
    return -1;
}

// If an ID occurs twice, this finds the row nearer the search point, whereas
// indexOfPlaylistItemWithUniqueID finds the first.
int PlaylistDocument::indexOfAnalysedClip(const QString& uniqueID) const {
    return indexOfAnalysedClipMatching(
        [&uniqueID](const SoundClipPtr& clip) { return clip->soundClipUniqueID() == uniqueID; });
}

int PlaylistDocument::indexOfAnalysedClip(const SoundClip* clip) const {
    return indexOfAnalysedClipMatching([clip](const SoundClipPtr& item) { return item.get() == clip; });
}

PlaylistDocument::SoundClipPtr PlaylistDocument::clipWithUniqueID(const QString& uniqueID) const {
    const int index = indexOfPlaylistItemWithUniqueID(uniqueID);
    return index < 0 ? nullptr : mPlaylistItems[index];
}

bool PlaylistDocument::startPlaybackAtAbsolutePosition(double position, bool entireClipOnly, bool scheduled) {
    PlaylistPlayback* playback = mWindowController ? mWindowController->playback() : nullptr;
    return playback && playback->startPlaybackAtAbsolutePosition(position, entireClipOnly, scheduled);
}

void PlaylistDocument::requestClose() {
    if (PlaylistPlayback* playback = mWindowController ? mWindowController->playback() : nullptr)
        playback->requestClose();
}

PlaylistDocument::SoundClipPtr PlaylistDocument::nextClipAfterPlaylistItem(const SoundClipPtr& clip) const {
    if (!clip)
        return nullptr;
    // A clip that has left the list gives -1, which is passed on to PlaylistOrder as it is; a
    // negative answer from there means no next clip.
    const int index = indexOfPlaylistItemWithUniqueID(clip->soundClipUniqueID());
    const int next =
        PlaylistOrder::nextIndex(index, int(mPlaylistItems.size()), clip->isLooping(), mLoop, mChain);
    return next < 0 ? nullptr : mPlaylistItems[next];
}

PlaylistDocument::SoundClipPtr PlaylistDocument::previousClipAfterClip(const SoundClipPtr& clip) const {
    if (!clip)
        return nullptr;
    const int index = indexOfPlaylistItemWithUniqueID(clip->soundClipUniqueID());
    const int previous =
        PlaylistOrder::previousIndex(index, int(mPlaylistItems.size()), clip->isLooping(), mLoop, mChain);
    return previous < 0 ? nullptr : mPlaylistItems[previous];
}

// Goes on from where the last call stopped, so finished rows are not walked again. The clip found
// is not marked: until the caller sets it processing or complete, the next call returns the same
// one.
PlaylistDocument::SoundClipPtr PlaylistDocument::firstIncompleteSoundClipsFound() const {
    // A clip becomes incomplete again only through the list or makeSoundClipsIncomplete, which start the
    // search at the top again.
    for (mIncompleteFrom = std::clamp(mIncompleteFrom, 0, int(mPlaylistItems.size()));
         mIncompleteFrom < mPlaylistItems.size(); ++mIncompleteFrom) {
        const SoundClipPtr& clip = mPlaylistItems[mIncompleteFrom];
        if (!clip->isComplete() && !clip->isProcessing())
            return clip;
    }
    return nullptr;
}

int PlaylistDocument::incompleteSoundClipsFoundCount() const {
    return int(std::count_if(mPlaylistItems.begin(), mPlaylistItems.end(), [](const SoundClipPtr& clip) {
        return !clip->isComplete() && !clip->isProcessing();
    }));
}

// One lookup serves all documents; while none is installed, it converts to false.
PlaylistDocument::WaveformLookup& PlaylistDocument::waveformLookup() {
    static WaveformLookup lookup;
    return lookup;
}

void PlaylistDocument::setWaveformLookup(WaveformLookup lookup) {
    waveformLookup() = std::move(lookup);
}

WaveformDataPtr PlaylistDocument::waveformForMediaItem(const QString& mediaItemUniqueID) {
    const WaveformLookup& lookup = waveformLookup();
    return lookup && !mediaItemUniqueID.isEmpty() ? lookup(mediaItemUniqueID) : nullptr;
}

// Clips without a media ID are made incomplete at once. The others are offered to the window
// controller, and only if it does not take them are their waveforms looked up here, one by one.
void PlaylistDocument::makeSoundClipsIncompleteIfNoWaveformFound() {
    // Without a database there is nothing to compare with; only clips without an ID are taken up again.
    const bool haveDatabase = bool(waveformLookup());
    QList<SoundClipPtr> withoutID, toLookUp;
    for (const SoundClipPtr& clip : mPlaylistItems)
        (clip->mediaItemUniqueID().isEmpty() ? withoutID : toLookUp).append(clip);
    makeSoundClipsIncomplete(withoutID);
    if (!haveDatabase || toLookUp.isEmpty())
        return;
    // Reading every waveform here would hold the window for seconds and keep them all in memory.
    if (mWindowController && mWindowController->takeUpClipsWithoutWaveform(toLookUp))
        return;
    QList<SoundClipPtr> missing;
    for (const SoundClipPtr& clip : toLookUp)
        if (!waveformForMediaItem(clip->mediaItemUniqueID()))
            missing.append(clip);
    makeSoundClipsIncomplete(missing);
}

void PlaylistDocument::makeSoundClipsIncomplete(const QList<SoundClipPtr>& clips) {
    for (const SoundClipPtr& clip : clips) {
        // Both flags are cleared because the search passes over a clip that is still processing,
        // even when it is incomplete.
        clip->setIsComplete(false);
        clip->setIsProcessing(false);
    }
    mIncompleteFrom = 0;
}

double PlaylistDocument::secondsSinceMidnight(const QDateTime& now) {
    const QDateTime local = now.toLocalTime();
    // The start of the day is asked for instead of assumed to be 00:00, a time that a clock change
    // skips in some zones. On an ordinary day 06:30:00.5 gives 23400.5.
    return local.date().startOfDay().msecsTo(local) / 1000.0;
}

void PlaylistDocument::computeStartTimeCode() {
    computeStartTimes(false);
}

void PlaylistDocument::computeStartTimeCodeWhitoutChangeRelativeStartTimeOfCurrentPlayingSoundClip() {
    computeStartTimes(true);
}

// Gathers the clip lengths, has PlaylistTimeline compute the times and writes them back into the
// clips. keepClipOnAir matters only in time-of-day mode; otherwise the anchor time stays 0.
void PlaylistDocument::computeStartTimes(bool keepClipOnAir) {
    ++mStartTimePasses;
    std::vector<double> lengths;
    lengths.reserve(mPlaylistItems.size());
    for (const SoundClipPtr& clip : mPlaylistItems)
        lengths.push_back(clip->durationInSeconds());
    const int playing = mWindowController ? mWindowController->indexOfCurrentlyPlayingClip() : -1;
    const bool timeOfDay = preference("useAbsolutTimeInPlaylist");
    double anchorTime = 0.0;
    if (timeOfDay && !lengths.empty()) {
        // The anchor is the playing clip, or the first when none plays or its row is outside the
        // list.
        const int anchor = playing >= 0 && playing < int(lengths.size()) ? playing : 0;
        // Keeping the clip on air reuses the start time it already has, so an edit does not shift
        // it. Otherwise the anchor time is the present moment: 50400 at 14:00. A clock installed
        // in mClock takes the place of the system's.
        anchorTime = keepClipOnAir ? mPlaylistItems[anchor]->relativeStartTimeInSeconds()
                                   : secondsSinceMidnight(mClock ? mClock() : QDateTime::currentDateTime());
    }
    const PlaylistTimeline::Result result =
        PlaylistTimeline::compute(lengths, playing, timeOfDay, anchorTime);
    mTotalDurationInSeconds = result.totalDuration;
    mTotalDurationAsString = SoundClip::stringWithSeconds(result.totalDuration);
    // An empty playlist has its new totals by now; there are no rows to write.
    if (lengths.empty())
        return;
    mStartOffset = result.startOffset;
    for (int i = 0; i < mPlaylistItems.size(); ++i) {
        mPlaylistItems[i]->setRelativeStartTimeInSeconds(result.startTimes[i]);
        mPlaylistItems[i]->setRelativeStartTimeAsString(SoundClip::stringWithSeconds(result.startTimes[i]));
    }
}

double PlaylistDocument::computePlaylistDuration(const QString& path, int* missingClips,
                                                 const PlaylistMeasurement* measurement) {
    return PlaylistDurationReader::durationOfPlaylistFile(path, missingClips, measurement);
}

bool PlaylistDocument::isPlayingForOperator() const {
    // A playlist that the scheduler uses does not count, even while it plays.
    return mWindowController && mWindowController->isPlaying() && !mIsUsedByTheScheduler;
}

void PlaylistDocument::close() {
    if (mWindowController)
        mWindowController->prepareForClose();
    platform::Document::close();
}

bool PlaylistDocument::canClose() {
    return DocumentCloseCheck::canClose(*this, fileExtension(), tr("Playlists (*.%1)").arg(fileExtension()));
}

void PlaylistDocument::makeWindowControllers() {
    // A second call keeps the existing window.
    if (mWindowController)
        return;
    auto* controller = new PlaylistWindowController(this);
    // Set before the clips are checked below, because that check offers them to mWindowController.
    setWindowController(controller);
    // The destructor deletes the controllers registered here.
    addWindowController(controller);
    // Clips whose waveform went away are analysed again, then the window sets itself up.
    makeSoundClipsIncompleteIfNoWaveformFound();
    // Follows the check, so that the clips it has made incomplete can be found by the analysis.
    controller->launchFiveAnalyzeThread();
    controller->loadWindow();
}
