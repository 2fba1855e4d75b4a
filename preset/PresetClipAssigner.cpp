/*
 * Fills the buttons of the visible bank from a queue of clips. Drops and pastes come in through
 * takeClipFromPasteboard or addFilesAndDirectories and reach addClips, which sets the target
 * button and takes the first step. Each step places one clip and schedules the next through a zero
 * timer; on a taken button it stops, and the answer to the replace question takes it up again. The
 * queue, its start index, the last answer and a pending move are shared by these steps, and
 * finishPlacing ends the run by clearing the queue and the move.
 */
#include "PresetClipAssigner.h"

#include "PresetDocument.h"

#include "clips/SoundClip.h"
#include "clips/SoundClipInitializer.h"
#include "platform/PlistValue.h"
#include "platform/PropertyList.h"
#include "playlist/ClipPasteboard.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeData>
#include <QTimer>

#include <algorithm>

namespace {

constexpr int kButtons = PresetDocument::clipsCount;

QString playlistDocumentType() {
    return QStringLiteral("OmbrelPlaylistDocument");
}

} // namespace

// The document is not owned. Its QPointer turns null when the document is destroyed, hence the
// null checks in the methods below.
PresetClipAssigner::PresetClipAssigner(PresetDocument* document, Hooks hooks, QObject* parent)
    : QObject(parent), mDocument(document), mHooks(std::move(hooks)) {}

// Asked anew at each use, so a queue that is still running goes on in whichever bank is visible by
// then. Without the hook it is bank 0.
int PresetClipAssigner::bank() const {
    return mHooks.visibleBank ? mHooks.visibleBank() : 0;
}

// All four values go in with one arg call, so a "%1" inside a title is not taken for a place
// marker. The tab label must bring its own trailing space: "Main " gives "from the Main tab", an
// empty one "from the tab".
QString PresetClipAssigner::replaceMessage(const QString& letter, const QString& tabLabel,
                                           const QString& takenTitle, const QString& newTitle) {
    return QStringLiteral("The button %1 from the %2tab is already linked to the clip \"%3\". Do you want to "
                          "replace it with the clip \"%4\"?")
        .arg(letter, tabLabel, takenTitle, newTitle);
}

// A clip whose file is not supported may be overwritten without a question; an offline one counts
// as taken.
bool PresetClipAssigner::isFree(int button) const {
    const SoundClipPtr clip = mDocument ? mDocument->clipAt(button, bank()) : nullptr;
    return !clip || clip->validationStatus() == SoundClip::NoFileValidated ||
           clip->validationStatus() == SoundClip::NotSupported;
}

// The fade hook runs before the clip is exchanged, and only if this button's clip is playing.
// Emptying stores a new blank SoundClip rather than null, and returns false although the button
// did change.
bool PresetClipAssigner::setFile(const SoundClipPtr& clip, int button) {
    if (!mDocument)
        return false;
    const SoundClipPtr current = mDocument->clipAt(button, bank());
    if (current && current->playbackStatus() == SoundClip::PlaybackPlaying && mHooks.fadeOutPlayingClips)
        mHooks.fadeOutPlayingClips();
    mDocument->setClip(clip ? clip : std::make_shared<SoundClip>(), button, bank());
    if (mHooks.buttonChanged)
        mHooks.buttonChanged(button);
    return bool(clip);
}

bool PresetClipAssigner::addFilesAndDirectories(const QList<QUrl>& urls, int button) {
    // A folder stands for its files where it is in the drop: one queue from the drop's button, so nothing
    // placed by this drop is asked about again.
    QList<QUrl> files;
    for (const QUrl& url : urls) {
        if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isDir())
            files += SoundClipInitializer::fileURLsOfFolder(url.toLocalFile());
        else
            files.append(url);
    }
    const QList<SoundClipPtr> clips =
        mHooks.clipsWithURLs ? mHooks.clipsWithURLs(files) : QList<SoundClipPtr>();
    // Must come before addClips, which takes its first step at once: with no clips that step
    // already ends in completeNewClips.
    if (mDocument)
        mDocument->setHasIncompleteSoundClips(true);
    addClips(clips, button);
    return true;
}

// An earlier "apply to all" does not carry over to these clips. Clips still queued stay ahead of
// the new ones and go on from the new button with them.
void PresetClipAssigner::addClips(const QList<SoundClipPtr>& clips, int button) {
    mApplyToAll = false;
    mSoundClipsToAdd.append(clips);
    mSoundClipsToAddStartIndex = button;
    addNextClipAndAskUserIfNeeded();
}

