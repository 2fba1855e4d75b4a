/*
 * Shows one playlist clip as a row of widgets over a painted background, and turns what is typed,
 * dragged or clicked there into edits of that clip. setSoundClip() binds the row to a clip, an
 * index and a delegate; the update methods then read the clip again and can be repeated after a
 * change. An edit goes to the clip first, and the delegate is told so that the document and the
 * playback follow. updateBackgroundCellWithAnimation() stores the selected, played and contour
 * state that paintEvent() and updateThumbnail() use, so it has to run after a change of selection
 * or playback. Clip and delegate may both be null, and the methods test for that.
 */
#include "PlaylistTableCellView.h"

#include "ClipFadeControls.h"
#include "ClipPointEditor.h"
#include "ClipWaveformPanel.h"
#include "PlaylistDocument.h"
#include "RowTableView.h"

#include "core/UserDefaults.h"
#include "ui/ElidedLabel.h"
#include "ui/FinderLabelUtilities.h"
#include "ui/GradientAdditions.h"
#include "ui/TextFieldEditing.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QSlider>
#include <QThread>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <cstdio>

namespace {

using Appearance = PlaylistRowAppearance;

// The result is a key into the table of namedColor() and has to match it letter for letter, or the
// contour gets an invalid colour. Gray leaves the switch and takes the final return.
QString contourName(Appearance::Contour contour) {
    switch (contour) {
    case Appearance::Contour::Green:
        return QStringLiteral("PlaylistTableCellView_normalGreenContour");
    case Appearance::Contour::Red:
        return QStringLiteral("PlaylistTableCellView_normalRedContour");
    case Appearance::Contour::Orange:
        return QStringLiteral("PlaylistTableCellView_normalOrangeContour");
    case Appearance::Contour::Selected:
        return QStringLiteral("PlaylistTableCellView_normalSelectedContour");
    case Appearance::Contour::Gray:
        break;
    }
    return QStringLiteral("PlaylistTableCellView_normalGrayContour");
}

// Gives only the stem of a colour name. paintEvent() adds "Begin" and "End", so Play leads to
// PlaylistTableCellView_playGradientBegin and PlaylistTableCellView_playGradientEnd, and both have
// to be in the colour table.
QString gradientName(Appearance::Gradient gradient) {
    switch (gradient) {
    case Appearance::Gradient::Play:
        return QStringLiteral("PlaylistTableCellView_playGradient");
    case Appearance::Gradient::Pause:
        return QStringLiteral("PlaylistTableCellView_pauseGradient");
    case Appearance::Gradient::Invalid:
        return QStringLiteral("PlaylistTableCellView_invalidGradient");
    case Appearance::Gradient::Selected:
        return QStringLiteral("PlaylistTableCellView_selectedGradient");
    case Appearance::Gradient::Stop:
        break;
    }
    return QStringLiteral("PlaylistTableCellView_stopGradient");
}

// Stand-ins for the badge pictures, drawn as text.
QString badgeGlyph(Appearance::Badge badge) {
    switch (badge) {
    case Appearance::Badge::Playing:
        return QStringLiteral("\u25B6");
    case Appearance::Badge::Paused:
        return QStringLiteral("\u2016");
    case Appearance::Badge::FadeIn:
        return QStringLiteral("\u25E2");
    case Appearance::Badge::FadeOut:
        return QStringLiteral("\u25E3");
    case Appearance::Badge::Offline:
        return QStringLiteral("\u26A0");
    case Appearance::Badge::None:
        break;
    }
    return QString();
}

// Makes a label that mouse events pass through, so a press on the title or the artwork reaches the
// row beneath. The type is a parameter because some texts need ElidedLabel and others a plain
// QLabel.
template <typename Label>
Label* makeLabel(QWidget* parent, const char* name) {
    auto* label = new Label(parent);
    label->setObjectName(QLatin1String(name));
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Inside the table a label would draw in the list's text colour; the row sets the window text's
    // colour (the label colour of the title, half alpha on a played row).
    label->setForegroundRole(QPalette::WindowText);
    return label;
}

QLineEdit* makeField(QWidget* parent, const char* name) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(QLatin1String(name));
    field->setFrame(false);
    return field;
}

} // namespace

