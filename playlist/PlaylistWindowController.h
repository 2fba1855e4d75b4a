// The window of one playlist document: its table of clips, the information lines, the output pop-ups and
// the option buttons, and the glue between them and the document. Main thread only.
#pragma once

#include "PlaylistDocument.h"
#include "RowTableView.h"

#include "platform/NotificationCenter.h"
#include "platform/WindowController.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QComboBox;
class QLabel;
class QAbstractButton;
class PlaylistPlayback;
class PlaylistWindowPlayback;
class QTimer;
class SoundClip;
class PlaylistTableCellView;

class PlaylistWindowController : public platform::WindowController, public RowTableView::DataSource {
    Q_OBJECT
public:
    using SoundClipPtr = std::shared_ptr<SoundClip>;

    // One configured output as the pop-ups list it.
    struct OutputChoice {
        QString uniqueID;
        QString name;
        bool isDefault = false;
    };
    // Where the pop-ups get the configured outputs from; the outputs registry installs itself here.
    using OutputListProvider = std::function<QList<OutputChoice>()>;
    static void setOutputListProvider(OutputListProvider provider);
    // The output a document plays on: its stored one when listed, else the last default one, else the first.
    static int indexOfOutputToSelect(const QList<OutputChoice>& outputs, const QString& storedUniqueID);

    static constexpr int kRowHeight = 55;
    static constexpr int kWaveformExtraHeight = 170;
    static constexpr int kNonClipRowHeight = 20;
    static constexpr int kVerificationRowHeight = 35;

    explicit PlaylistWindowController(PlaylistDocument* document);
    ~PlaylistWindowController() override;

    PlaylistDocument* playlistDocument() const { return mDocument; }

    // Set-up once the document has read its file.
    void loadWindow();

    // Refresh operations.
    void tableViewReloadData();
    RowTableView* playlistTableView() const { return mTableView; }
    void reloadTimeInfos();
    void reloadCellsBackGround();
    void reloadCellsBackGroundAtIndex(int index);
    void reloadWaformsAtIndex(int index);
    void reloadNextSoundClipForCells();
    void updatePlaylistInfo();
    QString playlistDurationString() const;
    void updateSelectedClipsTextField();
    int numberOfClipInTableView() const;
    QList<SoundClipPtr> selectedClips() const;
    PlaylistTableCellView* cellAtRow(int row) const;

    static QString playlistInfoLine(const QString& duration, qsizetype count);
    static QString selectionInfoLine(const QString& duration, qsizetype count);

    // The table's data source.
    int numberOfRowsInTableView(RowTableView* table) override;
    int heightOfRow(RowTableView* table, int row) override;
    QWidget* viewForRow(RowTableView* table, int row) override;

    void tableViewSelectionDidChange();
    // The next clip by the document's rule whose file is present and readable, or none.
    SoundClipPtr validSoundClipAfterSoundClip(const SoundClipPtr& clip);
    // The table's double action: plays the clip under the pointer.
    void doubleClick(int row);

    // Keeping a clip in view.
    void scrollClipToCenter(int row, bool animate);
    void scrollToPlayingItem();
    void playlistBoundsChanged();
    void activePlaylistBoundsChangedNotification();
    bool autoFollowPlayback() const { return mAutoFollowPlayback; }
    void setAutoFollowPlayback(bool follow) { mAutoFollowPlayback = follow; }

    // Shows the last clicked clip's file (or its folder when the file is gone) in the file manager.
    void revealInFinder();
    int lastClickedRow() const { return mLastClickedRow; }
    void setLastClickedRow(int row) { mLastClickedRow = row; }

    // Playback as far as the table needs it: the clip on air and whether anything plays.
    int indexOfCurrentlyPlayingClip() const;
    bool isPlaying() const;
    bool hasPlaybackInstances() const;
    // The window's playback: starting clips, the transport, the scheduler's starts and closes.
    PlaylistPlayback* playback() const;

    // Pop-ups of the outputs.
    void audioDevicesChanged();
    bool selectConfiguredOutputWithUniqueID(const QString& uniqueID);
    QComboBox* configuredOutputPopUpButton() const { return mConfiguredOutputPopUpButton; }

    void updateStatesForPlaylistGeneralOptionPlaylistGeneralOption();
    void postMixDidChange();
    // New trigger levels (amplitude ratios): every clip's automatic points are found again.
    void autoInOutLevelDidChange(double inLevel, double outLevel);
    double inPointTriggerLevel() const { return mInPointTriggerLevel; }
    double outPointTriggerLevel() const { return mOutPointTriggerLevel; }

    // The document closes: the window's own close asks nothing more.
    void prepareForClose() { mIsClosing = true; }

    // Runs work later unless the window has gone by then.
    void performAfterDelay(int milliseconds, std::function<void()> work);

    // Clips whose files were denied to the application; the verification table lists them.
    const QList<SoundClipPtr>& soundClipsWithAccessDenied() const { return mSoundClipsWithAccessDenied; }
    void setSoundClipsWithAccessDenied(const QList<SoundClipPtr>& clips) {
        mSoundClipsWithAccessDenied = clips;
    }

    QLabel* clipCountTextField() const { return mClipCountTextField; }
    QLabel* selectedClipCountTextField() const { return mSelectedClipCountTextField; }
    QLabel* playlistTotalTimeTextField() const { return mPlaylistTotalTimeTextField; }

signals:
    // The double action asks playback to start this clip at its own start point.
    void startClipRequested(const std::shared_ptr<SoundClip>& clip, double forcedPosition);

protected:
    QWidget* makeWindow() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateOptionButtons();
    void scrollAnimationEnded();

    QPointer<PlaylistDocument> mDocument;
    RowTableView* mTableView = nullptr;
    PlaylistWindowPlayback* mPlayback = nullptr;
    QLabel* mClipCountTextField = nullptr;
    QLabel* mSelectedClipCountTextField = nullptr;
    QLabel* mPlaylistTotalTimeTextField = nullptr;
    QComboBox* mConfiguredOutputPopUpButton = nullptr;
    QComboBox* mConfiguredOutputBPopUpButton = nullptr;
    QLabel* mConfiguredOutputBLabel = nullptr;
    QAbstractButton* mChainButton = nullptr;
    QAbstractButton* mAutoChainButton = nullptr;
    QAbstractButton* mLoopButton = nullptr;
    QAbstractButton* mFadeOtherDocumentsButton = nullptr;
    QAbstractButton* mAbrollButton = nullptr;

    int mLastClickedRow = -1;
    int mMovedRow = -1;
    int mAddedIndex = -1;
    int mEditWaveformIndex = -1;
    int mAnalyzeProgressionViewStatus = 3;
    bool mAutoFollowPlayback = false;
    bool mPostMix = false;
    float mInPointTriggerLevel = 0.0f;
    float mOutPointTriggerLevel = 0.0f;
    bool mBoundsChangedNotificationsEnabled = true;
    bool mIsClosing = false;
    QString mPositionCacheFilePath;
    QList<SoundClipPtr> mSoundClipsWithAccessDenied;
    std::vector<platform::ObserverToken> mObservers;
};
