/*
 * Ties a popup's fields, checkboxes and slider to one shared clip. setSoundClip fills the controls
 * from the clip; a control's signal then leads to a handler that writes to the clip and marks the
 * document dirty through the delegate, and the point handlers also redraw the points and refresh
 * the clip through PlaylistClipStore. Typed text that has not been ended is handed over before
 * another clip takes its place and when the popup hides. The handlers do nothing without a clip,
 * and delegate calls are skipped while none is set.
 */
#include "SoundClipInspectorViewController.h"

#include "ClipFadeControls.h"
#include "ClipPointEditor.h"
#include "PlaylistClipStore.h"

#include "core/UserDefaults.h"
#include "platform/FieldDrops.h"
#include "platform/ScreenPlacement.h"
#include "ui/TextFieldEditing.h"
#include "ui/WindowShortcuts.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHideEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMouseEvent>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

// Qt::Popup makes Qt send this window the presses that fall outside it and close it on them, which
// mousePressEvent relies on.
SoundClipInspectorViewController::SoundClipInspectorViewController(QWidget* parent)
    : QWidget(parent, Qt::Popup) {
    setObjectName(QStringLiteral("SoundClipInspectorView"));
    resize(460, 300);
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    mInPointImageView = new QLabel(QStringLiteral("["), this);
    mInPointImageView->setObjectName(QStringLiteral("inPointImageView"));
    mInPointTextField = new QLineEdit(this);
    mInPointTextField->setObjectName(QStringLiteral("inPointTextField"));
    mClearInPointButton = new QToolButton(this);
    mClearInPointButton->setText(QStringLiteral("x"));
    mOutPointImageView = new QLabel(QStringLiteral("]"), this);
    mOutPointImageView->setObjectName(QStringLiteral("outPointImageView"));
    mOutPointTextField = new QLineEdit(this);
    mOutPointTextField->setObjectName(QStringLiteral("outPointTextField"));
    mClearOutPointButton = new QToolButton(this);
    mClearOutPointButton->setText(QStringLiteral("x"));
    mFadeInCheckBox = new QCheckBox(tr("Fade in"), this);
    mFadeInField = new QLineEdit(this);
    mFadeInField->setObjectName(QStringLiteral("fadeInField"));
    mFadeOutCheckBox = new QCheckBox(tr("Fade out"), this);
    mFadeOutField = new QLineEdit(this);
    mFadeOutField->setObjectName(QStringLiteral("fadeOutField"));
    // The four widgets must exist before their pointers are handed over here, and this must come
    // before mFades is used for connections or by setSoundClip.
    mFades = {mFadeInField, mFadeOutField, mFadeInCheckBox, mFadeOutCheckBox};
    mVolumeSlider = new QSlider(Qt::Horizontal, this);
    mVolumeSlider->setRange(0, kSliderScale);
    grid->addWidget(mInPointImageView, 0, 0);
    grid->addWidget(mInPointTextField, 0, 1);
    grid->addWidget(mClearInPointButton, 0, 2);
    grid->addWidget(mOutPointImageView, 0, 3);
    grid->addWidget(mOutPointTextField, 0, 4);
    grid->addWidget(mClearOutPointButton, 0, 5);
    grid->addWidget(mFadeInCheckBox, 1, 0, 1, 2);
    grid->addWidget(mFadeInField, 1, 2);
    grid->addWidget(mFadeOutCheckBox, 1, 3, 1, 2);
    grid->addWidget(mFadeOutField, 1, 5);
    grid->addWidget(new QLabel(tr("Level"), this), 2, 0);
    grid->addWidget(mVolumeSlider, 2, 1, 1, 5);
    layout->addLayout(grid);
    mPanel = new ClipWaveformPanel(ClipWaveformPanel::Kind::Inspector, this, this);
    layout->addWidget(mPanel, 1);

    // valueChanged also fires when code sets the slider, which is why setSoundClip blocks the
    // signal while it fills the controls.
    connect(mVolumeSlider, &QSlider::valueChanged, this, [this] { volumeSliderChanged(); });
    mFades.whenEditingFinished(
        this, [this] { setFadeInDuration(); }, [this] { setFadeOutDuration(); },
        [this] { return mSoundClip; });
    // setChecked does not emit clicked, so setting a box from code writes nothing back to the
    // clip.
    connect(mFadeOutCheckBox, &QCheckBox::clicked, this, [this] { useDefaultFadeOut(); });
    connect(mFadeInCheckBox, &QCheckBox::clicked, this, [this] { useFadeIn(); });
    // The second lambda gives the clip's in point in the same format updateDurationAndInOutPoint
    // uses. Without a clip it gives the field's own text, because shownPoints would dereference
    // null.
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
    connect(mClearInPointButton, &QToolButton::clicked, this, [this] { resetInPoint(); });
    connect(mClearOutPointButton, &QToolButton::clicked, this, [this] { resetOutPoint(); });
    // A row or a file let go over a field is no text typed into it.
    platform::FieldDrops::leaveToContainer(this);
}

