// One incoming MIDI message (device, channel, type, note or controller) bound to one action of one target,
// with its stored dictionary form. A value; main thread.
#pragma once

#include <QString>
#include <QVariantMap>

class MIDIBinding {
public:
    enum TargetType {
        OutputPanel = 1,
        FrontPlaylistDocument = 2,
        PlaylistDocument = 3,
        FrontPresetDocument = 4,
        PresetDocument = 5,
    };
    // Only learned bindings are dispatched.
    static constexpr int LearnedBinding = 1;

    QString MIDIDeviceName = QStringLiteral("Unknow");
    qint32 MIDIDeviceUniqueID = -1;
    int MIDIChannel = -1;
    int MIDIMessageType = 0;
    int MIDINoteOrControl = 0;
    int bindingType = 0;
    int bindingTargetType = 0;
    QString bindingTargetUniqueID = QStringLiteral("");
    QString bindingTargetItemUniqueID = QStringLiteral("");
    QString bindingLabel = QStringLiteral("");

    QVariantMap dictionary() const;
    // Missing or mistyped keys take their defaults (the label then reads "Unknow").
    static MIDIBinding fromDictionary(const QVariantMap& dictionary);

    // The action's name for the first four characters of an item ID; empty for a shorter ID.
    static QString displayNameOfItemUniqueID(const QString& itemUniqueID);

    bool operator==(const MIDIBinding&) const = default;
};
