// The application controller's MIDI side: the bindings (owned by the bindings window controller) loaded from
// and saved to "MIDIBindings", the MIDI controller, the learn popover, the dispatcher and the binding
// indicators. The application controller forwards its MIDI methods here. Main thread.
#pragma once

#include "midi/LearnMIDIViewController.h"
#include "midi/MIDIBindingDispatcher.h"
#include "midi/MIDIBindingIndicators.h"
#include "midi/MIDIBindingsWindowController.h"
#include "midi/MIDIController.h"
#include "midi/MIDIEvent.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QVariantMap>

#include <memory>

class MIDIBindingList;
class MIDIBindingTargets;
class QWidget;

class ApplicationMIDIControl : public QObject {
    Q_OBJECT
public:
    static inline const QString ApplicationName = QStringLiteral("VelmoriaOmbrel");
    static inline const QString BindingsKey = QStringLiteral("MIDIBindings");

    // The targets must outlive this object.
    explicit ApplicationMIDIControl(const MIDIBindingTargets& targets, QObject* parent = nullptr);
    ~ApplicationMIDIControl() override;

    // A new bindings owner loaded from the preferences, then the MIDI controller, with this as its client.
    void initializeMIDIBindingsFromPreferences();
    void createLearnMIDIViewController();
    void saveMIDIBindingsToPreferences();
    // Termination: the bindings window, the MIDI controller (closing its connection), the learn popover and
    // the indicators go.
    void release();

    MIDIBindingsWindowController* bindingsWindowController() const { return mBindingsWindowController; }
    void showMIDIBindingsWindowController();
    MIDIController* midiController() const { return mMIDIController; }
    LearnMIDIViewController* learnViewController() const { return mLearnViewController; }
    MIDIBindingIndicators* indicators() const { return mIndicators.get(); }
    MIDIBindingDispatcher& dispatcher() { return mDispatcher; }

    void learnNewMIDIMappingInView(QWidget* view, const QRect& rect, const QString& targetUniqueID,
                                   const QString& itemUniqueID, int targetType);
    void cancelMIDIAssignment();
    bool isLearningMIDI() const { return mDispatcher.isLearningMIDI(); }
    void receivedMIDIEvent(const MIDIEvent& event);
    void sendActionWidthMIDIBindingUniqueID(const QString& itemUniqueID, const QString& targetUniqueID,
                                            float value);
    void sendMIDIEvent(const MIDIEvent& event, const QString& targetUniqueID, const QString& itemUniqueID);
    void showBinding(const QVariantMap& binding);

private:
    const MIDIBindingTargets& mTargets;
    // Stands in until the bindings are loaded, so that nothing runs on a missing list.
    std::unique_ptr<MIDIBindingList> mEmptyBindings;
    QPointer<MIDIBindingsWindowController> mBindingsWindowController;
    QPointer<MIDIController> mMIDIController;
    QPointer<LearnMIDIViewController> mLearnViewController;
    std::unique_ptr<MIDIBindingIndicators> mIndicators;
    MIDIBindingDispatcher mDispatcher;
};