// Searches the table by exact name and takes the dark column only for "dark"; any other appearance
// name gets the light one. An unknown name gives an invalid QColor, which a caller can detect with
// isValid().
QColor PlaylistTableCellView::namedColor(const QString& name, const QString& appearanceName) {
    const bool dark = appearanceName == QLatin1String("dark");
    struct Entry {
        const char* name;
        QRgb light, dark;
    };
    static const Entry table[] = {
        {"PlaylistTableCellView_normalGrayContour", 0xffb4b4b4, 0xff5a5a5a},
        {"PlaylistTableCellView_normalGreenContour", 0xff3caa3c, 0xff4cc84c},
        {"PlaylistTableCellView_normalRedContour", 0xffd23c3c, 0xffe65050},
        {"PlaylistTableCellView_normalSelectedContour", 0xff2a6fd6, 0xff4a8ff0},
        {"PlaylistTableCellView_normalOrangeContour", 0xffe68c1e, 0xfff0a032},
        {"PlaylistTableCellView_playGradientBegin", 0xffe6f8e6, 0xff1e3c1e},
        {"PlaylistTableCellView_playGradientEnd", 0xffc8ecc8, 0xff143214},
        {"PlaylistTableCellView_pauseGradientBegin", 0xfffff0dc, 0xff3c2d14},
        {"PlaylistTableCellView_pauseGradientEnd", 0xfff8dcb4, 0xff32230a},
        {"PlaylistTableCellView_stopGradientBegin", 0xfffcfcfc, 0xff323232},
        {"PlaylistTableCellView_stopGradientEnd", 0xffececec, 0xff282828},
        {"PlaylistTableCellView_invalidGradientBegin", 0xfffae6e6, 0xff3c1e1e},
        {"PlaylistTableCellView_invalidGradientEnd", 0xfff0c8c8, 0xff321414},
        {"PlaylistTableCellView_selectedGradientBegin", 0xffdce8fa, 0xff1e2d46},
        {"PlaylistTableCellView_selectedGradientEnd", 0xffbed4f5, 0xff14233c},
        {"PlaylistTableCellView_finderTagGray", 0xff8e8e93, 0xff98989d},
        {"PlaylistTableCellView_finderTagGreen", 0xff28a745, 0xff32d74b},
        {"PlaylistTableCellView_finderTagPurple", 0xff9b59b6, 0xffbf5af2},
        {"PlaylistTableCellView_finderTagBlue", 0xff1e6fd9, 0xff0a84ff},
        {"PlaylistTableCellView_finderTagYellow", 0xffc9a600, 0xffffd60a},
        {"PlaylistTableCellView_finderTagRed", 0xffd9302c, 0xffff453a},
        {"PlaylistTableCellView_finderTagOrange", 0xffe67e22, 0xffff9f0a},
    };
    for (const Entry& entry : table)
        if (name == QLatin1String(entry.name))
            return QColor::fromRgba(dark ? entry.dark : entry.light);
    return QColor();
}

QColor PlaylistTableCellView::finderLabelColor(qint64 labelIndex, const QColor& controlText) {
    // The position in this array is the label index: 1 is gray and 7 is orange. Slot 0 holds a
    // null pointer and must never be looked up, which the range test below ensures together with
    // refusing 8 and above.
    static const char* const names[] = {nullptr,
                                        "PlaylistTableCellView_finderTagGray",
                                        "PlaylistTableCellView_finderTagGreen",
                                        "PlaylistTableCellView_finderTagPurple",
                                        "PlaylistTableCellView_finderTagBlue",
                                        "PlaylistTableCellView_finderTagYellow",
                                        "PlaylistTableCellView_finderTagRed",
                                        "PlaylistTableCellView_finderTagOrange"};
    if (labelIndex <= 0 || labelIndex >= qint64(std::size(names)))
        return controlText;
    const QColor colour = namedColor(QLatin1String(names[labelIndex]), QStringLiteral("light"));
    return colour.isValid() ? colour : controlText;
}

