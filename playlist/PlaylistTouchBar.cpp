/*
 * Builds the strip's controls from a list of identifiers and turns touches on them into signals,
 * while the setters push state the other way without echoing it as a touch. The constructor walks
 * the default identifiers, makes each control, and keeps pointers to those whose state is set
 * later. Each control carries its full identifier as its object name, which is how it is found
 * again. The transport buttons report a segment number from 0 to 4, left to right.
 */
#include "PlaylistTouchBar.h"

#include "ui/QTRCustomTouchSlider.h"
#include "ui/TouchBarStrip.h"

#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QToolButton>

namespace {
constexpr int kSegmentWidth = 50;
constexpr int kWideButtonWidth = 52;
constexpr int kNarrowButtonWidth = 46;
} // namespace

QStringList PlaylistTouchBar::defaultItemIdentifiers() {
    QStringList items;
    // The empty name becomes an empty identifier, which the constructor turns into a gap of 12
    // pixels between the toggles and the slider.
    for (const char* name :
         {"playbackControlsItem", "duckButtonItem", "microphoneButtonItem", "chainModeButtonItem",
          "loopModeButtonItem", "autoChainModeButtonItem", "", "timelinePopoverSliderItem"})
        items << (*name ? ItemPrefix + QLatin1String(name) : QString());
    return items;
}

PlaylistTouchBar::PlaylistTouchBar(QWidget* window) : QObject(window), mStrip(new TouchBarStrip(window)) {
    mStrip->setObjectName(CustomizationIdentifier);
    for (const QString& identifier : defaultItemIdentifiers()) {
        if (identifier.isEmpty()) {
            mStrip->addSpacing(12);
            continue;
        }
        // mTimeline is set inside makeItemForIdentifier, so the comparison must follow the call.
        // The slider alone gets stretch 1 and takes the spare width; the other controls get 0.
        if (QWidget* item = makeItemForIdentifier(identifier))
            mStrip->addItem(item, item == mTimeline ? 1 : 0);
    }
}

QAbstractButton* PlaylistTouchBar::makeToggle(const QString& identifier, const QString& title) {
    auto* button = new QToolButton(mStrip);
    button->setObjectName(identifier);
    button->setText(title);
    button->setCheckable(true);
    return button;
}

// Returns null for an identifier without the prefix or with an unknown name after it. Each
// toggle's pointer is stored here, so asking for the same item twice would leave the setters
// working on the second control.
QWidget* PlaylistTouchBar::makeItemForIdentifier(const QString& identifier) {
    if (!identifier.startsWith(ItemPrefix))
        return nullptr;
    const QString item = identifier.mid(ItemPrefix.size());
    if (item == QLatin1String("playbackControlsItem")) {
        auto* group = new QWidget(mStrip);
        group->setObjectName(identifier);
        auto* row = new QHBoxLayout(group);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        const QStringList titles{tr("Previous"), tr("Stop"), tr("Pause"), tr("Play"), tr("Next")};
        for (int segment = 0; segment < titles.size(); ++segment) {
            auto* button = new QToolButton(group);
            button->setText(titles[segment]);
            button->setObjectName(QStringLiteral("segment%1").arg(segment));
            button->setFixedWidth(kSegmentWidth);
            connect(button, &QToolButton::clicked, this,
                    [this, segment] { emit playbackControlsPushed(segment); });
            row->addWidget(button);
        }
        return group;
    }
    if (item == QLatin1String("duckButtonItem")) {
        mDuck = makeToggle(identifier, tr("Duck"));
        mDuck->setFixedWidth(kWideButtonWidth);
        // clicked carries the toggle's new state, which goes out as 1 or 0, matching what
        // setDuckState takes.
        connect(mDuck, &QAbstractButton::clicked, this, [this](bool on) { emit duckPushed(on ? 1 : 0); });
        return mDuck;
    }
    if (item == QLatin1String("microphoneButtonItem")) {
        mMicrophone = makeToggle(identifier, tr("Mic"));
        mMicrophone->setFixedWidth(kWideButtonWidth);
        connect(mMicrophone, &QAbstractButton::clicked, this, &PlaylistTouchBar::microphonePushed);
        return mMicrophone;
    }
    if (item == QLatin1String("chainModeButtonItem")) {
        mChain = makeToggle(identifier, tr("Chain"));
        mChain->setFixedWidth(kWideButtonWidth);
        connect(mChain, &QAbstractButton::clicked, this, &PlaylistTouchBar::chainPushed);
        return mChain;
    }
    if (item == QLatin1String("loopModeButtonItem")) {
        mLoop = makeToggle(identifier, tr("Loop"));
        mLoop->setFixedWidth(kNarrowButtonWidth);
        connect(mLoop, &QAbstractButton::clicked, this, &PlaylistTouchBar::loopPushed);
        return mLoop;
    }
    if (item == QLatin1String("autoChainModeButtonItem")) {
        mAutoChain = makeToggle(identifier, QStringLiteral("A"));
        mAutoChain->setFixedWidth(kNarrowButtonWidth);
        connect(mAutoChain, &QAbstractButton::clicked, this, &PlaylistTouchBar::autoChainPushed);
        return mAutoChain;
    }
    if (item == QLatin1String("timelinePopoverSliderItem")) {
        mTimeline = new QTRCustomTouchSlider(mStrip);
        mTimeline->setObjectName(identifier);
        connect(mTimeline, &QTRCustomTouchSlider::action, this,
                [this] { emit timelineSliderChanged(mTimeline->doubleValue()); });
        return mTimeline;
    }
    return nullptr;
}

QWidget* PlaylistTouchBar::itemForIdentifier(const QString& identifier) const {
    if (!identifier.startsWith(ItemPrefix))
        return nullptr;
    // The search goes down through nested widgets, and the object name must equal the whole
    // identifier, prefix included.
    return mStrip->findChild<QWidget*>(identifier);
}

void PlaylistTouchBar::setDuckState(int state) {
    // State 1 checks the button and other values uncheck it. setChecked does not emit clicked, so
    // showing a state sends no duckPushed back.
    if (mDuck)
        mDuck->setChecked(state == 1);
}

void PlaylistTouchBar::setMicrophoneState(int state) {
    if (mMicrophone)
        mMicrophone->setChecked(state == 1);
}

void PlaylistTouchBar::setOptions(bool chain, bool loop, bool autoChain) {
    // All three toggles must exist by now; the constructor has made them from the default items.
    // The blockers hold back toggled signals until the method ends.
    const QSignalBlocker a(mChain), b(mLoop), c(mAutoChain);
    mChain->setChecked(chain);
    mLoop->setChecked(loop);
    mAutoChain->setChecked(autoChain);
}

void PlaylistTouchBar::setTimelineValue(double ratio) {
    if (mTimeline)
        mTimeline->setDoubleValue(ratio);
}