// Keeps at most one step outstanding; without the flag, an addClips during a run would start a
// second chain beside the first. The flag falls before the step so that the step can schedule the
// next, and the timer is dropped if this object is destroyed first.
void PresetClipAssigner::scheduleNextStep() {
    if (mStepScheduled)
        return;
    mStepScheduled = true;
    QTimer::singleShot(0, this, [this] {
        mStepScheduled = false;
        addNextClipAndAskUserIfNeeded();
    });
}

// Reached with an empty queue as well as on cancel, where the clips not yet placed are dropped.
void PresetClipAssigner::finishPlacing() {
    mSoundClipsToAdd.clear();
    mPendingMove.reset(); // a cancelled move leaves its clip where it was
    if (mHooks.completeNewClips)
        mHooks.completeNewClips();
    emit soundClipArrayChanged();
}

// Takes one step of the run. With clips A and B for button 3, where 3 is free and 4 is taken, the
// first step places A and moves the index to 4; the next one asks about the button "E".
void PresetClipAssigner::addNextClipAndAskUserIfNeeded() {
    // The sheet is up: its answer goes on with the queue.
    if (mAskingUser)
        return;
    if (mSoundClipsToAdd.isEmpty()) {
        finishPlacing();
        return;
    }
    const int start = mSoundClipsToAddStartIndex;
    const SoundClipPtr next = mSoundClipsToAdd.first();
    // Past the last button the clip is taken off the queue without being placed, so the remaining
    // ones drain away step by step until finishPlacing runs.
    if (start >= kButtons || isFree(start)) {
        assignNextClipToNextButton();
        scheduleNextStep();
        return;
    }
    if (!mApplyToAll) {
        const SoundClipPtr taken = mDocument ? mDocument->clipAt(start, bank()) : nullptr;
        if (!mHooks.askToReplace)
            return finishPlacing();
        // Set before the hook is called, because the handler may answer from within that call. The
        // start is captured since addClips can move the index while the question is open, and the
        // guard covers an answer that comes after this object is gone.
        mAskingUser = true;
        mHooks.askToReplace(replaceMessage(QString(QChar('A' + start)),
                                           mHooks.selectedTabLabel ? mHooks.selectedTabLabel() : QString(),
                                           taken ? taken->title() : QString(), next->title()),
                            [this, guard = QPointer<PresetClipAssigner>(this), start](int answer, bool all) {
                                if (!guard)
                                    return;
                                mAskingUser = false;
                                mApplyToAll = all;
                                answerReceived(answer, start);
                            });
        return;
    }
    // Reached only after an answer given for all: the remembered answer is applied to this taken
    // button without asking.
    switch (mReplacePanelLastModalResponse) {
    case FindNextEmptyButton: {
        const int free = nextAvailableButtonIndexOnOrAfterIndex(start);
        if (free < 0)
            return;
        mSoundClipsToAddStartIndex = free;
        assignNextClipToNextButton();
        scheduleNextStep();
        break;
    }
    case ReplaceSoundClip:
        assignNextClipToNextButton();
        scheduleNextStep();
        break;
    default:
        break;
    }
}

// An answer other than the two named ones cancels the whole rest of the queue, not just this clip.
// The index is set again from the button that was asked about.
void PresetClipAssigner::answerReceived(int answer, int button) {
    mReplacePanelLastModalResponse = answer;
    if (answer == FindNextEmptyButton) {
        const int free = nextAvailableButtonIndexOnOrAfterIndex(button);
        if (free < 0)
            return;
        mSoundClipsToAddStartIndex = free;
        assignNextClipToNextButton();
        scheduleNextStep();
    } else if (answer == ReplaceSoundClip) {
        mSoundClipsToAddStartIndex = button;
        assignNextClipToNextButton();
        scheduleNextStep();
    } else {
        finishPlacing();
    }
}

// The index moves on even when it lay outside the bank and the clip was dropped.
void PresetClipAssigner::assignNextClipToNextButton() {
    if (mSoundClipsToAdd.isEmpty())
        return;
    const SoundClipPtr clip = mSoundClipsToAdd.takeFirst();
    if (mSoundClipsToAddStartIndex >= 0 && mSoundClipsToAddStartIndex < kButtons) {
        setFile(clip, mSoundClipsToAddStartIndex);
        // The move takes effect now that its clip has a place: the source button empties, unless it has
        // meanwhile taken another clip.
        if (mPendingMove && mPendingMove->clip == clip) {
            // Copied and reset first, because setFile calls hooks while it empties the source.
            // setFile writes to the visible bank, so the source is only emptied while its own bank
            // is still shown.
            const PendingMove move = *mPendingMove;
            mPendingMove.reset();
            if (mDocument && bank() == move.bank && move.button != mSoundClipsToAddStartIndex &&
                mDocument->clipAt(move.button, move.bank) == move.original)
                setFile(nullptr, move.button);
        }
    }
    ++mSoundClipsToAddStartIndex;
}

