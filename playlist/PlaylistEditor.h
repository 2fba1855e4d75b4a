// Every change the operator makes to a playlist's clip list: undoable insert, remove and replace, removal
// of the selected rows, files and folders added at a row, a clip's file replaced, shuffling, moving and
// duplicating rows, paste and drops of clips from other windows. Each undoable step registers its
// inverse on the editor's undo stack under the action name the user action chose. The window is its host
// and shows the result. Main thread only.
#pragma once

#include "clips/SoundClip.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class PlaylistDocument;
class QUndoCommand;
class QUndoStack;

class PlaylistEditorHost {
public:
    virtual ~PlaylistEditorHost() = default;
    // New clips for files through the window's analyser (unsupported files are told and left out).
    virtual QList<SoundClipPtr> soundClipsWithURLs(const QList<QUrl>& urls) = 0;
    // The analyser starts on clips still to analyse.
    virtual void analyseNewClips() {}
    // Players of the window that play this clip stop at once.
    virtual void stopPlaybackOfClip(const QString& soundClipUniqueID) { Q_UNUSED(soundClipUniqueID); }
    virtual void writeToAsRunLog(const QString& line, bool isProblem) {
        Q_UNUSED(line);
        Q_UNUSED(isProblem);
    }
    // The list or its times changed: information lines and rows.
    virtual void playlistDidChange() {}
    virtual void selectRows(const QList<int>& rows) { Q_UNUSED(rows); }
    virtual void setLastClickedRow(int row) { Q_UNUSED(row); }
};

class PlaylistEditor {
public:
    PlaylistEditor(PlaylistDocument* document, PlaylistEditorHost* host);
    ~PlaylistEditor();
    PlaylistEditor(const PlaylistEditor&) = delete;
    PlaylistEditor& operator=(const PlaylistEditor&) = delete;

    QUndoStack* undoStack() const { return mUndoStack; }
    // Undo and redo as Delete does it: never while the step would take a playing clip off the list
    // (undoing an Add or a Paste, redoing a Delete). False when refused, and nothing changed.
    bool canUndo() const;
    bool canRedo() const;
    bool undo();
    bool redo();

    // The action name of the user action under way; empty for each operation's own name.
    void setUndoRedoOperationName(const QString& name) { mUndoRedoOperationName = name; }
    QString undoRedoOperationName() const { return mUndoRedoOperationName; }

    // Undoable steps, each one change of the list whatever its size. With reload the document is marked
    // edited and the times are computed.
    void insertClip(const SoundClipPtr& clip, int index, bool reload);
    void removeClipAtIndex(int index, bool reload);
    // Only for an index inside the list; stops the window's players of the replaced clip.
    void replaceClipAtIndex(int index, const SoundClipPtr& clip);
    void insertClips(const QList<SoundClipPtr>& clips, const QList<int>& indexes, bool reload);
    void removeClipsAtIndexes(const QList<int>& indexes, bool reload);

    // The selected rows go, one undo group.
    void removeSelectedObjects(const QList<int>& selectedRows);
    // Files, and each folder's own files (one level, no hidden names), inserted at the index; true when
    // clips were made.
    bool addFilesAndDirectoriesToPlaylist(const QList<QUrl>& urls, int index);
    // The clicked row, or every selected row when the selection holds it, takes a clip of the file.
    void replaceClip(int clickedRow, const QList<int>& selectedRows, const QString& path);
    // Exchanges 3n random pairs (at least one); not undoable.
    void randomize();

    // One dragged row moved or duplicated to a drop row; false for negative rows.
    bool didDepositRow(int from, int to, bool isCopy);
    // Several dragged rows moved or duplicated together; the new rows are selected. Not undoable.
    bool didDepositRowIndexes(const QList<int>& rows, int to, bool isCopy);
    // Pasted clips go at the first selected row, or at the end; the pasted rows become the selection.
    // Playing clips arrive stopped, clips whose files are gone offline.
    QList<int> pasteClips(const QList<SoundClipPtr>& clips, int firstSelectedRow);
    // Clips dropped from another playlist or a preset window, at the row or at the end (row < 0).
    bool dropClips(const QList<SoundClipPtr>& clips, int row);
    // A row dragged to the trash.
    void clipDraggedToTrash(int movedRow);

    // Tests: whether files exist, and the shuffle's seed.
    void setFileExists(std::function<bool(const QString&)> fileExists) {
        mFileExists = std::move(fileExists);
    }
    void setRandomSeed(unsigned seed) { mSeed = seed; }

private:
    class Command;
    class Group;

    void push(QUndoCommand* command);
    void moveClip(int from, int to);
    static bool removesPlayingClip(const QUndoCommand* command, bool undo);
    int count() const;
    static QList<int> consecutiveIndexes(int first, int n);
    QString actionName(const char* fallback) const;
    void markEdited();
    void finishReload();
    // Changes that bypass the undo stack make its stored rows wrong: what it held is dropped.
    void forgetUndoSteps();

    QPointer<PlaylistDocument> mDocument;
    PlaylistEditorHost* mHost;
    QUndoStack* mUndoStack;
    QString mUndoRedoOperationName;
    int mGroupDepth = 0;
    bool mGroupOpen = false;
    QString mGroupName;
    std::function<bool(const QString&)> mFileExists;
    std::optional<unsigned> mSeed;
};
