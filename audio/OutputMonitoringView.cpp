/*
 * Shows one output as a narrow strip: level fader and meters, a typed level field, state warnings,
 * and buttons that stop, pause and duck, each of which MIDI can drive too. The fader is the
 * reference for what is shown: handlers set it first, then copy it to the secondary slider and the
 * field, and send the level to the output. A duck computes its levels beforehand, paces them on a
 * queue of its own and posts each one to the main thread, where widgets and output are changed.
 * MIDI events arrive under an item ID made of a button's tag and the output's ID, so the output
 * must be set before they can be resolved.
 */
#include "OutputMonitoringView.h"

#include "AUOutputController.h"

#include "core/DecibelConverter.h"
#include "core/TypedNumber.h"
#include "core/UserDefaults.h"
#include "platform/MainThread.h"
#include "platform/SerialQueue.h"
#include "ui/TextFieldEditing.h"
#include "ui/VolumeControlView.h"
#include "ui/VolumeSlider.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMetaMethod>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace {

// Used both to compute a duck's levels and to pace them; the two must agree, or a duck would not
// last its set duration.
constexpr double kDuckStepsPerSecond = 60.0;

} // namespace

// Builds the strip and its observers, but does not load the output's name or level:
// updateInterface() does that.
OutputMonitoringView::OutputMonitoringView(std::shared_ptr<AUOutputController> configuredOutput, Host host,
                                           QWidget* parent)
    : QWidget(parent), mHost(std::move(host)) {
    setFixedSize(kStripWidth, kStripHeight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(3);
    mOutputNameField = new QLabel(this);
    mOutputNameField->setAlignment(Qt::AlignCenter);
    layout->addWidget(mOutputNameField);
    // Both state fields start hidden; showRunningState() decides when they appear.
    const auto stateField = [this, layout](const QString& text, const QString& name, const QString& toolTip) {
        auto* field = new QLabel(text, this);
        field->setObjectName(name);
        field->setAlignment(Qt::AlignCenter);
        field->setWordWrap(true); // the strip is narrow
        field->setStyleSheet(QStringLiteral("color: #d03030; font-weight: bold;"));
        field->setToolTip(toolTip);
        field->hide();
        layout->addWidget(field);
        return field;
    };
    mRunningStateField =
        stateField(tr("Not running"), QStringLiteral("runningStateField"),
                   tr("The output's device stopped; it starts again when the device is back"));
    mMicrophoneStateField =
        stateField(tr("Microphone stopped"), QStringLiteral("microphoneStateField"),
                   tr("The microphone's device stopped; it starts again when the device is back"));

    mVolumeControlView = new VolumeControlView(this);
    mVolumeControlView->setMinimumHeight(180);
    // The secondary level slider beside the meters, in its dark form; it moves with the master fader.
    mVolumeSlider = new VolumeSlider(this);
    mVolumeSlider->setObjectName(QStringLiteral("volumeSlider"));
    mVolumeSlider->setFixedWidth(20);
    mVolumeSlider->cell().setBlackInterface(true);
    auto* levels = new QHBoxLayout;
    levels->setSpacing(2);
    levels->addWidget(mVolumeControlView, 1);
    levels->addWidget(mVolumeSlider);
    layout->addLayout(levels, 1);
    connect(mVolumeControlView, &VolumeControlView::volumeDidChange, this,
            &OutputMonitoringView::volumeDidChange);
    // The fader takes the slider's value first, because volumeDidChange() reads the fader: in the
    // other order the output would get the old level and the slider would jump back to it.
    connect(mVolumeSlider, &DecibelSlider::action, this, [this] {
        mVolumeControlView->setCursorAtLevelInDB(mVolumeSlider->floatValue());
        volumeDidChange();
    });

    mVolumeField = new QLineEdit(this);
    mVolumeField->setAlignment(Qt::AlignCenter);
    layout->addWidget(mVolumeField);
    TextFieldEditing::whenEditingFinished(
        mVolumeField, this, [this] { levelFieldEdited(); },
        [this] { return levelText(mVolumeControlView->cursorPositionAmplitudeRatio()); });

    // A plain click on this button starts learning; the other three act on a click and offer
    // learning in their context menu.
    mFakeVolumeButton = makeButton(tr("MIDI"), VolumeItem);
    mFakeVolumeButton->setFlat(true);
    mFakeVolumeButton->setToolTip(tr("Learn a MIDI control for the master level"));
    connect(mFakeVolumeButton, &QPushButton::clicked, this, &OutputMonitoringView::assignMIDIEventToVolume);
    mStopButton = makeButton(tr("Stop"), StopItem);
    connect(mStopButton, &QPushButton::clicked, this, &OutputMonitoringView::stop);
    mPauseButton = makeButton(tr("Pause"), PauseItem);
    connect(mPauseButton, &QPushButton::clicked, this, &OutputMonitoringView::pause);
    mDuckButton = makeButton(tr("Duck"), DuckItem);
    mDuckButton->setCheckable(true);
    connect(mDuckButton, &QPushButton::clicked, this, &OutputMonitoringView::duck);
    for (QPushButton* button : {mFakeVolumeButton, mStopButton, mPauseButton, mDuckButton})
        layout->addWidget(button);

    setConfiguredOutput(std::move(configuredOutput));
    mVolumeControlView->setInterfaceStyle(1);

    mVuMeterTimer = new QTimer(this);
    mVuMeterTimer->setInterval(kMeterIntervalMilliseconds);
    connect(mVuMeterTimer, &QTimer::timeout, this, &OutputMonitoringView::updateMeters);
    // Runs while the strip is shown (showEvent), so a closed window costs nothing.
    // Any document changing its output: the meters start again from silence. Posted on the main thread.
    QPointer<OutputMonitoringView> self(this);
    // The observer holds the strip through a QPointer and tests it, so that a notification
    // arriving after the strip is gone does nothing.
    mOutputInDocumentChangedToken = platform::NotificationCenter::defaultCenter().addObserver(
        ConfiguredOutputInDocumentChangedNotification, nullptr, [self](const platform::Notification&) {
            if (!self)
                return;
            self->mVolumeControlView->setLeftVuMeterValueInDB(DecibelConverter::SilenceDecibels);
            self->mVolumeControlView->setRightVuMeterValueInDB(DecibelConverter::SilenceDecibels);
        });
    // The notification names its output in a map. The ID is compared with the output configured at
    // that moment, so the filter follows setConfiguredOutput() without observing anew.
    const auto showStateOfThisOutput = [self](const platform::Notification& n) {
        const QString output = n.object.toMap().value(QStringLiteral("OutputUniqueID")).toString();
        if (self && self->mConfiguredOutput && output == self->mConfiguredOutput->uniqueID())
            self->showRunningState();
    };
    mRunningStateToken = platform::NotificationCenter::defaultCenter().addObserver(
        AUOutputController::RunningStateDidChangeNotification, nullptr, showStateOfThisOutput);
    mMicrophoneStateToken = platform::NotificationCenter::defaultCenter().addObserver(
        AUOutputController::MicrophoneStateDidChangeNotification, nullptr, showStateOfThisOutput);
}

// The observers go first, then the running duck is told to stop, and then its queue is destroyed.
// Without the flag set beforehand, the duck's task would go on through all its remaining levels,
// with a pause after each.
OutputMonitoringView::~OutputMonitoringView() {
    mOutputInDocumentChangedToken.reset();
    mRunningStateToken.reset();
    mMicrophoneStateToken.reset();
    if (mFadeCancelled)
        mFadeCancelled->store(true);
    mFadeQueue.reset(); // the duck's steps never wait for the main thread, so this ends within a step
}

// Registers the button under its tag, which learn() and the position and view lookups need, and
// gives it a learn action. With Qt::ActionsContextMenu, Qt builds the context menu from the
// button's own actions.
QPushButton* OutputMonitoringView::makeButton(const QString& title, ItemTag tag) {
    auto* button = new QPushButton(title, this);
    mTaggedViews.insert(tag, button);
    button->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* learnAction = new QAction(tr("Learn MIDI..."), button);
    connect(learnAction, &QAction::triggered, this, [this, tag] { learn(tag); });
    button->addAction(learnAction);
    return button;
}

// The map is cleared before the null test, so that without an output no MIDI event finds a method.
// It is rebuilt for each output because its keys contain the output's ID. The values are method
// names that receiveMIDIEvent() looks up at run time, so renaming one of those methods means
// changing its string here.
void OutputMonitoringView::setConfiguredOutput(std::shared_ptr<AUOutputController> output) {
    mConfiguredOutput = std::move(output);
    mMIDISelectors.clear();
    if (!mConfiguredOutput)
        return;
    mMIDISelectors.insert(itemUniqueID(StopItem), "stopMIDIEvent");
    mMIDISelectors.insert(itemUniqueID(PauseItem), "pauseMIDIEvent");
    mMIDISelectors.insert(itemUniqueID(DuckItem), "duckMIDIEvent");
    mMIDISelectors.insert(itemUniqueID(VolumeItem), "volumeMIDIEvent");
}

// The tag comes first, then a colon and the output's ID: tag 3 of output "abc" gives "3:abc". The
// lookups below read just the part before the first colon, so an output ID may contain colons
// itself.
QString OutputMonitoringView::itemUniqueID(ItemTag tag) const {
    return QStringLiteral("%1:%2")
        .arg(static_cast<int>(tag))
        .arg(mConfiguredOutput ? mConfiguredOutput->uniqueID() : QString());
}

void OutputMonitoringView::updateInterface() {
    if (!mConfiguredOutput)
        return;
    mOutputNameField->setText(mConfiguredOutput->name());
    showRunningState();
    // Shows the output's level without setting it: setFaderAndField() itself writes nothing to the
    // output.
    setFaderAndField(DecibelConverter::decibelValueForAmplitudeRatio(mConfiguredOutput->outputVolume()));
}

void OutputMonitoringView::showRunningState() {
    mRunningStateField->setVisible(mConfiguredOutput && !mConfiguredOutput->isRunning());
    mMicrophoneStateField->setVisible(mConfiguredOutput && mConfiguredOutput->microphoneIsOffAir());
}

void OutputMonitoringView::invalidateVuMeterTimer() {
    // The flag outlasts the stop; without it, showEvent() would start the timer again the next
    // time the strip is shown.
    mVuMeterTimerInvalidated = true;
    mVuMeterTimer->stop();
}

bool OutputMonitoringView::isMeterTimerRunning() const {
    return mVuMeterTimer->isActive();
}

void OutputMonitoringView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (mVuMeterTimerInvalidated)
        return;
    // Updates at once, so that the meters do not show values from before the strip was hidden
    // until the first tick.
    updateMeters();
    mVuMeterTimer->start();
}