// The delegate is cleared only while it is still this object, so another view that has taken over
// pre-listening stays connected.
SoundClipInspectorViewController::~SoundClipInspectorViewController() {
    // The pre-listen controller must not report to an inspector that is gone.
    if (PrelistenController* prelisten = PrelistenController::sharedController())
        if (prelisten->delegate() == this)
            prelisten->setDelegate(nullptr);
}

// Must run while mSoundClip is still the clip the text was typed for, since the field handlers
// write to that member.
void SoundClipInspectorViewController::takeTypedValues() {
    for (QLineEdit* field : {mInPointTextField, mOutPointTextField, mFadeInField, mFadeOutField})
        TextFieldEditing::takeTypedText(field);
}

// Passing the same clip again skips the flush but refills the controls. A null clip is stored and
// passed to the panel, while the fields, boxes and slider keep what they show.
void SoundClipInspectorViewController::setSoundClip(const SoundClipPtr& clip) {
    // What was typed is the shown clip's, whatever clip comes next.
    if (clip != mSoundClip)
        takeTypedValues();
    mSoundClip = clip;
    mPanel->setSoundClip(clip, nullptr);
    if (!clip)
        return;
    // A clip that follows the default shows the stored preference here, not its own fade-out
    // duration.
    const double fadeOut =
        clip->useDefaultFadeOut()
            ? UserDefaults::sharedUserDefaults().doubleForKey(QStringLiteral("presetFadeDuration"))
            : clip->fadeOutDuration();
    // Without the blocker, setValue below would run volumeSliderChanged, which would write the
    // rounded level back (0.7079 would become 0.708) and mark the document dirty just for showing
    // a clip.
    const QSignalBlocker blocker(mVolumeSlider);
    mFades.bind(*clip, fadeOut);
    updateWaveforms();
    updateDurationAndInOutPoint();
    mPanel->applyStoredZoom();
    // lround picks the nearest step, 708 for 707.9, where the cast alone would cut it to 707. The
    // slider holds levels above 1.0 at its last step.
    mVolumeSlider->setValue(int(std::lround(clip->volume() * kSliderScale)));
}

// Dereferences the clip, so callers check for one first.
ClipPointEditor::PointDisplay SoundClipInspectorViewController::shownPoints() const {
    return ClipPointEditor::displayedPoints(*mSoundClip, nullptr, true, true);
}

// Reads both points from the clip again, so the fields, the images and the panel's markers come
// from one pair of values, whatever was typed.
void SoundClipInspectorViewController::updateDurationAndInOutPoint() {
    if (!mSoundClip)
        return;
    const auto points = shownPoints();
    TextFieldEditing::showValue(mInPointTextField, SoundClip::stringWithSeconds(points.in));
    mInPointTextField->setVisible(points.inShown);
    mInPointImageView->setVisible(points.inShown);
    // The property tells an automatic point from a custom one; the label's own text stays a
    // bracket.
    mInPointImageView->setProperty("imageName", points.inAutomatic ? "InPoint_Grey" : "InPoint_Custom");
    TextFieldEditing::showValue(mOutPointTextField, SoundClip::stringWithSeconds(points.out));
    mOutPointTextField->setVisible(points.outShown);
    mOutPointImageView->setVisible(points.outShown);
    mOutPointImageView->setProperty("imageName", points.outAutomatic ? "OutPoint_Grey" : "OutPoint_Custom");
    mPanel->setMarkers(points.in, points.out, 0.0);
}

void SoundClipInspectorViewController::showWithPopoverInView(QWidget* view, const QRect& rect,
                                                             Qt::Edge edge) {
    if (!view)
        return;
    // The popup is placed before it is shown, so it does not appear elsewhere first. Only the
    // corner of the computed rectangle is used, and the popup keeps its size.
    move(platform::ScreenPlacement::besideRect(view, rect, size(), edge).topLeft());
    show();
    // Typing must not start in the popover's fields.
    if (mDelegate)
        if (QWidget* window = mDelegate->windowForInspector())
            window->setFocus(Qt::OtherFocusReason);
}

// Tells the delegate that editing has ended, then hides. The hide event leads to popoverWillClose;
// if the popup is already hidden, no such event follows.
void SoundClipInspectorViewController::closePopover() {
    if (mDelegate)
        mDelegate->setEditing(false);
    hide();
}

// Escape, closePopover and Qt's own closing on an outside press all end here, so the closing work
// hangs on this event and not on closePopover.
void SoundClipInspectorViewController::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    popoverWillClose();
}

void SoundClipInspectorViewController::keyPressEvent(QKeyEvent* event) {
    // QWidget would also close a popup on Escape, but without the setEditing call that
    // closePopover makes.
    if (event->key() == Qt::Key_Escape) {
        closePopover();
        return;
    }
    QWidget* window = mDelegate ? mDelegate->windowForInspector() : nullptr;
    if (!window) {
        QWidget::keyPressEvent(event);
        return;
    }
    // The window's keys (banks, buttons, Save, Close, Quit) work as if the popover were not open.
    event->setAccepted(WindowShortcuts::routeFromPopup(this, window, *event));
}