// Builds the widgets, the layouts and the connections; the row has no content until
// setSoundClip(). The handlers read mIndex, mDelegate and mSoundClip when they run, so the row can
// be bound to another clip without connecting anything again.
PlaylistTableCellView::PlaylistTableCellView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("PlaylistItemCell"));
    // Two lines laid out from the font: the title line with the times and points, and the artist line
    // with the fades and the gain. Texts that do not fit end in an ellipsis; nothing overlaps.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(8, kVerticalMargin, 8, kVerticalMargin);
    outer->setSpacing(2);
    auto* top = new QHBoxLayout;
    top->setSpacing(6);
    mThumbnailImageView = makeLabel<QLabel>(this, "thumbnailImageView");
    mThumbnailImageView->setFixedSize(44, 44);
    // The artwork is stretched to the fixed square, whatever its own size.
    mThumbnailImageView->setScaledContents(true);
    mBadgeImageView = makeLabel<QLabel>(this, "badgeImageView");
    top->addWidget(mThumbnailImageView, 0, Qt::AlignTop);
    top->addWidget(mBadgeImageView, 0, Qt::AlignTop);

    mTitleTextField = makeLabel<ElidedLabel>(this, "titleTextField");
    mArtistTextField = makeLabel<ElidedLabel>(this, "artistTextField");
    mAlbumTextField = makeLabel<ElidedLabel>(this, "albumTextField");
    mStartTimeTextField = makeLabel<QLabel>(this, "startTimeTextField");
    mDurationTextField = makeLabel<QLabel>(this, "durationTextField");
    mInPointImageView = makeLabel<QLabel>(this, "inPointImageView");
    mOutPointImageView = makeLabel<QLabel>(this, "outPointImageView");
    mInPointTextField = makeField(this, "inPointTextField");
    mOutPointTextField = makeField(this, "outPointTextField");
    mLoopIconView = makeLabel<QLabel>(this, "loopIconView");
    mDisclosureButton = new QToolButton(this);
    mDisclosureButton->setObjectName(QStringLiteral("disclosureButton"));
    mDisclosureButton->setCheckable(true);
    mDisclosureButton->setArrowType(Qt::RightArrow);
    mDisclosureButton->setAutoRaise(true);
    auto* first = new QHBoxLayout;
    first->setSpacing(6);
    // The title is the one widget here with a stretch factor, so it takes the spare width, while
    // the times and points keep to their own size.
    first->addWidget(mTitleTextField, 1);
    first->addSpacing(12); // the times keep their distance from the title
    for (QWidget* w : std::initializer_list<QWidget*>{
             mStartTimeTextField, mDurationTextField, mInPointImageView, mInPointTextField,
             mOutPointImageView, mOutPointTextField, mLoopIconView, mDisclosureButton})
        first->addWidget(w);

    mFadeInCheckBox = new QCheckBox(tr("In"), this);
    mFadeInCheckBox->setObjectName(QStringLiteral("fadeInCheckBox"));
    mFadeInField = makeField(this, "fadeInField");
    mFadeOutCheckBox = new QCheckBox(tr("Out"), this);
    mFadeOutCheckBox->setObjectName(QStringLiteral("fadeOutCheckBox"));
    mFadeOutField = makeField(this, "fadeOutField");
    // mFades receives the pointers of these four controls, so they have to be created before this
    // line.
    mFades = {mFadeInField, mFadeOutField, mFadeInCheckBox, mFadeOutCheckBox};
    mSpeakerImageView = makeLabel<QLabel>(this, "speakerImageView");
    mVolumeSlider = new QSlider(Qt::Horizontal, this);
    mVolumeSlider->setObjectName(QStringLiteral("volumeSlider"));
    // The slider counts whole steps, and the clip's volume is the step divided by
    // kVolumeSliderScale, so the two ends stand for 0.0 and 1.0.
    mVolumeSlider->setRange(0, kVolumeSliderScale);
    mVolumeSlider->setFixedWidth(90);
    mDBVolumeTextField = makeLabel<QLabel>(this, "dBVolumeTextField");
    mDbLabel = makeLabel<QLabel>(this, "dbLabel");
    mDbLabel->setText(QStringLiteral("dB"));
    auto* second = new QHBoxLayout;
    second->setSpacing(6);
    second->addWidget(mArtistTextField, 1);
    second->addWidget(mAlbumTextField, 1);
    for (QWidget* w :
         std::initializer_list<QWidget*>{mFadeInCheckBox, mFadeInField, mFadeOutCheckBox, mFadeOutField,
                                         mSpeakerImageView, mVolumeSlider, mDBVolumeTextField, mDbLabel})
        second->addWidget(w);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    lines->addLayout(first);
    lines->addLayout(second);
    top->addLayout(lines, 1);
    outer->addLayout(top);
    // Needs the four edit fields, the title and the badge label, so it can't move above their
    // creation.
    fitFieldsToFont();

    auto* waveforms = new QHBoxLayout;
    mClearInPointButton = new QToolButton(this);
    mClearInPointButton->setObjectName(QStringLiteral("clearInPointButton"));
    mClearInPointButton->setText(QStringLiteral("\u21E4"));
    mClearOutPointButton = new QToolButton(this);
    mClearOutPointButton->setObjectName(QStringLiteral("clearOutPointButton"));
    mClearOutPointButton->setText(QStringLiteral("\u21E5"));
    mPanel = new ClipWaveformPanel(ClipWaveformPanel::Kind::Row, this, this);
    mPanel->setFixedHeight(160);
    waveforms->addWidget(mClearInPointButton, 0, Qt::AlignTop);
    waveforms->addWidget(mPanel, 1);
    waveforms->addWidget(mClearOutPointButton, 0, Qt::AlignTop);
    outer->addLayout(waveforms);
    // The stretch takes the height that is left over, which keeps the two lines at the top of the
    // row.
    outer->addStretch(1);
    // Closed rows show no waveform part: it would squeeze the two lines.
    for (QWidget* w : std::initializer_list<QWidget*>{mClearInPointButton, mPanel, mClearOutPointButton})
        w->setVisible(false);
    mThumbnailImageView->setAcceptDrops(false);

    // valueChanged also fires when code moves the slider, so setSoundClip() has to block the
    // slider's signals while it shows a clip's volume.
    connect(mVolumeSlider, &QSlider::valueChanged, this, [this] { volumeSliderChanged(); });
    // The clip is passed as a function, so the fade fields get the clip shown at that moment and
    // not the null one of construction.
    mFades.whenEditingFinished(
        this, [this] { setFadeInDuration(); }, [this] { setFadeOutDuration(); },
        [this] { return mSoundClip; });
    // clicked is not emitted by setChecked(), so code can set the two fade boxes to a clip's state
    // without it counting as an edit.
    connect(mFadeOutCheckBox, &QCheckBox::clicked, this, [this] { useDefaultFadeOut(); });
    connect(mFadeInCheckBox, &QCheckBox::clicked, this, [this] { useFadeIn(); });
    // The last function gives the text of the clip's own point. Without a clip it returns the
    // field's present text, because shownPoints() dereferences mSoundClip.
    TextFieldEditing::whenEditingFinished(
        mInPointTextField, this, [this] { setInPoint(); },
        [this] {
            return mSoundClip ? SoundClip::stringWithSeconds(shownPoints().in) : mInPointTextField->text();
        });
    TextFieldEditing::whenEditingFinished(
        mOutPointTextField, this, [this] { setOutPoint(); },
        [this] {
            return mSoundClip ? SoundClip::stringWithSeconds(shownPoints().out) : mOutPointTextField->text();
        });
    connect(mClearInPointButton, &QToolButton::clicked, this, [this] {
        if (mDelegate)
            mDelegate->resetInPoint(mIndex);
    });
    connect(mClearOutPointButton, &QToolButton::clicked, this, [this] {
        if (mDelegate)
            mDelegate->resetOutPoint(mIndex);
    });
    // The click has already flipped the checkable button by itself; updateDisclosureButton()
    // brings it in line with the clip again.
    connect(mDisclosureButton, &QToolButton::clicked, this, [this] {
        if (mDelegate)
            mDelegate->waveformButtonPushed(mIndex);
    });
    connect(mPanel, &ClipWaveformPanel::pointerEnteredWaveform, this, [this] {
        if (mDelegate)
            mDelegate->mouseEnterWaveformAtRow(mIndex);
    });
    connect(mPanel, &ClipWaveformPanel::pointerExitedWaveform, this, [this] {
        if (mDelegate)
            mDelegate->mouseExitWaveformAtRow(mIndex);
    });
}