void OutputMonitoringView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    mVuMeterTimer->stop();
}

QString OutputMonitoringView::levelText(double ratio) {
    // Just an exact 0 reads "-inf"; a very low level such as 0.001 reads "0.00".
    return ratio == 0.0 ? QStringLiteral("-inf") : QString::asprintf("%0.2f", ratio);
}

void OutputMonitoringView::setFaderAndField(double decibels) {
    mVolumeControlView->setCursorAtLevelInDB(static_cast<float>(decibels));
    TextFieldEditing::showValue(mVolumeField,
                                levelText(DecibelConverter::amplitudeRatioForDecibelValue(decibels)));
    // Comes after the fader is set, since the slider copies the fader's position.
    showFaderOnSlider();
}

void OutputMonitoringView::showFaderOnSlider() {
    mVolumeSlider->setFloatValue(mVolumeControlView->cursorPositionInDB());
}

// ---- Buttons and level ----

void OutputMonitoringView::stop() {
    // The host's functions may be left unset, so each is tested before it is called.
    if (mConfiguredOutput && mHost.stopPlaybackForOutputWithUniqueID)
        mHost.stopPlaybackForOutputWithUniqueID(mConfiguredOutput->uniqueID());
}

void OutputMonitoringView::pause() {
    if (mConfiguredOutput)
        mConfiguredOutput->playResumeAllPlayers();
}