void SoundClipInspectorViewController::mousePressEvent(QMouseEvent* event) {
    const QPointF global = event->globalPosition();
    // A press inside the popup needs no lookup. For one outside, the widget under the global
    // position decides whether a menu bar was meant.
    auto* bar = rect().contains(event->position().toPoint())
                    ? nullptr
                    : qobject_cast<QMenuBar*>(QApplication::widgetAt(global.toPoint()));
    // The base class closes a popup when the press lies outside its rectangle.
    if (!bar) {
        QWidget::mousePressEvent(event);
        return;
    }
    // The original event's position is relative to the popup, so a copy is built in the menu bar's
    // coordinates. sendEvent delivers it before returning, so a local object is enough.
    QMouseEvent press(QEvent::MouseButtonPress, bar->mapFromGlobal(global), global, event->button(),
                      event->buttons(), event->modifiers(), event->pointingDevice());
    QCoreApplication::sendEvent(bar, &press);
}

// Typed text is taken first so that the refresh works on the final values; the keyboard goes back
// to the preset matrix last. The clip stays set after closing.
void SoundClipInspectorViewController::popoverWillClose() {
    takeTypedValues();
    PlaylistClipStore::refreshSoundClip(mSoundClip);
    if (mDelegate)
        mDelegate->makeCurrentPresetMatrixFirstResponder();
}

void SoundClipInspectorViewController::dirty() {
    if (mDelegate)
        mDelegate->makeDocumentDirty();
}

// Step 250 is stored as a level of 0.25. Sliders track by default, so a drag lands here again and
// again, not just on release.
void SoundClipInspectorViewController::volumeSliderChanged() {
    if (!mSoundClip)
        return;
    // Only the stored level changes: a preset playing now keeps the level it started with.
    mSoundClip->setVolume(double(mVolumeSlider->value()) / kSliderScale);
    if (mDelegate)
        mDelegate->updateClipCell(nullptr);
    dirty();
}

// Editing can end with nothing altered, so the document is marked dirty only when mFades returns
// true.
void SoundClipInspectorViewController::setFadeInDuration() {
    if (!mSoundClip)
        return;
    if (mFades.setFadeInDuration(*mSoundClip))
        dirty();
}

void SoundClipInspectorViewController::setFadeOutDuration() {
    if (!mSoundClip)
        return;
    if (mFades.setFadeOutDuration(*mSoundClip))
        dirty();
}

// Runs from a click, which has already toggled the box, so the document is marked dirty without a
// test.
void SoundClipInspectorViewController::useDefaultFadeOut() {
    if (!mSoundClip)
        return;
    mFades.useDefaultFadeOut(*mSoundClip);
    dirty();
}

void SoundClipInspectorViewController::useFadeIn() {
    if (!mSoundClip)
        return;
    mFades.useFadeIn(*mSoundClip);
    dirty();
}

// The points are redrawn even when nothing changed, so that the display follows the clip and not
// the text typed.
void SoundClipInspectorViewController::setInPoint() {
    if (!mSoundClip)
        return;
    const bool changed = ClipPointEditor::setInPointFromText(*mSoundClip, mInPointTextField->text());
    updateDurationAndInOutPoint();
    if (changed)
        dirty();
    PlaylistClipStore::refreshSoundClip(mSoundClip);
}

void SoundClipInspectorViewController::setOutPoint() {
    if (!mSoundClip)
        return;
    const bool changed = ClipPointEditor::setOutPointFromText(*mSoundClip, mOutPointTextField->text());
    updateDurationAndInOutPoint();
    if (changed)
        dirty();
    PlaylistClipStore::refreshSoundClip(mSoundClip);
    // Focus is dropped last, after the typed point has reached the clip and the fields have been
    // redrawn.
    mOutPointTextField->clearFocus();
}

void SoundClipInspectorViewController::resetInPoint() {
    if (!mSoundClip)
        return;
    // setText does not emit editingFinished, so this does not run setInPoint. The redraw below
    // then works from the clip's own point.
    mInPointTextField->setText(SoundClip::stringWithSeconds(0));
    if (ClipPointEditor::resetInPoint(*mSoundClip))
        dirty();
    updateDurationAndInOutPoint();
    if (mDelegate)
        mDelegate->updateClipCell(nullptr);
    PlaylistClipStore::refreshSoundClip(mSoundClip);
}

void SoundClipInspectorViewController::resetOutPoint() {
    if (!mSoundClip)
        return;
    if (ClipPointEditor::resetOutPoint(*mSoundClip))
        dirty();
    updateDurationAndInOutPoint();
    // Set after the redraw, so the field reads the full media length whatever out point
    // shownPoints gives.
    mOutPointTextField->setText(SoundClip::stringWithSeconds(mSoundClip->mediaDurationInSeconds()));
    if (mDelegate)
        mDelegate->updateClipCell(nullptr);
    PlaylistClipStore::refreshSoundClip(mSoundClip);
}

void SoundClipInspectorViewController::updateWaveformWithPlaybackPosition(double seconds) {
    mPanel->updateWaveformWithPlaybackPosition(seconds);
}
