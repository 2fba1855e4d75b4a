// One row of the playlist table: the clip's title, start time and length, with the row's status
// background. Made by the playlist window for the rows in view. Main thread only.
#pragma once

#include <QWidget>

#include <memory>

class QLabel;
class SoundClip;
class PlaylistWindowController;

class PlaylistTableCellView : public QWidget {
    Q_OBJECT
public:
    explicit PlaylistTableCellView(QWidget* parent = nullptr);

    void setSoundClip(const std::shared_ptr<SoundClip>& clip, int index,
                      const std::shared_ptr<SoundClip>& nextClip, PlaylistWindowController* delegate);
    std::shared_ptr<SoundClip> soundClip() const { return mSoundClip; }
    std::shared_ptr<SoundClip> nextSoundClip() const { return mNextSoundClip; }
    void setNextSoundClip(const std::shared_ptr<SoundClip>& clip) { mNextSoundClip = clip; }
    int index() const { return mIndex; }
    void setIndex(int index) { mIndex = index; }
    bool isSelected() const { return mIsSelected; }

    void updateDurationAndInOutPoint();
    void updateBackgroundCellWithAnimation(bool animate);
    void updateWaveforms();

    // The texts shown, for the window's tests.
    QString titleText() const;
    QString startTimeText() const;
    QString durationText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::shared_ptr<SoundClip> mSoundClip;
    std::shared_ptr<SoundClip> mNextSoundClip;
    int mIndex = -1;
    PlaylistWindowController* mDelegate = nullptr;
    bool mIsSelected = false;
    QLabel* mTitleTextField = nullptr;
    QLabel* mStartTimeTextField = nullptr;
    QLabel* mDurationTextField = nullptr;
};