bool OutputMonitoringView::isDucking() const {
    // The disabled button is itself the record of a running duck: duck() disables it, and the
    // duck's last step enables it again.
    return !mDuckButton->isEnabled();
}

std::vector<double> OutputMonitoringView::duckFadeLevels(double startRatio, double endRatio,
                                                         double durationInSeconds) {
    std::vector<double> levels;
    const double steps = durationInSeconds * kDuckStepsPerSecond;
    if (!(steps >= 1.0))
        return levels; // no time to fade in (or no number): straight to the end level
    const double step = (endRatio - startRatio) / steps;
    const bool fadingDown = startRatio >= endRatio;
    double level = startRatio;
    for (;;) {
        level += step;
        const bool done = fadingDown ? endRatio >= level : level >= endRatio;
        if (done)
            break;
        levels.push_back(std::max(0.0, level));
    }
    return levels;
}

// Starts a duck or the way back from one. The button's checked state must already be the new one:
// Qt toggles a checkable button before it emits clicked, and duckMIDIEvent() toggles it by hand.
void OutputMonitoringView::duck() {
    if (!mConfiguredOutput || isDucking())
        return;
    UserDefaults& defaults = UserDefaults::sharedUserDefaults();
    const double duckingLevel = defaults.doubleForKey("duckingLevel");
    const bool silent = duckingLevel <= DecibelConverter::SilentDuckingLevel;
    const double ducking = DecibelConverter::decibelValueForAmplitudeRatio(duckingLevel);
    const double fader = mVolumeControlView->cursorPositionInDB();
    const bool down = mDuckButton->isChecked();
    // Back to the very level before the duck while the fader stands where the duck left it; else back up
    // by the ducking level from wherever the fader was moved meanwhile, or from silence to where it stood
    // before; never past the fader's top, so that the level stays what the fader shows.
    const std::optional<double> levelBefore = down ? std::nullopt : mDuckedLevel.levelBefore(fader);
    // With a ducking level of -12 dB and the fader at 0, the duck goes to -12. If the fader is
    // then moved to -20, the way back goes to -20 + 12 = -8. A silent ducking level cannot be
    // subtracted like that, as it would ask for an enormous gain, so the remembered fader position
    // is used, or the present one if there is none.
    double target = down          ? fader + ducking
                    : levelBefore ? *mDuckedLevel.faderDBBefore()
                    : silent      ? mDuckedLevel.faderDBBefore().value_or(fader)
                                  : fader - ducking;
    target = std::min(target, double(VolumeControlView::MaximumDecibels));
    // The remembered level is used as it stands rather than converted back from decibels, which
    // could bring it back slightly changed.
    const double endRatio =
        levelBefore ? *levelBefore : DecibelConverter::amplitudeRatioForDecibelValue(target);
    // Read before the first step overwrites it; the last step stores it for the way back.
    const double levelBeforeDuck = mConfiguredOutput->outputVolume();
    // Forgotten only now, after the target and end level have been worked out from it.
    if (!down)
        mDuckedLevel.forget();
    // The duration is stored in tenths of a second and serves both directions: a value of 5 gives
    // 0.5 s, or 30 steps.
    const std::vector<double> levels =
        duckFadeLevels(DecibelConverter::amplitudeRatioForDecibelValue(fader), endRatio,
                       defaults.doubleForKey("duckInDuration") / 10.0);
    mDuckButton->setEnabled(false);

    // The queue paces the steps; the main thread sets each level, so the output's level has one writer.
    mFadeCancelled = std::make_shared<std::atomic<bool>>(false);
    // The previous duck enabled the button in its last step, so the queue replaced here has no
    // levels left to pace.
    mFadeQueue = std::make_unique<platform::SerialQueue>(FadeQueueLabel);
    QPointer<OutputMonitoringView> self(this);
    // The duck keeps to the output it began with, and keeps it alive, even if the strip is given
    // another one meanwhile.
    std::shared_ptr<AUOutputController> output = mConfiguredOutput;
    std::shared_ptr<std::atomic<bool>> cancelled = mFadeCancelled;
    mFadeQueue->async([self, output, cancelled, levels, endRatio, target, down, fader, levelBeforeDuck] {
        for (double level : levels) {
            // Tested before each step, so that the destructor waits for one pause at most, not for
            // the rest of the duck.
            if (cancelled->load())
                return;
            platform::performOnMainThread([self, output, level] {
                if (!self)
                    return;
                output->setOutputVolume(static_cast<float>(level));
                self->setFaderAndField(DecibelConverter::decibelValueForAmplitudeRatio(level));
            });
            std::this_thread::sleep_for(
                std::chrono::microseconds(static_cast<int>(1e6 / kDuckStepsPerSecond)));
        }
        // With an empty list of levels the task comes here at once, and the duck is a single jump
        // to its end level.
        if (cancelled->load())
            return;
        platform::performOnMainThread([self, output, endRatio, target, down, fader, levelBeforeDuck] {
            if (!self)
                return;
            // The last step stops short of the target; the output lands on it with the fader.
            output->setOutputVolume(static_cast<float>(endRatio));
            self->mDuckButton->setEnabled(true);
            self->setFaderAndField(target);
            // Recorded after the fader has landed, and with the position read back from it,
            // because the next press compares the fader with this value to tell whether it was
            // moved.
            if (down)
                self->mDuckedLevel.duckedFrom(fader, levelBeforeDuck,
                                              self->mVolumeControlView->cursorPositionInDB());
        });
    });
}

