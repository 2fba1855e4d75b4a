// Learning a binding from the next MIDI message, dispatching incoming messages to the bound window
// controllers, and sending feedback to the controller when a bound control changes in a window. Holds no
// widgets: the learn popover is behind MIDILearnPresenter. Main thread.
#pragma once

#include "midi/MIDIBinding.h"
#include "midi/MIDIController.h"
#include "midi/MIDIEvent.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

#include <functional>
#include <optional>

class MIDIBindingList;
class MIDIBindingTargets;
class QWidget;

class MIDILearnPresenter {
public:
    virtual ~MIDILearnPresenter() = default;
    virtual void showLearnPopover(QWidget* view, const QRect& rect, int targetType) = 0;
    virtual void closeLearnPopover() = 0;
    // The kind of binding the user chose in the popover.
    virtual int chosenTargetType() const = 0;
};

class MIDIBindingDispatcher {
public:
    MIDIBindingDispatcher(MIDIBindingList& bindings, const MIDIBindingTargets& targets);

    void setBindings(MIDIBindingList& bindings) { mBindings = &bindings; }
    // Feedback goes out through it; none sends nothing.
    void setMIDIController(MIDIController* controller) { mMIDIController = controller; }
    void setLearnPresenter(MIDILearnPresenter* presenter) { mLearnPresenter = presenter; }
    // Runs after a binding was learned.
    void setSaveHandler(std::function<void()> save) { mSave = std::move(save); }

    // Target type 3 (a playlist), 5 (a preset) or 1 (output monitor, no target ID).
    void learnNewMIDIMappingInView(QWidget* view, const QRect& rect, const QString& targetUniqueID,
                                   const QString& itemUniqueID, int targetType);
    void cancelMIDIAssignment();
    bool isLearningMIDI() const { return mIsLearningMIDI; }
    QString MIDITargetUniqueID() const { return mMIDITargetUniqueID; }
    QString MIDITargetItemUniqueID() const { return mMIDITargetItemUniqueID; }

    // The MIDI controller's client: learns or dispatches.
    void receivedMIDIEvent(const MIDIEvent& event);
    void learnMIDIEvent(const MIDIEvent& event);
    void performMIDIEvent(const MIDIEvent& event, const std::optional<QString>& exceptBindingTargetUniqueID);

    // A bound control changed in a window (value 0 to 1): the controller gets the control change and the
    // other targets bound to the same control follow.
    void sendActionWidthMIDIBindingUniqueID(const QString& itemUniqueID, const QString& targetUniqueID,
                                            float value);
    void sendMIDIEvent(const MIDIEvent& event, const QString& targetUniqueID, const QString& itemUniqueID);

    // Calls the window controller's receiveMIDIEvent; false when it has none.
    static bool deliverMIDIEvent(QObject* windowController, const MIDIEvent& event,
                                 const QString& itemUniqueID);

private:
    void performMIDIEventFromDevice(qint32 deviceUniqueID, const MIDIEvent& event,
                                    const std::optional<QString>& exceptBindingTargetUniqueID);
    QList<MIDIBinding> feedbackBindings(const QString& itemUniqueID, const QString& targetUniqueID) const;

    MIDIBindingList* mBindings;
    const MIDIBindingTargets& mTargets;
    QPointer<MIDIController> mMIDIController;
    MIDILearnPresenter* mLearnPresenter = nullptr;
    std::function<void()> mSave;
    bool mIsLearningMIDI = false;
    QString mMIDITargetUniqueID;
    QString mMIDITargetItemUniqueID;
    // Dispatches in progress: windows acting on a dispatched event send feedback, which must not dispatch
    // again (two documents bound to one control would toggle each other for ever).
    int mDispatchDepth = 0;
};
