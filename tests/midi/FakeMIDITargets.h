// Window controllers and targets standing in for the application's documents in the MIDI tests.
#pragma once

#include "midi/MIDIBindingDispatcher.h"
#include "midi/MIDIBindingTargets.h"
#include "midi/MIDIEvent.h"
#include "platform/WindowController.h"

#include <QMap>
#include <QRect>
#include <QStringList>

#include <functional>

// A learned binding of a control change on channel 0 of the device "Pad" (101).
inline MIDIBinding learnedBinding(int targetType, const QString& target, const QString& item, int control = 7,
                                  qint32 device = 101) {
    MIDIBinding b;
    b.MIDIDeviceUniqueID = device;
    // The name stays "Pad" whatever device is passed; a caller that needs another name has to set
    // it on the result.
    b.MIDIDeviceName = QStringLiteral("Pad");
    b.MIDIChannel = 0;
    b.MIDIMessageType = MIDIEvent::ControlChange;
    b.MIDINoteOrControl = control;
    b.bindingType = MIDIBinding::LearnedBinding;
    b.bindingTargetType = targetType;
    b.bindingTargetUniqueID = target;
    b.bindingTargetItemUniqueID = item;
    return b;
}

// Records what it receives; onReceive lets a test act like a window that sends feedback.
class FakeMIDIWindowController : public platform::WindowController {
    Q_OBJECT
public:
    // The tests give the controller the ID of its document as its name, so that onReceive can name
    // the sender when it returns feedback.
    explicit FakeMIDIWindowController(QString name = {}) : mName(std::move(name)) {}

    // Invokable because the targets hand out plain QObject pointers, so the method is found by
    // name through the meta-object.
    Q_INVOKABLE void receiveMIDIEvent(const MIDIEvent& event, const QString& itemUniqueID) {
        received << itemUniqueID;
        events << event;
        // Runs after the event is recorded, so feedback sent from here already finds this delivery
        // in the lists, even when it leads to another one.
        if (onReceive)
            onReceive(event, itemUniqueID);
    }
    // An item without an entry in positions gets a fixed, recognisable rectangle instead of an
    // empty one.
    Q_INVOKABLE QRect positionOfItemWithUniqueID(const QString& itemUniqueID) const {
        return positions.value(itemUniqueID, QRect(10, 20, 30, 40));
    }

    QString mName;
    QStringList received;
    QList<MIDIEvent> events;
    QMap<QString, QRect> positions;
    std::function<void(const MIDIEvent&, const QString&)> onReceive;
};

// Takes only the item and the value byte.
class ValueOnlyWindowController : public platform::WindowController {
    Q_OBJECT
public:
    // Has another name and signature than receiveMIDIEvent and no event argument, so a caller has
    // to look for this form separately and pass the value byte alone.
    Q_INVOKABLE bool receiveMIDIEventForItemWithUniqueID(const QString& itemUniqueID, int parameter2) {
        received << qMakePair(itemUniqueID, parameter2);
        return true;
    }
    QList<QPair<QString, int>> received;
};

// Answers nothing of the MIDI methods.
class SilentWindowController : public platform::WindowController {
    Q_OBJECT
};

// The window controller is borrowed, usually from a fixture member, and may be null for a document
// without a window.
struct FakeDocument {
    QString uniqueID;
    QString displayName;
    bool preset = false;
    QObject* windowController = nullptr;
};

// Answers the dispatcher's questions about open documents from public fields, which a test may
// change between two events. Lookups take the first document with the ID, so IDs should be unique.
class FakeMIDITargets : public MIDIBindingTargets {
public:
    QObject* outputMonitoringWindowController() const override { return outputMonitor; }
    QObject* frontDocumentWindowController() const override { return front; }
    QObject* windowControllerOfDocumentWithUniqueID(const QString& uniqueID) const override {
        for (const FakeDocument& document : documents)
            if (document.uniqueID == uniqueID)
                return document.windowController;
        // An unknown ID gives the same null as a document without a window; callers can't tell the
        // two apart here.
        return nullptr;
    }
    std::optional<QString> displayNameOfDocumentWithUniqueID(const QString& uniqueID) const override {
        for (const FakeDocument& document : documents)
            if (document.uniqueID == uniqueID)
                return document.displayName;
        // No value means no such document, which differs from a document whose name is empty.
        return std::nullopt;
    }
    bool hasOpenDocument() const override { return !documents.isEmpty(); }
    QList<QObject*> playlistWindowControllers() const override { return controllers(false); }
    QList<QObject*> presetWindowControllers() const override { return controllers(true); }

    // Keeps the order of documents and leaves out those without a window, so the lists hold no
    // null pointers.
    QList<QObject*> controllers(bool presets) const {
        QList<QObject*> list;
        for (const FakeDocument& document : documents)
            if (document.preset == presets && document.windowController)
                list << document.windowController;
        return list;
    }

    QObject* outputMonitor = nullptr;
    QObject* front = nullptr;
    QList<FakeDocument> documents;
};

// Takes the place of the popover in which the user picks the kind of target while learning.
class FakeLearnPresenter : public MIDILearnPresenter {
public:
    void showLearnPopover(QWidget*, const QRect& rect, int targetType) override {
        shown = true;
        shownRect = rect;
        // Starts the choice at the offered type, so a test that wants another one must set chosen
        // after this call and before the next MIDI event.
        chosen = targetType;
    }
    // Leaves chosen as it is, so the choice can still be read once the popover is closed.
    void closeLearnPopover() override { shown = false; }
    int chosenTargetType() const override { return chosen; }

    bool shown = false;
    QRect shownRect;
    int chosen = 3;
};