// Runs when the fader or the slider is moved by hand. The level sent to the host is a share of the
// fader's top, from 0 to 1: half the top ratio gives 0.5.
void OutputMonitoringView::volumeDidChange() {
    if (!mConfiguredOutput)
        return;
    const float ratio = mVolumeControlView->cursorPositionAmplitudeRatio();
    TextFieldEditing::showValue(mVolumeField, levelText(ratio));
    showFaderOnSlider();
    mConfiguredOutput->setOutputVolume(ratio);
    if (mHost.sendActionWithMIDIBindingUniqueID)
        mHost.sendActionWithMIDIBindingUniqueID(itemUniqueID(VolumeItem), QString(),
                                                ratio / mVolumeControlView->maxSliderValue());
}

void OutputMonitoringView::levelFieldEdited() {
    // Called only for text the operator typed: what the field shows is rounded, and read back it would
    // move the level.
    if (!mConfiguredOutput)
        return;
    const QString text = mVolumeField->text().trimmed();
    // "-inf" is how the field shows silence; any other text is a number within the fader's range (its top
    // as the field shows it, "2.00", included), or the level stays as it is.
    const double top = static_cast<double>(mVolumeControlView->maxSliderValue());
    // The upper limit is the top rounded up to hundredths. With a top of 1.9953 the field shows
    // "2.00", and the limit of 2.0 lets that text through; the std::min below then brings it back
    // to 1.9953.
    const std::optional<double> ratio =
        text == QLatin1String("-inf") ? 0.0 : TypedNumber::parse(text, 0.0, std::ceil(top * 100.0) / 100.0);
    if (!ratio)
        return;
    mVolumeControlView->setCursorAtLevelInAmplitudeRatio(static_cast<float>(std::min(*ratio, top)));
    showFaderOnSlider();
    // The level is read back from the fader, so that the output gets what the fader shows.
    mConfiguredOutput->setOutputVolume(mVolumeControlView->cursorPositionAmplitudeRatio());
}

