/*
 * Changes a playlist's clip list at the user's commands and keeps the undo history of those
 * changes. An edit captures its clips and rows in a Command and hands it to push, which runs it at
 * once and, inside a Group, folds it into one named macro. The refresh follows: mark the document
 * edited, work out the start times, tell the host. Steps address clips by row, so they hold good
 * only while the list changes through the stack; didDepositRowIndexes and a shuffle of two or more
 * clips bypass it and so clear the history.
 */
#include "PlaylistEditor.h"

#include "PlaylistDocument.h"
#include "PlaylistDropRules.h"

#include "clips/SoundClipInitializer.h"
#include "ui/GenerateUniqueID.h"

#include <QDir>
#include <QFileInfo>
#include <QUndoStack>

#include <algorithm>
#include <ctime>
#include <random>

// One undoable step: the change was made when it was pushed; undo and redo refresh as a reload does.
// It knows the clips that its redo and its undo take off the list, so that neither is offered while one
// of them plays.
class PlaylistEditor::Command : public QUndoCommand {
public:
    Command(PlaylistEditor* editor, const QString& text, std::function<void()> doIt,
            std::function<void()> undoIt, QList<SoundClipPtr> removedByDo = {},
            QList<SoundClipPtr> removedByUndo = {})
        : QUndoCommand(text), mEditor(editor), mDo(std::move(doIt)), mUndo(std::move(undoIt)),
          mRemovedByDo(std::move(removedByDo)), mRemovedByUndo(std::move(removedByUndo)) {}
    const QList<SoundClipPtr>& removedClips(bool undo) const { return undo ? mRemovedByUndo : mRemovedByDo; }
    // QUndoStack calls this once from push, and that first run leaves the refresh to the method
    // that pushed the step: it may refresh once for several steps, or keep the clip on air where
    // it is. Later runs come from a real redo and refresh here.
    void redo() override {
        mDo();
        if (!mFirst)
            mEditor->finishReload();
        mFirst = false;
    }
    void undo() override {
        mUndo();
        mEditor->finishReload();
    }

private:
    // Not owned. The editor deletes the stack, and with it the steps, in its destructor, so the
    // pointer stays valid for a step's whole life.
    PlaylistEditor* mEditor;
    std::function<void()> mDo;
    std::function<void()> mUndo;
    // These shared pointers, like those captured in the two functions, keep a clip alive while it
    // is off the list, so its status can still be asked.
    QList<SoundClipPtr> mRemovedByDo;
    QList<SoundClipPtr> mRemovedByUndo;
    bool mFirst = true;
};

// The steps of one user action undo together, under the action's name; an action that changed nothing
// leaves no step.
class PlaylistEditor::Group {
public:
    // Groups nest, as when adding a folder calls the same method again. Only the outermost one
    // sets the name, so the whole action carries a single label.
    Group(PlaylistEditor* editor, const QString& name) : mEditor(editor) {
        if (mEditor->mGroupDepth++ == 0)
            mEditor->mGroupName = name;
    }
    ~Group() {
        // The macro is closed only by the outermost group, and only if push opened it; endMacro
        // without a matching beginMacro would be an error.
        if (--mEditor->mGroupDepth == 0 && mEditor->mGroupOpen) {
            mEditor->mGroupOpen = false;
            mEditor->mUndoStack->endMacro();
        }
    }

private:
    PlaylistEditor* mEditor;
};

void PlaylistEditor::push(QUndoCommand* command) {
    // The macro is begun at the first step rather than when the group starts, because QUndoStack
    // keeps even an empty macro as a step the user could undo.
    if (mGroupDepth > 0 && !mGroupOpen) {
        mGroupOpen = true;
        mUndoStack->beginMacro(mGroupName);
    }
    // The stack takes ownership and runs redo before push returns, so the caller finds the list
    // already changed on its next line.
    mUndoStack->push(command);
}

PlaylistEditor::PlaylistEditor(PlaylistDocument* document, PlaylistEditorHost* host)
    : mDocument(document), mHost(host), mUndoStack(new QUndoStack) {
    mFileExists = [](const QString& path) { return QFileInfo::exists(path); };
}

PlaylistEditor::~PlaylistEditor() {
    delete mUndoStack;
}

QList<int> PlaylistEditor::consecutiveIndexes(int first, int n) {
    QList<int> indexes;
    indexes.reserve(n);
    for (int k = 0; k < n; ++k)
        indexes.append(first + k);
    return indexes;
}

int PlaylistEditor::count() const {
    // Without a document this is 0, so a range check against it also rejects every row.
    return mDocument ? int(mDocument->playlistItems().size()) : 0;
}