PlaylistTableCellView::~PlaylistTableCellView() {
    // The shared controller must not keep a destroyed row as its delegate. The comparison leaves
    // the registration alone when another delegate has taken over since, and the controller itself
    // may be null.
    if (PrelistenController* prelisten = PrelistenController::sharedController())
        if (prelisten->delegate() == this)
            prelisten->setDelegate(nullptr);
}

WaveformView* PlaylistTableCellView::masterWaveformView() const {
    return mPanel->masterWaveformView();
}

WaveformView* PlaylistTableCellView::detailsWaveformView() const {
    return mPanel->detailsWaveformView();
}

// Hands the following clip to the panel as well, so that both work with the same one. The row's
// point fields are not refreshed here; they take the new neighbour into account at the next
// updateDurationAndInOutPoint().
void PlaylistTableCellView::setNextSoundClip(const std::shared_ptr<SoundClip>& clip) {
    mNextSoundClip = clip;
    mPanel->setNextSoundClip(clip);
}

void PlaylistTableCellView::setSoundClip(const std::shared_ptr<SoundClip>& clip, int index,
                                         const std::shared_ptr<SoundClip>& nextClip,
                                         PlaylistTableCellDelegate* delegate) {
    // What was typed is the shown clip's, whatever clip comes next.
    if (clip != mSoundClip)
        for (QLineEdit* field : {mInPointTextField, mOutPointTextField, mFadeInField, mFadeOutField})
            TextFieldEditing::takeTypedText(field);
    // The members may change only after the typed text was taken: the edit handlers write to
    // mSoundClip and report mIndex to mDelegate, and with the new values an edit would land on the
    // wrong clip.
    mIndex = index;
    mDelegate = delegate;
    mSoundClip = clip;
    mNextSoundClip = nextClip;
    mPanel->setSoundClip(clip, nextClip);
    // Without a clip the refreshes are skipped. paintEvent() then draws no background, and the
    // edit handlers return at their own null tests.
    if (!clip)
        return;
    // Blocked until the method returns. Otherwise setValue() below would run
    // volumeSliderChanged(), which writes the rounded step back into the clip and marks the
    // document as changed just for showing it.
    const QSignalBlocker blocker(mVolumeSlider);
    mFades.bind(*clip, clip->fadeOutDuration());
    mArtistTextField->setText(clip->artist());
    mAlbumTextField->setText(clip->album());
    updateWaveforms();
    updateSpeakerImage();
    updateDurationAndInOutPoint();
    updateDisclosureButton();
    mLoopIconView->setText(clip->isLooping() ? QStringLiteral("\u21BB") : QString());
    updateBackgroundCellWithAnimation(false);
    // Has to follow the background update, which sets mIsPlayed and so decides whether the artwork
    // is dimmed. That update redraws the artwork only when mIsPlayed flips, so a new clip needs
    // this call in any case.
    updateThumbnail();
    mPanel->applyStoredZoom();
    // Rounds to the nearest step instead of cutting. At a scale of 100, for example, 0.29 * 100 is
    // 28.999999999999996 in a double and would be shown one step too low.
    mVolumeSlider->setValue(int(std::lround(clip->volume() * kVolumeSliderScale)));
    updateDecibelDisplay();
}

