// One row of the playlist table: the clip's artwork, title in its file's label colour, artist, album,
// start time, length, in and out points, fades, gain and status badge over a background that follows
// the clip's playback and validation status, and, when opened, the clip's two waveforms with zoom and
// pre-listen. The operator edits the clip's points, fades and gain here. Made by the playlist window for
// the rows in view; main thread only.
#pragma once

#include "PlaylistRowAppearance.h"
#include "PlaylistTableCellDelegate.h"

#include "ClipFadeControls.h"
#include "ClipPointEditor.h"
#include "audio/PrelistenController.h"
#include "clips/SoundClip.h"

#include <QColor>
#include <QWidget>

#include <memory>

class ClipWaveformPanel;
class ElidedLabel;
class QCheckBox;
class QLabel;
class QLineEdit;
class QSlider;
class QToolButton;
class WaveformView;

class PlaylistTableCellView : public QWidget, public PrelistenControllerDelegate {
    Q_OBJECT
public:
    static constexpr int kVolumeSliderScale = 1000;
    // What a closed row needs in the application's font: the narrowest width at which nothing overlaps,
    // and the height of its two lines and the artwork.
    static QSize closedRowSize();

    explicit PlaylistTableCellView(QWidget* parent = nullptr);
    ~PlaylistTableCellView() override;

    void setSoundClip(const std::shared_ptr<SoundClip>& clip, int index,
                      const std::shared_ptr<SoundClip>& nextClip, PlaylistTableCellDelegate* delegate);
    std::shared_ptr<SoundClip> soundClip() const { return mSoundClip; }
    std::shared_ptr<SoundClip> nextSoundClip() const { return mNextSoundClip; }
    void setNextSoundClip(const std::shared_ptr<SoundClip>& clip);
    int index() const { return mIndex; }
    void setIndex(int index) { mIndex = index; }
    bool isSelected() const { return mIsSelected; }

    void updateDurationAndInOutPoint();
    void updateBackgroundCellWithAnimation(bool animate);
    void updateWaveforms();
    void updateTitleAndFinderColor();
    void updateSpeakerImage();
    // The clip's artwork, at half alpha on a played row.
    void updateThumbnail();
    void updateDisclosureButton();
    void zoomToEndOfDetailsWaveform();
    void goToZoomPositionAtSeconds(double seconds);

    // Control actions.
    void volumeSliderChanged();
    void setFadeInDuration();
    void setFadeOutDuration();
    void useDefaultFadeOut();
    void useFadeIn();
    void setInPoint();
    void setOutPoint();

    void updateWaveformWithPlaybackPosition(double seconds) override;

    WaveformView* masterWaveformView() const;
    WaveformView* detailsWaveformView() const;
    ClipWaveformPanel* waveformPanel() const { return mPanel; }
    // What the row shows, for the window's tests.
    QString titleText() const;
    QColor titleColor() const;
    QString startTimeText() const;
    QString durationText() const;
    QString badgeImageName() const { return PlaylistRowAppearance::badgeImageName(mStatus.badge); }
    PlaylistRowAppearance::Contour contour() const { return mContour; }
    bool isPlayed() const { return mIsPlayed; }
    QString speakerImageName() const { return mSpeakerImageName; }
    QLineEdit* inPointTextField() const { return mInPointTextField; }
    QLineEdit* outPointTextField() const { return mOutPointTextField; }
    QLineEdit* fadeInField() const { return mFadeInField; }
    QLineEdit* fadeOutField() const { return mFadeOutField; }
    QCheckBox* fadeInCheckBox() const { return mFadeInCheckBox; }
    QCheckBox* fadeOutCheckBox() const { return mFadeOutCheckBox; }
    QSlider* volumeSlider() const { return mVolumeSlider; }
    QLabel* dBVolumeTextField() const { return mDBVolumeTextField; }
    QLabel* dbLabel() const { return mDbLabel; }
    QLabel* inPointImageView() const { return mInPointImageView; }
    QLabel* outPointImageView() const { return mOutPointImageView; }
    QToolButton* disclosureButton() const { return mDisclosureButton; }

    // The row's colours by name for an appearance ("light" or "dark").
    static QColor namedColor(const QString& name, const QString& appearanceName);
    static QColor finderLabelColor(qint64 labelIndex, const QColor& controlText);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    static constexpr int kVerticalMargin = 4;
    static constexpr int kFieldPadding = 6;
    static constexpr double kTitleScale = 1.2;
    static constexpr float kPlayedAlpha = 0.5f; // played rows are dimmed to half
    void fitFieldsToFont();
    // Where the row shows the clip's points (its clip set).
    ClipPointEditor::PointDisplay shownPoints() const;
    void updateDecibelDisplay();
    void setSeconds(double seconds, QLabel* field);
    QString appearanceName() const;

    std::shared_ptr<SoundClip> mSoundClip;
    std::shared_ptr<SoundClip> mNextSoundClip;
    int mIndex = -1;
    PlaylistTableCellDelegate* mDelegate = nullptr;
    bool mIsSelected = false;
    bool mIsPlayed = false;
    PlaylistRowAppearance::Status mStatus;
    PlaylistRowAppearance::Contour mContour = PlaylistRowAppearance::Contour::Gray;
    QString mSpeakerImageName;
    QColor mTitleColor;

    QLabel* mThumbnailImageView = nullptr;
    QLabel* mBadgeImageView = nullptr;
    ElidedLabel* mTitleTextField = nullptr;
    ElidedLabel* mArtistTextField = nullptr;
    ElidedLabel* mAlbumTextField = nullptr;
    QLabel* mStartTimeTextField = nullptr;
    QLabel* mDurationTextField = nullptr;
    QLabel* mInPointImageView = nullptr;
    QLabel* mOutPointImageView = nullptr;
    QLineEdit* mInPointTextField = nullptr;
    QLineEdit* mOutPointTextField = nullptr;
    QCheckBox* mFadeInCheckBox = nullptr;
    QLineEdit* mFadeInField = nullptr;
    QCheckBox* mFadeOutCheckBox = nullptr;
    QLineEdit* mFadeOutField = nullptr;
    QLabel* mSpeakerImageView = nullptr;
    QSlider* mVolumeSlider = nullptr;
    QLabel* mDBVolumeTextField = nullptr;
    QLabel* mDbLabel = nullptr;
    QLabel* mLoopIconView = nullptr;
    QToolButton* mDisclosureButton = nullptr;
    QToolButton* mClearInPointButton = nullptr;
    QToolButton* mClearOutPointButton = nullptr;
    ClipFadeControls mFades;
    ClipWaveformPanel* mPanel = nullptr;
};