// ---- Meters ----

std::pair<double, double> OutputMonitoringView::meterValues(const AUOutputController& output,
                                                            double faderDecibels) {
    // Each channel shows its loudest player, not a sum: players at -20/-30 and -25/-10 give -20
    // and -10, and with the fader at -6 the meters get -26 and -16. With nothing playing, the
    // no-signal value remains and is still shifted by the fader.
    double left = kNoSignalDecibels, right = kNoSignalDecibels;
    for (const auto& player : output.soundPlayers()) {
        if (!player->isPlaying())
            continue;
        float l = 0, r = 0;
        // A player whose reading fails is skipped; its l and r could still be 0, which would outdo
        // any negative level in the maximum.
        if (output.soundPlayerAveragePowerAtIndex(static_cast<qint64>(player->index()), l, r, true) != 0)
            continue;
        left = std::max(left, static_cast<double>(l));
        right = std::max(right, static_cast<double>(r));
    }
    return {faderDecibels + left, faderDecibels + right};
}

void OutputMonitoringView::updateMeters() {
    if (!mConfiguredOutput)
        return;
    const auto [left, right] = meterValues(*mConfiguredOutput, mVolumeControlView->cursorPositionInDB());
    mVolumeControlView->setLeftVuMeterValueInDB(static_cast<float>(left));
    mVolumeControlView->setRightVuMeterValueInDB(static_cast<float>(right));
}

// ---- MIDI ----