void PlaylistTableCellView::updateDecibelDisplay() {
    if (!mSoundClip)
        return;
    const double volume = mSoundClip->volume();
    mDBVolumeTextField->setText(PlaylistRowAppearance::decibelText(volume));
    // The unit disappears at the same limit of 1.0 at which decibelText() turns empty, so "dB"
    // does not stand there without a number. The two limits have to stay equal.
    mDbLabel->setVisible(volume < 1.0);
}

// Writes the label's present text colour into the rich text itself. Whoever changes the label's
// palette afterwards has to call this again, or the digits keep the old colour.
void PlaylistTableCellView::setSeconds(double seconds, QLabel* field) {
    field->setTextFormat(Qt::RichText);
    field->setText(
        SoundClip::attributedStringWithSeconds(seconds, field->palette().color(QPalette::WindowText)));
}

QString PlaylistTableCellView::appearanceName() const {
    // Judges by the row's own window colour, with lightness running from 0 to 255: a background of
    // #323232 has lightness 50 and counts as dark.
    return palette().color(QPalette::Window).lightness() < 128 ? QStringLiteral("dark")
                                                               : QStringLiteral("light");
}

void PlaylistTableCellView::updateTitleAndFinderColor() {
    if (!mSoundClip)
        return;
    const QColor text = palette().color(QPalette::WindowText);
    // Without a colour label on the file the title takes the row's normal text colour, which is
    // passed along as the fallback.
    mTitleColor =
        finderLabelColor(FinderLabelUtilities::finderLabelIndexWithPath(mSoundClip->mediaFilePath()), text);
    // Refreshes run for every visible row after each change: only a new colour touches the palette.
    if (mTitleTextField->palette().color(QPalette::WindowText) != mTitleColor) {
        QPalette p = mTitleTextField->palette();
        p.setColor(QPalette::WindowText, mTitleColor);
        mTitleTextField->setPalette(p);
    }
    // The setting is read at each call, so a changed preference shows at the row's next refresh.
    mTitleTextField->setText(PlaylistRowAppearance::title(
        mSoundClip->title(), mSoundClip->mediaFilePath(),
        UserDefaults::sharedUserDefaults().boolForKey(QStringLiteral("useFileNameForTitle"))));
}

// The points as the fields and markers show them, which can depend on the next clip and on
// auto-chaining. Auto-chaining counts as off without a delegate or a document. The caller has to
// make sure that mSoundClip is set; the next clip may be null.
ClipPointEditor::PointDisplay PlaylistTableCellView::shownPoints() const {
    PlaylistDocument* document = mDelegate ? mDelegate->playlistDocument() : nullptr;
    const bool autoChain = document && document->autoChain();
    return ClipPointEditor::displayedPoints(*mSoundClip, mNextSoundClip.get(), autoChain, false);
}

void PlaylistTableCellView::updateDurationAndInOutPoint() {
    if (!mSoundClip)
        return;
    setSeconds(mSoundClip->durationInSeconds(), mDurationTextField);
    setSeconds(mSoundClip->relativeStartTimeInSeconds(), mStartTimeTextField);
    const auto points = shownPoints();
    // Both fields stay blocked until the method returns, so nothing connected to them takes the
    // values written here for an edit.
    const QSignalBlocker in(mInPointTextField), out(mOutPointTextField);
    TextFieldEditing::showValue(mInPointTextField, SoundClip::stringWithSeconds(points.in));
    mInPointTextField->setVisible(points.inShown);
    mInPointImageView->setVisible(points.inShown);
    mInPointImageView->setText(QStringLiteral("["));
    // The bracket looks the same for both kinds of point; the imageName property records whether
    // the point is automatic or custom.
    mInPointImageView->setProperty("imageName", points.inAutomatic ? "InPoint_Grey" : "InPoint_Custom");
    TextFieldEditing::showValue(mOutPointTextField, SoundClip::stringWithSeconds(points.out));
    mOutPointTextField->setVisible(points.outShown);
    mOutPointImageView->setVisible(points.outShown);
    mOutPointImageView->setText(QStringLiteral("]"));
    mOutPointImageView->setProperty("imageName", points.outAutomatic ? "OutPoint_Grey" : "OutPoint_Custom");
    // The markers get the very points the fields show, so text and waveform agree.
    mPanel->setMarkers(points.in, points.out, points.nextIn);
}

