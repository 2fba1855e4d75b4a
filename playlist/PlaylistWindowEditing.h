// The editing side of a playlist window: it hosts the window's PlaylistEditor (undo stack, clipboard,
// drag and drop, delete keys), is the delegate of the window's rows and of its media analyser (with the
// analysis bar), runs the search bar, the waveform keys and the window's own keys, and marks offline
// clips. The window controller owns one and forwards to it. Main thread only; the analyser's reports
// arrive on its queue and are handed to the main thread here.
#pragma once

#include "AnalysisBarState.h"
#include "PlaylistDropRules.h"
#include "PlaylistEditor.h"
#include "PlaylistTableCellDelegate.h"

#include "clips/SoundClipInitializer.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QTimer>

#include <memory>

class PlaylistDocument;
class PlaylistWindowController;
class QBoxLayout;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QDropEvent;
class QMenu;
class QMimeData;
class MusicFoldersVerificationPanel;
class QProgressBar;
class QWidget;

class PlaylistWindowEditing : public QObject,
                              public PlaylistEditorHost,
                              public PlaylistTableCellDelegate,
                              public SoundClipInitializerDelegate {
    Q_OBJECT
public:
    PlaylistWindowEditing(PlaylistWindowController* window, PlaylistDocument* document);
    ~PlaylistWindowEditing() override;

    // Puts the search and analysis bars into the window above the table and takes the table's keys,
    // drags and drops.
    void attach(QWidget* window, QBoxLayout* layout, int tableIndexInLayout, RowTableView* table);

    PlaylistEditor* editor() { return &mEditor; }
    SoundClipInitializer* soundClipInitializer() { return mInitializer.get(); }

    // PlaylistEditorHost.
    QList<SoundClipPtr> soundClipsWithURLs(const QList<QUrl>& urls) override;
    void analyseNewClips() override;
    void stopPlaybackOfClip(const QString& soundClipUniqueID) override;
    void writeToAsRunLog(const QString& line, bool isProblem) override;
    void playlistDidChange() override;
    void selectRows(const QList<int>& rows) override;
    void setLastClickedRow(int row) override;

    // PlaylistTableCellDelegate.
    PlaylistDocument* playlistDocument() const override;
    RowTableView* playlistTableView() const override;
    int indexOfCurrentlyPlayingClip() const override;
    bool playlistIsPlaying() const override;
    bool isKeyWindow() const override;
    bool outputIsRunning() const override;
    void makeDocumentDirty() override;
    void updateVolumeForPlayingPlaybackInstance() override;
    void mouseEnterWaveformAtRow(int row) override { mEditWaveformIndex = row; }
    void mouseExitWaveformAtRow(int) override { mEditWaveformIndex = -1; }
    void clipPointsDidChange(int row) override;
    void resetInPoint(int row) override;
    void resetOutPoint(int row) override;
    void waveformButtonPushed(int row) override;

    // SoundClipInitializerDelegate.
    SoundClipPtr firstIncompleteSoundClip() override;
    SoundClipPtr soundClipWithUniqueID(const QString& soundClipUniqueID) override;
    void soundClipAnalysisApplied(const SoundClipPtr& clip) override;
    void soundClipIsCompleted(const QString& soundClipUniqueID) override;
    // Looks the clips' waveforms up on the analysis's workers and takes up again those the database lacks;
    // false when there is no database to look in.
    bool takeUpClipsWithoutWaveform(const QList<SoundClipPtr>& clips);

    // Analysis bar.
    void launchFiveAnalyzeThread();
    void showAnalyzeProgressionViewAndLaunchAnalyze();
    void closeAnalyzeProgressionView();
    void cancelInitializerThreads() { mStopAnalyze = true; }
    void updateAnalyzingProgressViewWithDisplayName(const QString& name);
    AnalysisBarState::State analysisBarState() const { return mAnalysisBar.state(); }
    QLabel* analyzingClipField() const { return mAnalyzingClipField; }

    // Search bar.
    void showSearchView();
    void hideSearchView();
    void searchFieldChanged();
    void findNextClip() { findClip(true); }
    void findPreviousClip() { findClip(false); }
    QLineEdit* searchField() const { return mSearchField; }
    QLabel* matchNumberLabel() const { return mMatchNumberLabel; }
    QWidget* searchView() const { return mSearchView; }
    // The wrap-around indicator's picture, while it shows.
    QString wrapIndicatorImageName() const { return mWrapImageName; }

    // Waveform editing.
    int editWaveformIndex() const { return mEditWaveformIndex; }
    void setInPointOnWaveform() { setPointOnWaveform(true); }
    void setIntroPointOnWaveform();
    void setOutPointOnWaveform() { setPointOnWaveform(false); }
    void openWaveWaveformAtIndexes(const QList<int>& rows);

    // The window's own keys; true when the key was the window's.
    bool keyDown(QKeyEvent* event);

    // Clipboard and the table's edit commands.
    bool copyRows(const QList<int>& rows, QMimeData** written = nullptr);
    bool pasteRowsFromMimeData(const QMimeData* data);
    void copy();
    void cut();
    void paste();
    void deleteSelection();
    void selectAll();
    bool canRemoveSelection() const;
    int movedRow() const { return mMovedRow; }
    // A drop between rows (row = the number of clips for the end); true when it was carried out.
    bool acceptDrop(const QMimeData* data, int row, bool isCopy);

    void randomize() { mEditor.randomize(); }
    // Offline marks of clips whose files went or came back.
    void updateOfflineClips();
    void checkForMissingClips();
    // Replaces the clicked row, or the selection holding it, by a clip of the file.
    void replaceClipWithFile(int clickedRow, const QString& path);
    // The sheet of clips whose files were denied (made on first use); Done refreshes the rows.
    MusicFoldersVerificationPanel* musicFoldersVerificationPanel();
    // The rows' contextual menu: reveal, replace, waveforms, check for missing clips.
    QMenu* contextualMenuForRow(int row);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setPointOnWaveform(bool inPoint);
    void scheduleStartTimes();
    void workOutStartTimes();
    void findClip(bool forward);
    void finishPointKey(bool computeTimes);
    void showWrapIndicator(const QString& imageName);
    void startDrag();
    int dropRowAt(const QPoint& viewportPoint) const;
    PlaylistDropRules::Verdict dropVerdict(const QDropEvent* drop, int row) const;
    static bool takesDropData(const QMimeData* data);
    // The line between rows where a drop would land; hidden for -1.
    void showDropIndicatorAtRow(int row);

    QPointer<PlaylistWindowController> mWindow;
    QPointer<PlaylistDocument> mDocument;
    PlaylistEditor mEditor;
    std::unique_ptr<SoundClipInitializer> mInitializer;
    RowTableView* mTable = nullptr;
    // The table's viewport, compared without asking the table, which may be going.
    QWidget* mViewport = nullptr;
    QWidget* mWindowWidget = nullptr;

    AnalysisBarState mAnalysisBar;
    bool mStopAnalyze = false;
    QWidget* mAnalyzeProgressionView = nullptr;
    QLabel* mAnalyzingClipField = nullptr;
    QProgressBar* mAnalyzeProgressIndicator = nullptr;

    QWidget* mSearchView = nullptr;
    QLineEdit* mSearchField = nullptr;
    QLabel* mMatchNumberLabel = nullptr;
    QLabel* mWrapIndicator = nullptr;
    QPointer<MusicFoldersVerificationPanel> mVerificationPanel;
    QWidget* mDropIndicator = nullptr;
    QString mWrapImageName;

    static constexpr int kStartTimesDelayMilliseconds = 100;
    QTimer mStartTimesTimer;
    qint64 mStartTimesPassMilliseconds = 0;
    int mEditWaveformIndex = -1;
    int mMovedRow = -1;
    QList<int> mDraggingRowIndexes;
    QPoint mDragStart;
    bool mDragCandidate = false;
    std::shared_ptr<int> mAlive = std::make_shared<int>(0);
};
