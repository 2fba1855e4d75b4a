/*
 * Owns the objects behind MIDI control and wires them to one dispatcher, which does the real work.
 * Device events arrive through the client callback of the MIDI controller and go to the
 * dispatcher, which either learns a binding, then saved here, or performs the bound actions. The
 * dispatcher works on borrowed objects, so each replacement is handed to it again, and release()
 * detaches it before anything is deleted. Outside the span from initializing to release, it runs
 * on the empty list.
 */
#include "ApplicationMIDIControl.h"

#include "core/UserDefaults.h"
#include "midi/LearnMIDIViewController.h"
#include "midi/MIDIBindingIndicators.h"
#include "midi/MIDIBindingList.h"
#include "midi/MIDIBindingTargets.h"
#include "midi/MIDIBindingsWindowController.h"
#include "midi/MIDIController.h"

#include <QWidget>

// Members are built in the order the class declares them, so the empty list exists before the
// dispatcher that borrows it, and outlives it.
ApplicationMIDIControl::ApplicationMIDIControl(const MIDIBindingTargets& targets, QObject* parent)
    : QObject(parent), mTargets(targets), mEmptyBindings(std::make_unique<MIDIBindingList>()),
      mIndicators(std::make_unique<MIDIBindingIndicators>(targets)), mDispatcher(*mEmptyBindings, targets) {
    mDispatcher.setSaveHandler([this] { saveMIDIBindingsToPreferences(); });
}

ApplicationMIDIControl::~ApplicationMIDIControl() {
    release();
}

void ApplicationMIDIControl::initializeMIDIBindingsFromPreferences() {
    delete mBindingsWindowController.data();
    mBindingsWindowController = new MIDIBindingsWindowController(&mTargets);
    // The dispatcher still points at the list of the deleted window controller, so it moves to the
    // new one before anything else runs.
    mDispatcher.setBindings(mBindingsWindowController->bindings());
    const QVariant stored = UserDefaults::sharedUserDefaults().objectForKey(BindingsKey);
    // With nothing stored under the key, the new list stays as it was constructed.
    if (stored.isValid())
        mBindingsWindowController->bindings().setBindingsWithArrayOfDictionaries(stored.toList());
    delete mMIDIController.data();
    mMIDIController = new MIDIController(ApplicationName);
    // Registered after the bindings are loaded, so the first event already meets the full list.
    mMIDIController->registerClient(this, [this](const MIDIEvent& event) { receivedMIDIEvent(event); });
    mDispatcher.setMIDIController(mMIDIController);
}

void ApplicationMIDIControl::createLearnMIDIViewController() {
    delete mLearnViewController.data();
    mLearnViewController = new LearnMIDIViewController;
    mLearnViewController->setCancelHandler([this] { cancelMIDIAssignment(); });
    mDispatcher.setLearnPresenter(mLearnViewController);
}

// Without a bindings owner, before initializing or after release(), nothing is written, so the
// stored bindings are not replaced by an empty list.
void ApplicationMIDIControl::saveMIDIBindingsToPreferences() {
    if (!mBindingsWindowController)
        return;
    UserDefaults& defaults = UserDefaults::sharedUserDefaults();
    defaults.setArray(mBindingsWindowController->bindings().arrayOfDictionaries(), BindingsKey);
    defaults.synchronize();
}

// Can run twice, as it does when the destructor follows an explicit call: the QPointers are null
// after the first deletion. The indicators are replaced rather than dropped, so indicators() stays
// usable.
void ApplicationMIDIControl::release() {
    mDispatcher.setLearnPresenter(nullptr);
    mDispatcher.setMIDIController(nullptr);
    mDispatcher.setBindings(*mEmptyBindings);
    delete mBindingsWindowController.data();
    delete mMIDIController.data();
    delete mLearnViewController.data();
    mIndicators = std::make_unique<MIDIBindingIndicators>(mTargets);
}

void ApplicationMIDIControl::showMIDIBindingsWindowController() {
    if (mBindingsWindowController)
        mBindingsWindowController->showWindow(nullptr);
}

void ApplicationMIDIControl::learnNewMIDIMappingInView(QWidget* view, const QRect& rect,
                                                       const QString& targetUniqueID,
                                                       const QString& itemUniqueID, int targetType) {
    mDispatcher.learnNewMIDIMappingInView(view, rect, targetUniqueID, itemUniqueID, targetType);
}

void ApplicationMIDIControl::cancelMIDIAssignment() {
    mDispatcher.cancelMIDIAssignment();
}

void ApplicationMIDIControl::receivedMIDIEvent(const MIDIEvent& event) {
    mDispatcher.receivedMIDIEvent(event);
}

void ApplicationMIDIControl::sendActionWidthMIDIBindingUniqueID(const QString& itemUniqueID,
                                                                const QString& targetUniqueID, float value) {
    mDispatcher.sendActionWidthMIDIBindingUniqueID(itemUniqueID, targetUniqueID, value);
}

void ApplicationMIDIControl::sendMIDIEvent(const MIDIEvent& event, const QString& targetUniqueID,
                                           const QString& itemUniqueID) {
    mDispatcher.sendMIDIEvent(event, targetUniqueID, itemUniqueID);
}

void ApplicationMIDIControl::showBinding(const QVariantMap& binding) {
    if (mIndicators)
        mIndicators->showBinding(binding);
}
