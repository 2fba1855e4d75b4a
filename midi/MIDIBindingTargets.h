// What MIDI bindings act on, as the application finds it: the output monitor and the documents' window
// controllers. Window controllers answer receiveMIDIEvent(MIDIEvent, QString) (or
// receiveMIDIEventForItemWithUniqueID(QString, int value)) and positionOfItemWithUniqueID(QString) -> QRect
// as Q_INVOKABLE methods; the output monitor also viewOfItemWithUniqueID(QString) -> QWidget*. Main thread.
#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

class MIDIBindingTargets {
public:
    virtual ~MIDIBindingTargets() = default;

    // None when it was never shown.
    virtual QObject* outputMonitoringWindowController() const = 0;
    // The front document's window controller, a playlist's or a preset's.
    virtual QObject* frontDocumentWindowController() const = 0;
    virtual QObject* windowControllerOfDocumentWithUniqueID(const QString& uniqueID) const = 0;
    // None when no open document has the ID.
    virtual std::optional<QString> displayNameOfDocumentWithUniqueID(const QString& uniqueID) const = 0;
    virtual bool hasOpenDocument() const = 0;
    // The window controllers of the open playlist, or preset, documents.
    virtual QList<QObject*> playlistWindowControllers() const = 0;
    virtual QList<QObject*> presetWindowControllers() const = 0;
};