void OutputMonitoringView::receiveMIDIEvent(int secondDataByte, const QString& itemUniqueID) {
    // An unknown ID gives an empty name and is dropped. The signature check finds just methods
    // known to Qt's meta-object system, so a handler must be a slot or invokable and take one int.
    // The direct call runs it on the caller's thread before returning, and since the handlers
    // touch widgets, that must be the main thread.
    const QByteArray method = mMIDISelectors.value(itemUniqueID);
    if (method.isEmpty() || metaObject()->indexOfMethod((method + "(int)").constData()) < 0)
        return;
    QMetaObject::invokeMethod(this, method.constData(), Qt::DirectConnection, Q_ARG(int, secondDataByte));
}

// The data byte is ignored: any value stops, 0 included.
void OutputMonitoringView::stopMIDIEvent(int) {
    stop();
}

void OutputMonitoringView::pauseMIDIEvent(int) {
    pause();
}

void OutputMonitoringView::duckMIDIEvent(int) {
    // A press while a duck runs is dropped, as the disabled button would drop it.
    if (isDucking())
        return;
    // setChecked() does not emit clicked, so duck() is called by hand, after the toggle that gives
    // it the direction.
    mDuckButton->setChecked(!mDuckButton->isChecked());
    duck();
}

// Does not go through volumeDidChange(), so a level that came in by MIDI is not sent on to the
// host again.
void OutputMonitoringView::volumeMIDIEvent(int secondDataByte) {
    if (!mConfiguredOutput)
        return;
    // Keeps the low seven bits, the range of a MIDI data byte: 0 is silence, 127 the fader's top
    // and 64 about 0.504 of it.
    const double value = (secondDataByte & 127) / 127.0;
    const double ratio = value * mVolumeControlView->maxSliderValue();
    mVolumeControlView->setCursorAtLevelInAmplitudeRatio(static_cast<float>(ratio));
    showFaderOnSlider();
    mConfiguredOutput->setOutputVolume(static_cast<float>(ratio));
    TextFieldEditing::showValue(mVolumeField, levelText(ratio));
}

// The rectangle is in the coordinates of the button's parent, which viewOfItemWithUniqueID()
// returns, so the two belong together. The output's part of the ID is not compared; a tag without
// a button gives an empty rectangle.
QRect OutputMonitoringView::positionOfItemWithUniqueID(const QString& itemUniqueID) const {
    const QWidget* view = mTaggedViews.value(itemUniqueID.section(':', 0, 0).toInt());
    return view ? view->geometry() : QRect();
}

QWidget* OutputMonitoringView::viewOfItemWithUniqueID(const QString& itemUniqueID) const {
    const QWidget* view = mTaggedViews.value(itemUniqueID.section(':', 0, 0).toInt());
    return view ? view->parentWidget() : nullptr;
}

// The output's name and the action, such as "Main Stop" for an output named "Main"; an unknown tag
// gives an empty string.
QString OutputMonitoringView::labelOfItemWithUniqueID(const QString& itemUniqueID) const {
    const QString name = mConfiguredOutput ? mConfiguredOutput->name() : QString();
    switch (itemUniqueID.section(':', 0, 0).toInt()) {
    case StopItem:
        return tr("%1 Stop").arg(name);
    case PauseItem:
        return tr("%1 Pause").arg(name);
    case DuckItem:
        return tr("%1 Duck").arg(name);
    case VolumeItem:
        return tr("%1 Volume").arg(name);
    }
    return {};
}

// Hands the host the button's place and its item ID, the same ID under which receiveMIDIEvent()
// later expects the learned control's events. Without an output there is no complete ID, so
// nothing is learned.
void OutputMonitoringView::learn(ItemTag tag) {
    QWidget* button = mTaggedViews.value(tag);
    if (!button || !mConfiguredOutput || !mHost.learnNewMIDIMapping)
        return;
    mHost.learnNewMIDIMapping(button->parentWidget(), button->geometry(), QString(), itemUniqueID(tag),
                              kOutputPanelTargetType);
}

void OutputMonitoringView::assignMIDIEventToStop() {
    learn(StopItem);
}

void OutputMonitoringView::assignMIDIEventToPause() {
    learn(PauseItem);
}

void OutputMonitoringView::assignMIDIEventToDuck() {
    learn(DuckItem);
}

void OutputMonitoringView::assignMIDIEventToVolume() {
    learn(VolumeItem);
}