void PlaylistTableCellView::updateWaveforms() {
    mPanel->updateWaveforms();
}

// Works out the row's whole state in a fixed order: selection first, because a selected row is
// never counted as played, then the played flag, then the dimming, and last the badge and contour.
// The repaint at the end uses what was stored here.
void PlaylistTableCellView::updateBackgroundCellWithAnimation(bool) {
    // Widgets may be touched only on the application's main thread; a call from another thread
    // leaves the row as it was.
    if (QThread::currentThread() != qApp->thread()) {
        std::fprintf(stderr, "WRONG\n");
        return;
    }
    if (!mSoundClip)
        return;
    RowTableView* table = mDelegate ? mDelegate->playlistTableView() : nullptr;
    mIsSelected = table && table->isRowSelected(mIndex);
    // Has to come before the dimming below: it puts the title's undimmed colour back, and the loop
    // then applies the alpha. The other way round, a played row would keep a bright title.
    updateTitleAndFinderColor();
    PlaylistDocument* document = mDelegate ? mDelegate->playlistDocument() : nullptr;
    // Remembered so that the times and the artwork are made anew only when the played state flips.
    const bool wasPlayed = mIsPlayed;
    mIsPlayed = mDelegate && PlaylistRowAppearance::isPlayed(mIndex, mDelegate->indexOfCurrentlyPlayingClip(),
                                                             document && document->chain(),
                                                             mDelegate->playlistIsPlaying(), mIsSelected);
    for (QWidget* w :
         std::initializer_list<QWidget*>{mThumbnailImageView, mTitleTextField, mStartTimeTextField,
                                         mDurationTextField, mAlbumTextField, mArtistTextField}) {
        // Played rows are dimmed to half.
        QPalette p = w->palette();
        QColor c = p.color(QPalette::WindowText);
        const float alpha = mIsPlayed ? kPlayedAlpha : 1.0f;
        if (qFuzzyCompare(c.alphaF(), alpha))
            continue;
        // Only the alpha is replaced, so a title in a file label's colour keeps its hue while
        // dimmed.
        c.setAlphaF(alpha);
        p.setColor(QPalette::WindowText, c);
        w->setPalette(p);
    }
    // The times are rich text in their colour, and the artwork a picture: neither follows the palette.
    if (wasPlayed != mIsPlayed) {
        setSeconds(mSoundClip->durationInSeconds(), mDurationTextField);
        setSeconds(mSoundClip->relativeStartTimeInSeconds(), mStartTimeTextField);
        updateThumbnail();
    }
    // A row without a delegate is treated as if its output were running, so it doesn't show a held
    // clip.
    mStatus = PlaylistRowAppearance::status(mSoundClip->playbackStatus(), mSoundClip->fadeStatus(),
                                            mSoundClip->validationStatus(), mSoundClip->accessDenied(),
                                            !mDelegate || mDelegate->outputIsRunning());
    mBadgeImageView->setText(badgeGlyph(mStatus.badge));
    // Selection replaces the contour only. A selected clip on air has the selection's contour but
    // still carries the playing badge.
    mContour = mIsSelected ? PlaylistRowAppearance::Contour::Selected : mStatus.contour;
    update();
}

void PlaylistTableCellView::updateThumbnail() {
    if (!mSoundClip)
        return;
    const QImage thumbnail = mSoundClip->thumbnail();
    QPixmap picture = QPixmap::fromImage(thumbnail.isNull() ? SoundClip::defaultThumbnail() : thumbnail);
    // Paints the picture at reduced opacity onto a transparent pixmap of the same size, so the
    // row's background shines through a played clip's artwork.
    if (mIsPlayed) {
        QPixmap dimmed(picture.size());
        // Must match the source before painting starts. With a ratio of 2 on the source only, an
        // 88 pixel picture would be drawn 44 wide and fill a quarter of the pixmap.
        dimmed.setDevicePixelRatio(picture.devicePixelRatio());
        dimmed.fill(Qt::transparent);
        QPainter painter(&dimmed);
        painter.setOpacity(kPlayedAlpha);
        painter.drawPixmap(0, 0, picture);
        // Painting has to be finished before the pixmap is copied by the assignment that follows.
        painter.end();
        picture = dimmed;
    }
    mThumbnailImageView->setPixmap(picture);
}