QString PlaylistEditor::actionName(const char* fallback) const {
    // A name set by didDepositRow or pasteClips wins over the fallback, so the insertion made by a
    // paste reads "Paste" and not "Add".
    return mUndoRedoOperationName.isEmpty() ? QString::fromUtf8(fallback) : mUndoRedoOperationName;
}

void PlaylistEditor::markEdited() {
    if (mDocument)
        mDocument->updateChangeCount(platform::Document::ChangeType::Done);
}

void PlaylistEditor::finishReload() {
    // Undo and redo count as changes too: the document never shows clean while it differs from its file.
    markEdited();
    // The start times are worked out before the host is told, so that it finds current ones when
    // it refreshes.
    if (mDocument)
        mDocument->computeStartTimeCode();
    if (mHost)
        mHost->playlistDidChange();
}

void PlaylistEditor::forgetUndoSteps() {
    // Clearing also deletes the steps, which releases the clips they held.
    mUndoStack->clear();
}

void PlaylistEditor::insertClip(const SoundClipPtr& clip, int index, bool reload) {
    if (!mDocument || !clip)
        return;
    // Clamped before it is captured, because undo removes whatever clip is at this very row.
    index = std::clamp(index, 0, count());
    // The step holds a guarded pointer, which turns null when the document is destroyed; the step
    // then does nothing.
    QPointer<PlaylistDocument> document = mDocument;
    push(new Command(
        this, actionName("Add"),
        [document, clip, index] {
            if (document)
                document->insertSoundClip(clip, index);
        },
        [document, index] {
            if (document)
                document->removeSoundClipsAtIndexes({index});
        },
        {}, {clip}));
    if (reload) {
        markEdited();
        mDocument->computeStartTimeCode();
        if (mHost)
            mHost->playlistDidChange();
    }
}

void PlaylistEditor::removeClipAtIndex(int index, bool reload) {
    if (!mDocument || index < 0 || index >= count())
        return;
    QPointer<PlaylistDocument> document = mDocument;
    // Undo puts back this same object, not a rebuilt one, so anything set on the clip meanwhile is
    // kept.
    const SoundClipPtr clip = mDocument->playlistItems()[index];
    push(new Command(
        this, actionName("Delete/Cut"),
        [document, index] {
            if (document)
                document->removeSoundClipsAtIndexes({index});
        },
        [document, clip, index] {
            if (document)
                document->insertSoundClip(clip, index);
        },
        {clip}, {}));
    if (reload) {
        markEdited();
        mDocument->computeStartTimeCode();
        if (mHost)
            mHost->playlistDidChange();
    }
}

void PlaylistEditor::moveClip(int from, int to) {
    // One step, so that the clip never leaves the list: its selection, and its being on air, go with it.
    QPointer<PlaylistDocument> document = mDocument;
    push(new Command(
        this, actionName("Move Clip"),
        [document, from, to] {
            if (document)
                document->moveSoundClip(from, to);
        },
        [document, from, to] {
            // The target is the row in the resulting list, so swapping the two numbers reverses
            // the move: 2 to 5 is undone by 5 to 2.
            if (document)
                document->moveSoundClip(to, from);
        }));
}

// Tells whether running the step in the given direction would take a playing clip off the list. A
// macro is a plain QUndoCommand, so the cast fails for it and the search goes on through its
// children, at any depth.
bool PlaylistEditor::removesPlayingClip(const QUndoCommand* command, bool undo) {
    if (!command)
        return false;
    if (const auto* step = dynamic_cast<const Command*>(command))
        for (const SoundClipPtr& clip : step->removedClips(undo))
            if (clip && clip->playbackStatus() == SoundClip::PlaybackPlaying)
                return true;
    for (int i = 0; i < command->childCount(); ++i)
        if (removesPlayingClip(command->child(i), undo))
            return true;
    return false;
}

bool PlaylistEditor::canUndo() const {
    // The stack's index counts the steps now in effect. With five steps and index 3, undo would
    // reverse step 2 and redo would run step 3, counted from 0.
    return mUndoStack->canUndo() && !removesPlayingClip(mUndoStack->command(mUndoStack->index() - 1), true);
}

bool PlaylistEditor::canRedo() const {
    return mUndoStack->canRedo() && !removesPlayingClip(mUndoStack->command(mUndoStack->index()), false);
}

bool PlaylistEditor::undo() {
    if (!canUndo())
        return false;
    mUndoStack->undo();
    return true;
}

bool PlaylistEditor::redo() {
    if (!canRedo())
        return false;
    mUndoStack->redo();
    return true;
}

