/*
 * Builds and runs the popover shown while a MIDI message is awaited, and keeps the kind of target
 * the new binding will have. Showing it sets that kind from the control being learned; a click on
 * one of the two rows then changes it within its family, playlist or preset. The dispatcher reads
 * the result through chosenTargetType() when the message comes.
 */
#include "LearnMIDIViewController.h"

#include "midi/MIDIBinding.h"
#include "midi/MIDIPopover.h"

#include <QButtonGroup>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {
bool isPresetFamily(int type) {
    return type == MIDIBinding::FrontPresetDocument || type == MIDIBinding::PresetDocument;
}
} // namespace

LearnMIDIViewController::LearnMIDIViewController(QObject* parent) : QObject(parent) {}

LearnMIDIViewController::~LearnMIDIViewController() {
    delete mPopover.data();
}

// Built at the first request and reused; if the popover has been destroyed meanwhile, it is
// rebuilt with its rows, and the plain pointers to them are set again.
MIDIPopover* LearnMIDIViewController::popover() {
    if (mPopover)
        return mPopover;
    mPopover = new MIDIPopover(true);
    auto* layout = new QVBoxLayout(mPopover);
    auto* title = new QLabel(tr("Waiting for MIDI…"), mPopover);
    title->setAlignment(Qt::AlignCenter);
    auto* hint = new QLabel(tr("Move or press a control of your MIDI device."), mPopover);
    hint->setAlignment(Qt::AlignCenter);
    hint->setWordWrap(true);
    layout->addWidget(title);
    layout->addWidget(hint);
    mTargetDocumentMatrix = new QWidget(mPopover);
    auto* rows = new QVBoxLayout(mTargetDocumentMatrix);
    rows->setContentsMargins(0, 0, 0, 0);
    mRows = new QButtonGroup(mTargetDocumentMatrix);
    const QString titles[] = {tr("Follow the front document"), tr("Only this document")};
    for (int row = 0; row < 2; ++row) {
        auto* button = new QRadioButton(titles[row], mTargetDocumentMatrix);
        // The button's ID is the row number that targetTypeChanged() expects.
        mRows->addButton(button, row);
        rows->addWidget(button);
    }
    // idClicked comes from clicks, not from setChecked(), so preselecting a row in code leaves the
    // target type alone.
    connect(mRows, &QButtonGroup::idClicked, this, &LearnMIDIViewController::targetTypeChanged);
    layout->addWidget(mTargetDocumentMatrix);
    auto* cancel = new QPushButton(tr("Cancel"), mPopover);
    layout->addWidget(cancel, 0, Qt::AlignHCenter);
    // The handler is looked up when the cancelling happens, so it may be set after the popover is
    // built.
    const auto cancelled = [this] {
        if (mCancel)
            mCancel();
    };
    connect(cancel, &QPushButton::clicked, this, cancelled);
    connect(mPopover, &MIDIPopover::closedByUser, this, cancelled);
    return mPopover;
}

void LearnMIDIViewController::showWithPopoverInView(QWidget* view, const QRect& rect, int targetType) {
    MIDIPopover* frame = popover();
    const bool outputPanel = targetType == MIDIBinding::OutputPanel;
    frame->setFixedSize(outputPanel ? smallSize : fullSize);
    // The output panel is no document, so there is nothing to choose and the smaller frame is
    // enough.
    mTargetDocumentMatrix->setVisible(!outputPanel);
    mMIDIBindingTargetType = targetType;
    // The selected row says what the binding will be.
    const bool givenDocument =
        targetType == MIDIBinding::PlaylistDocument || targetType == MIDIBinding::PresetDocument;
    mRows->button(givenDocument ? 1 : 0)->setChecked(true);
    frame->showRelativeToRect(view, rect);
}

// The family comes from the current type, so switching back and forth stays in it: from
// PresetDocument, row 0 gives FrontPresetDocument and row 1 gives PresetDocument again.
void LearnMIDIViewController::targetTypeChanged(int row) {
    const bool preset = isPresetFamily(mMIDIBindingTargetType);
    if (row == 0)
        mMIDIBindingTargetType =
            preset ? MIDIBinding::FrontPresetDocument : MIDIBinding::FrontPlaylistDocument;
    else
        mMIDIBindingTargetType = preset ? MIDIBinding::PresetDocument : MIDIBinding::PlaylistDocument;
    if (mRows && mRows->button(row))
        mRows->button(row)->setChecked(true);
}

void LearnMIDIViewController::closePopover() {
    if (mPopover)
        mPopover->closePopover();
}

// isHidden() reads the rows' own state, so closing the popover around them does not change the
// answer.
bool LearnMIDIViewController::isChoiceVisible() const {
    return mTargetDocumentMatrix && !mTargetDocumentMatrix->isHidden();
}

// Gives -1 until the popover is built.
int LearnMIDIViewController::selectedRow() const {
    return mRows ? mRows->checkedId() : -1;
}