void PlaylistTableCellView::updateSpeakerImage() {
    if (!mSoundClip)
        return;
    const auto name = PlaylistRowAppearance::speakerImageName(mSoundClip->volume());
    // A volume outside 0 to 1 has no name, so the icon and mSpeakerImageName both stay as they
    // were.
    if (!name)
        return;
    mSpeakerImageName = *name;
    static const QMap<QString, QString> glyphs{
        {QStringLiteral("clipvolume_speaker-Zero"), QStringLiteral("\U0001F507")},
        {QStringLiteral("clipvolume_speaker-min"), QStringLiteral("\U0001F508")},
        {QStringLiteral("clipvolume_speaker-middle"), QStringLiteral("\U0001F509")},
        {QStringLiteral("clipvolume_speaker-max"), QStringLiteral("\U0001F50A")}};
    // At full level the name is empty and has no entry in the map; value() then returns an empty
    // string, which clears the icon.
    mSpeakerImageView->setText(glyphs.value(*name));
}

// Sets the widths that depend on the font, so it has to run again whenever the row's font changes.
void PlaylistTableCellView::fitFieldsToFont() {
    // Room for the longest text each field takes, in the font it is shown in.
    const auto fit = [](QLineEdit* field, const QString& longest) {
        const QMargins margins = field->textMargins();
        field->setFixedWidth(field->fontMetrics().horizontalAdvance(longest) + margins.left() +
                             margins.right() + kFieldPadding);
    };
    // 35999.9 seconds is 9 hours, 59 minutes and 59.9 seconds, the longest time the width is
    // measured for.
    fit(mInPointTextField, SoundClip::stringWithSeconds(35999.9));
    fit(mOutPointTextField, SoundClip::stringWithSeconds(35999.9));
    fit(mFadeInField, QStringLiteral("000.0"));
    fit(mFadeOutField, QStringLiteral("000.0"));
    // Starts from the row's font and not from the title's, so repeated calls don't enlarge the
    // title step by step.
    QFont title = font();
    title.setBold(true);
    title.setPointSizeF(font().pointSizeF() * kTitleScale);
    mTitleTextField->setFont(title);
    // A fixed width keeps the title in its place when the badge comes and goes.
    mBadgeImageView->setFixedWidth(fontMetrics().horizontalAdvance(QStringLiteral("\u26A0")) + 4);
}

// Measures an unbound row that is never shown, and returns its smallest width with its preferred
// height. The constructor hides the waveform part, and hidden widgets take no room in a layout, so
// the size is that of a closed row. Each call builds a complete row, which is costly to repeat.
QSize PlaylistTableCellView::closedRowSize() {
    // A row with the longest times and every control shown.
    PlaylistTableCellView probe;
    probe.setSeconds(35999.9, probe.mStartTimeTextField);
    probe.setSeconds(35999.9, probe.mDurationTextField);
    for (QLabel* label : {probe.mInPointImageView, probe.mOutPointImageView})
        label->setText(QStringLiteral("["));
    probe.mLoopIconView->setText(QStringLiteral("\u21BB"));
    probe.mSpeakerImageView->setText(QStringLiteral("\U0001F50A"));
    probe.mDBVolumeTextField->setText(QStringLiteral("-99.9"));
    return {probe.minimumSizeHint().width(), probe.sizeHint().height()};
}

void PlaylistTableCellView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The null test covers a font change that arrives before the title label exists.
    if (event->type() == QEvent::FontChange && mTitleTextField)
        fitFieldsToFont();
}

// Opens or closes the waveform part by the clip's own flag and not by the button's check mark; a
// row without a clip counts as closed.
void PlaylistTableCellView::updateDisclosureButton() {
    const bool shown = mSoundClip && mSoundClip->waveformDisplayed();
    for (QWidget* w : std::initializer_list<QWidget*>{mClearInPointButton, mPanel, mClearOutPointButton})
        w->setVisible(shown);
    mDisclosureButton->setChecked(shown);
    mDisclosureButton->setArrowType(shown ? Qt::DownArrow : Qt::RightArrow);
}

void PlaylistTableCellView::zoomToEndOfDetailsWaveform() {
    mPanel->zoomToEndOfDetailsWaveform();
}

void PlaylistTableCellView::goToZoomPositionAtSeconds(double seconds) {
    mPanel->goToZoomPositionAtSeconds(seconds);
}

// The clip gets its volume first, because the dB text, the speaker icon and the playback update
// that follow all concern the clip's new level and not the slider.
void PlaylistTableCellView::volumeSliderChanged() {
    if (!mSoundClip)
        return;
    // The cast keeps the fraction: at a scale of 100, step 75 becomes 0.75, where dividing two
    // integers would give 0.
    mSoundClip->setVolume(double(mVolumeSlider->value()) / kVolumeSliderScale);
    updateDecibelDisplay();
    if (mDelegate)
        mDelegate->updateVolumeForPlayingPlaybackInstance();
    updateSpeakerImage();
    if (mDelegate)
        mDelegate->makeDocumentDirty();
}