void PlaylistEditor::replaceClipAtIndex(int index, const SoundClipPtr& clip) {
    if (!mDocument || !clip || index < 0 || index >= count())
        return;
    QPointer<PlaylistDocument> document = mDocument;
    const SoundClipPtr replaced = mDocument->playlistItems()[index];
    // The copy is taken before the host stops the clip, and undo puts this copy on the list rather
    // than the original. That is why the step names the copy, not the original, as the clip its
    // redo removes.
    const SoundClipPtr restored = replaced->copy();
    if (mHost)
        mHost->stopPlaybackOfClip(replaced->soundClipUniqueID());
    push(new Command(
        this, actionName("Replace"),
        [document, index, clip] {
            if (document)
                document->replaceSoundClipAtIndex(index, clip);
        },
        [document, index, restored] {
            if (document)
                document->replaceSoundClipAtIndex(index, restored);
        },
        {restored}, {clip}));
    markEdited();
    mDocument->computeStartTimeCode();
    if (mHost)
        mHost->playlistDidChange();
}

// Clips and indexes pair up by position. Undo removes at the same indexes, so they must be the
// rows the clips hold once all of them are in, as consecutiveIndexes gives them.
void PlaylistEditor::insertClips(const QList<SoundClipPtr>& clips, const QList<int>& indexes, bool reload) {
    if (!mDocument || clips.isEmpty())
        return;
    QPointer<PlaylistDocument> document = mDocument;
    push(new Command(
        this, actionName("Add"),
        [document, clips, indexes] {
            if (document)
                document->insertSoundClips(clips, indexes);
        },
        [document, indexes] {
            if (document)
                document->removeSoundClipsAtIndexes(indexes);
        },
        {}, clips));
    if (reload) {
        markEdited();
        mDocument->computeStartTimeCode();
        if (mHost)
            mHost->playlistDidChange();
    }
}

void PlaylistEditor::removeClipsAtIndexes(const QList<int>& indexes, bool reload) {
    if (!mDocument)
        return;
    QList<int> sorted;
    // Rows out of range or given twice are dropped: in a list of ten, 4, 1, 4, 99 becomes 1, 4.
    // Ascending order matters for undo, where the clip for row 1 must be back before row 4 means
    // its old place again.
    for (int index : indexes)
        if (index >= 0 && index < count() && !sorted.contains(index))
            sorted.append(index);
    std::sort(sorted.begin(), sorted.end());
    if (sorted.isEmpty())
        return;
    QList<SoundClipPtr> clips;
    for (int index : sorted)
        clips.append(mDocument->playlistItems()[index]);
    QPointer<PlaylistDocument> document = mDocument;
    push(new Command(
        this, actionName("Delete/Cut"),
        [document, sorted] {
            if (document)
                document->removeSoundClipsAtIndexes(sorted);
        },
        [document, clips, sorted] {
            if (document)
                document->insertSoundClips(clips, sorted);
        },
        clips, {}));
    if (reload) {
        markEdited();
        mDocument->computeStartTimeCode();
        if (mHost)
            mHost->playlistDidChange();
    }
}

// The removal is asked not to refresh, since the refresh here also empties the selection, and does
// so before the host shows the shorter list.
void PlaylistEditor::removeSelectedObjects(const QList<int>& selectedRows) {
    if (!mDocument || selectedRows.isEmpty())
        return;
    // One change of the list and one undo step, however many rows go.
    removeClipsAtIndexes(selectedRows, false);
    markEdited();
    mDocument->computeStartTimeCode();
    if (mHost) {
        mHost->selectRows({});
        mHost->playlistDidChange();
    }
}

// Each folder is added by a nested call as soon as it is met, while loose files are gathered and
// inserted last. All go in at the same row, so the loose files end up above the folders' clips.
// The group makes the nested calls part of one undo step.
bool PlaylistEditor::addFilesAndDirectoriesToPlaylist(const QList<QUrl>& urls, int index) {
    if (!mDocument)
        return false;
    index = std::clamp(index, 0, count());
    if (mHost)
        mHost->setLastClickedRow(index);
    Group group(this, actionName("Add"));
    QList<QUrl> files;
    for (const QUrl& url : urls) {
        const QString path = url.toLocalFile();
        const QFileInfo info(path);
        if (!path.isEmpty() && info.isDir()) {
            const QList<QUrl> entries = SoundClipInitializer::fileURLsOfFolder(path);
            if (!entries.isEmpty())
                addFilesAndDirectoriesToPlaylist(entries, index);
        } else {
            files.append(url);
        }
    }
    if (files.isEmpty())
        return false;
    const QList<SoundClipPtr> clips = mHost ? mHost->soundClipsWithURLs(files) : QList<SoundClipPtr>();
    if (clips.isEmpty())
        return false;
    insertClips(clips, consecutiveIndexes(index, int(clips.size())), false);
    if (mHost)
        mHost->analyseNewClips();
    markEdited();
    mDocument->computeStartTimeCode();
    if (mHost)
        mHost->playlistDidChange();
    return true;
}