// Searches in two passes. From 10 it tries 10 to the last button, then 0 to 8. A start past the
// end skips the first pass, and the limit in the second keeps the index inside the bank.
int PresetClipAssigner::nextAvailableButtonIndexOnOrAfterIndex(int start) {
    if (start < kButtons) {
        for (int i = std::max(start, 0); i < kButtons; ++i)
            if (isFree(i))
                return i;
        // From 0 or 1 the second pass would end at -2 or -1, so there is nothing left to search.
        if (start < 2) {
            if (mHooks.beep)
                mHooks.beep();
            return -1;
        }
    }
    // The button just before the start is not looked at: the search went past it already.
    for (int i = 0; i <= std::min(start, kButtons + 1) - 2; ++i)
        if (isFree(i))
            return i;
    if (mHooks.beep)
        mHooks.beep();
    return -1;
}

// False only without data or a document; true does not mean that a clip was placed.
bool PresetClipAssigner::takeClipFromPasteboard(const QMimeData* data, bool deleteOriginal, int button) {
    if (!data || !mDocument)
        return false;
    const QString type = ClipPasteboard::documentType(data);
    // Data of a foreign type is used for its files alone. A target outside 0 to kButtons becomes
    // kButtons, one past the last button, from where the queue places nothing.
    if (type != playlistDocumentType() && type != PresetDocument::fileType()) {
        if (!data->hasUrls())
            return true;
        return addFilesAndDirectories(ClipPasteboard::sortedFileURLs(data),
                                      button >= 0 && button <= kButtons ? button : kButtons);
    }
    const QVariantMap form = platform::PropertyList::read(data->data(ClipPasteboard::clipMimeType())).toMap();
    // The source button of a move within this grid; the pasteboard is outside data.
    const std::optional<qint64> source =
        deleteOriginal
            ? platform::PlistValue::integerInRange(form.value(QStringLiteral("CellIndex")), 0, kButtons - 1)
            : std::nullopt;
    const QList<SoundClipPtr> clips = ClipPasteboard::clips(data).value_or(QList<SoundClipPtr>());
    if (!clips.isEmpty()) {
        // Leaves before the queue is touched, so the clip is neither asked about nor replaced by
        // its own copy.
        if (source && *source == button)
            return true; // moved onto its own button
        mSoundClipsToAdd.clear();
        mPendingMove.reset();
        // A move empties its source only once its clip is placed: a cancelled question keeps it there.
        if (source)
            mPendingMove =
                PendingMove{clips.first(), mDocument->clipAt(int(*source), bank()), int(*source), bank()};
        addClips(clips, button);
    } else {
        // The type was ours but no clips could be read from it, so the local files beside it are
        // used.
        QList<QUrl> urls;
        for (const QUrl& url : data->urls())
            if (url.isLocalFile())
                urls.append(url);
        addFilesAndDirectories(urls, button);
    }
    return true;
}

// Nothing here keeps the returned object, so the caller takes it over.
QMimeData* PresetClipAssigner::clipDataAtIndex(int button) const {
    const SoundClipPtr clip = mDocument ? mDocument->clipAt(button, bank()) : nullptr;
    if (!clip || clip->mediaFilePath().isEmpty())
        return nullptr;
    // The clip's own form travels beside its file, so a drop keeps its points, fades and level; the source
    // button lets a move empty it.
    QMimeData* data = ClipPasteboard::mimeDataForClips({clip->copy()}, PresetDocument::fileType());
    // The form is read back, given the button's index and written again; takeClipFromPasteboard
    // reads that index to find a move's source.
    QVariantMap form = platform::PropertyList::read(data->data(ClipPasteboard::clipMimeType())).toMap();
    form.insert(QStringLiteral("CellIndex"), qint64(button));
    data->setData(ClipPasteboard::clipMimeType(), platform::PropertyList::write(form));
    return data;
}

// Calls no fade hook, unlike setFile, and leaves a blank clip on the button.
void PresetClipAssigner::deleteSoundClipAtIndex(int button) {
    if (!mDocument || !mDocument->clipAt(button, bank()))
        return;
    // A clip of that button that plays goes on playing.
    mDocument->setClip(std::make_shared<SoundClip>(), button, bank());
    if (mHooks.buttonChanged)
        mHooks.buttonChanged(button);
}