void PlaylistTableCellView::setFadeInDuration() {
    if (!mSoundClip)
        return;
    // The document is told only when mFades returns true, so leaving the field doesn't by itself
    // mark it as changed.
    if (mFades.setFadeInDuration(*mSoundClip) && mDelegate)
        mDelegate->makeDocumentDirty();
}

void PlaylistTableCellView::setFadeOutDuration() {
    if (!mSoundClip)
        return;
    if (mFades.setFadeOutDuration(*mSoundClip) && mDelegate)
        mDelegate->makeDocumentDirty();
}

void PlaylistTableCellView::useDefaultFadeOut() {
    if (!mSoundClip)
        return;
    // No test for a change is needed, in contrast to the typed durations: this runs on a click,
    // which has already switched the box.
    mFades.useDefaultFadeOut(*mSoundClip);
    if (mDelegate)
        mDelegate->makeDocumentDirty();
}

void PlaylistTableCellView::useFadeIn() {
    if (!mSoundClip)
        return;
    mFades.useFadeIn(*mSoundClip);
    if (mDelegate)
        mDelegate->makeDocumentDirty();
}

void PlaylistTableCellView::setInPoint() {
    if (!mSoundClip)
        return;
    const bool changed = ClipPointEditor::setInPointFromText(*mSoundClip, mInPointTextField->text());
    // Runs whether or not the clip changed, so the length, the fields and the markers are shown
    // from the clip again and not from what was typed.
    updateDurationAndInOutPoint();
    // The delegate gets the row's index and not just a dirty mark, because a new length also moves
    // the start times of other rows.
    if (changed && mDelegate)
        mDelegate->clipPointsDidChange(mIndex);
}

void PlaylistTableCellView::setOutPoint() {
    if (!mSoundClip)
        return;
    const bool changed = ClipPointEditor::setOutPointFromText(*mSoundClip, mOutPointTextField->text());
    // Comes before the delegate is told, so the row already shows the new point when the delegate
    // reacts.
    updateDurationAndInOutPoint();
    if (changed && mDelegate)
        mDelegate->clipPointsDidChange(mIndex);
}

void PlaylistTableCellView::updateWaveformWithPlaybackPosition(double seconds) {
    mPanel->updateWaveformWithPlaybackPosition(seconds);
}

QString PlaylistTableCellView::titleText() const {
    return mTitleTextField->text();
}

// The title's colour without the dimming; on a played row the label's palette holds the same
// colour with a lower alpha.
QColor PlaylistTableCellView::titleColor() const {
    return mTitleColor;
}

// Formats the clip's value again, because the label holds rich text with markup. Without a clip it
// gives the text for 0 seconds.
QString PlaylistTableCellView::startTimeText() const {
    return SoundClip::stringWithSeconds(mSoundClip ? mSoundClip->relativeStartTimeInSeconds() : 0.0);
}

QString PlaylistTableCellView::durationText() const {
    return SoundClip::stringWithSeconds(mSoundClip ? mSoundClip->durationInSeconds() : 0.0);
}

// Draws only the background and the contour; the child widgets paint themselves on top. The
// selected, played and contour state is the one last stored, while the playback and validation
// status are read from the clip at each paint.
void PlaylistTableCellView::paintEvent(QPaintEvent*) {
    if (!mSoundClip)
        return;
    const QString appearance = appearanceName();
    const auto gradientKind =
        PlaylistRowAppearance::gradient(mSoundClip->playbackStatus(), mSoundClip->validationStatus(),
                                        mIsSelected, !mDelegate || mDelegate->outputIsRunning());
    // Without a delegate the row paints at the strength of a key window.
    const bool key = !mDelegate || mDelegate->isKeyWindow();
    const double alpha = PlaylistRowAppearance::gradientAlpha(key, mIsPlayed);
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, namedColor(gradientName(gradientKind) + QStringLiteral("Begin"), appearance));
    gradient.setColorAt(1, namedColor(gradientName(gradientKind) + QStringLiteral("End"), appearance));
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half-pixel offsets centre the one pixel pen on whole pixels, which keeps the straight
    // edges sharp. In a row of 200 by 60 the outline runs from 3.5 to 198.5 across and from 1.5 to
    // 59.5 down.
    path.addRoundedRect(QRectF(3.5, 1.5, width() - 5.0, height() - 2.0), 3.0, 3.0);
    // Filled before the outline is drawn, as the fill would otherwise cover the inner half of the
    // line.
    painter.fillPath(path, GradientAdditions::gradientWithAlphaComponent(gradient, alpha));
    QColor contour = namedColor(contourName(mContour), appearance);
    // The contour doesn't follow the window's key state as the background does; it fades only for
    // a played row.
    if (mIsPlayed && mContour != PlaylistRowAppearance::Contour::Selected)
        contour.setAlphaF(0.5);
    painter.setPen(QPen(contour, 1.0));
    painter.drawPath(path);
}