void PlaylistEditor::replaceClip(int clickedRow, const QList<int>& selectedRows, const QString& path) {
    if (!mDocument)
        return;
    // Without a host, or when the host makes no clip of the path, the clip stays null and the
    // failure is logged for each row concerned, leaving the list alone.
    const QList<SoundClipPtr> made =
        mHost ? mHost->soundClipsWithURLs({QUrl::fromLocalFile(path)}) : QList<SoundClipPtr>();
    const SoundClipPtr clip = made.isEmpty() ? nullptr : made.first();
    const QString failure = QStringLiteral("Error replacing clip %1").arg(path);
    Group group(this, actionName("Replace"));
    // A click inside the selection replaces every selected row; a click outside it replaces the
    // clicked row only. With a clicked row of -1 and no such row selected, nothing is replaced.
    if (!selectedRows.isEmpty() && selectedRows.contains(clickedRow)) {
        QList<int> rows = selectedRows;
        std::sort(rows.begin(), rows.end());
        bool first = true;
        for (int row : rows) {
            if (!clip) {
                if (mHost)
                    mHost->writeToAsRunLog(failure, true);
                continue;
            }
            // Every row gets a clip of its own.
            replaceClipAtIndex(row, first ? clip : clip->copy());
            first = false;
        }
    } else if (clickedRow >= 0) {
        if (clip)
            replaceClipAtIndex(clickedRow, clip);
        else if (mHost)
            mHost->writeToAsRunLog(failure, true);
    }
    if (mHost)
        mHost->analyseNewClips();
}

void PlaylistEditor::randomize() {
    if (!mDocument)
        return;
    const int n = count();
    QList<SoundClipPtr> clips = mDocument->playlistItems();
    // A set seed gives the same exchanges each time, as the standard fixes the output of mt19937;
    // otherwise the clock seeds it, in whole seconds.
    std::mt19937 random(mSeed ? *mSeed : unsigned(std::time(nullptr)));
    if (n > 0) {
        // Ten clips get 30 random exchanges; one that draws the same row twice changes nothing.
        const int exchanges = std::max(1, 3 * n);
        for (int i = 0; i < exchanges; ++i) {
            const int a = int(random() % unsigned(n));
            const int b = int(random() % unsigned(n));
            if (a != b)
                std::swap(clips[a], clips[b]);
        }
        // The new order is not an undo step, so earlier steps would act on the wrong rows. A
        // single clip cannot change place, and its steps stay valid.
        if (n > 1)
            forgetUndoSteps();
        mDocument->setPlaylistItems(clips);
    }
    markEdited();
    mDocument->computeStartTimeCode();
    if (mHost)
        mHost->playlistDidChange();
}

// The drop row counts the gaps of the list before the change, so it may equal the number of clips,
// while the dragged row must exist.
bool PlaylistEditor::didDepositRow(int from, int to, bool isCopy) {
    if (!mDocument || from < 0 || to < 0 || from >= count())
        return false;
    const int n = count();
    const SoundClipPtr dragged = mDocument->playlistItems()[from];
    int target = 0;
    mUndoRedoOperationName = QString::fromUtf8(isCopy ? "Duplicate Clip" : "Move Clip");
    {
        Group group(this, mUndoRedoOperationName);
        if (isCopy) {
            target = PlaylistDropRules::singleCopyTarget(to, n);
            insertClip(SoundClip::clipWithDictionary(dragged->dictionary()), target, false);
        } else {
            // In a list of five, row 1 dropped at 4 lands on row 3, and dropped at 5 on row 4, the
            // last.
            target = PlaylistDropRules::singleMoveTarget(from, to, n);
            moveClip(from, target);
        }
    }
    // Cleared once the step is pushed, or later edits would carry this name as well.
    mUndoRedoOperationName.clear();
    markEdited();
    // Dragging a single clip is allowed while another plays, so this form is used, which leaves
    // the start time of the clip on air alone.
    mDocument->computeStartTimeCodeWhitoutChangeRelativeStartTimeOfCurrentPlayingSoundClip();
    if (mHost)
        mHost->playlistDidChange();
    return true;
}

bool PlaylistEditor::didDepositRowIndexes(const QList<int>& rows, int to, bool isCopy) {
    if (!mDocument)
        return false;
    QList<int> sorted;
    for (int row : rows)
        if (row >= 0 && row < count() && !sorted.contains(row))
            sorted.append(row);
    std::sort(sorted.begin(), sorted.end());
    if (sorted.isEmpty())
        return false;
    QList<SoundClipPtr> clips;
    // Collected before anything is removed, while the row numbers still fit the list. A move puts
    // the same objects back; a copy inserts new ones.
    for (int row : sorted)
        clips.append(isCopy ? mDocument->playlistItems()[row]->copy() : mDocument->playlistItems()[row]);
    int first = 0;
    if (isCopy) {
        first = std::clamp(to, 0, count());
    } else {
        // Worked out before the removal, because the drop row counts the full list. In a list of
        // ten, rows 2, 3 and 7 dropped at 5 give 5 - 2 = 3; the limit is 10 - 3 = 7, and the clips
        // land on rows 3, 4 and 5.
        first =
            std::clamp(PlaylistDropRules::multipleMoveTarget(sorted, to), 0, count() - int(sorted.size()));
        mDocument->removeSoundClipsAtIndexes(sorted);
    }
    const QList<int> landed = consecutiveIndexes(first, int(clips.size()));
    mDocument->insertSoundClips(clips, landed);
    // Not an undo step, so the steps before it would now act on the wrong rows.
    forgetUndoSteps();
    mUndoRedoOperationName.clear();
    markEdited();
    mDocument->computeStartTimeCode();
    if (mHost) {
        mHost->playlistDidChange();
        // Selected only after the host has been told of the change, since these are row numbers of
        // the new list.
        mHost->selectRows(landed);
    }
    return true;
}

// The clips passed in are altered and inserted themselves, not copied, so they must not be objects
// already in the list. They go in at the first selected row, or at the end when that is negative.
QList<int> PlaylistEditor::pasteClips(const QList<SoundClipPtr>& clips, int firstSelectedRow) {
    QList<int> landed;
    if (!mDocument || clips.isEmpty())
        return landed;
    const int first = firstSelectedRow >= 0 ? std::min(firstSelectedRow, count()) : count();
    for (const SoundClipPtr& clip : clips) {
        // A status of playing would come from the clip's source. Left in place, it would also make
        // canUndo refuse to undo the paste, as that takes these clips off the list.
        if (clip->playbackStatus() == SoundClip::PlaybackPlaying)
            clip->setPlaybackStatus(SoundClip::PlaybackStopped);
        // A fresh ID keeps look-ups by ID unambiguous when a clip is pasted beside its original or
        // pasted twice.
        clip->setSoundClipUniqueID(GenerateUniqueID::generateUniqueID());
        // Checked after the status above, so a clip without its media file ends up offline
        // whatever it was before.
        if (!mFileExists(clip->mediaFilePath()))
            clip->setPlaybackStatus(SoundClip::PlaybackOffline);
    }
    landed = consecutiveIndexes(first, int(clips.size()));
    mUndoRedoOperationName = QStringLiteral("Paste");
    insertClips(clips, landed, false);
    markEdited();
    mDocument->computeStartTimeCodeWhitoutChangeRelativeStartTimeOfCurrentPlayingSoundClip();
    if (mHost) {
        mHost->playlistDidChange();
        mHost->selectRows(landed);
    }
    mUndoRedoOperationName.clear();
    return landed;
}

bool PlaylistEditor::dropClips(const QList<SoundClipPtr>& clips, int row) {
    if (!mDocument)
        return false;
    for (const SoundClipPtr& clip : clips)
        clip->setPlaybackStatus(SoundClip::PlaybackStopped);
    // A negative row means the end of the list, and so does one past it.
    insertClips(clips, consecutiveIndexes(row < 0 ? count() : std::min(row, count()), int(clips.size())),
                false);
    markEdited();
    // The new clips take the playlist's automatic-point setting.
    mDocument->setAutoChain(mDocument->autoChain());
    mDocument->computeStartTimeCode();
    if (mHost)
        mHost->playlistDidChange();
    return true;
}

void PlaylistEditor::clipDraggedToTrash(int movedRow) {
    // The range check comes first and also covers a null document, for which the count is 0. A
    // playing clip stays in the list.
    if (movedRow >= 0 && movedRow < count() &&
        mDocument->playlistItems()[movedRow]->playbackStatus() != SoundClip::PlaybackPlaying)
        removeClipAtIndex(movedRow, true);
}
