/*
 * Converts a binding to and from the dictionary kept in the preferences, and names the action an
 * item ID stands for. Reading is tolerant: each key is checked by itself, and a missing or
 * mistyped one falls back without rejecting the rest of the binding.
 */
#include "MIDIBinding.h"

#include <QHash>

namespace {

// The action names, by the first four characters of an item ID.
const QHash<QString, QString>& actionNames() {
    static const QHash<QString, QString> names{
        {"1001", "Chain"},
        {"1002", "Auto-Chain"},
        {"1003", "Loop"},
        {"1004", "Playback Controls"},
        {"1005", "Duck"},
        {"1006", "Volume"},
        {"1007", "Microphone"},
        {"1008", "Fade Other Documents"},
        {"2001", "Playback Controls"},
        {"2002", "Duck"},
        {"2003", "Loop"},
        {"2004", "Volume"},
        {"2008", "Fade Other Documents"},
        {"3001", "Output Stop"},
        {"3002", "Output Pause"},
        {"3003", "Output Duck"},
        {"3004", "Output Volume"},
    };
    return names;
}

// A missing key gives an invalid variant, whose conversion fails, so the fallback is used. Text is
// refused even when it reads as a number: "5" gives the fallback.
int intValue(const QVariantMap& d, const char* key, int fallback) {
    const QVariant value = d.value(QLatin1String(key));
    bool ok = false;
    const qlonglong number = value.toLongLong(&ok);
    if (!ok || value.typeId() == QMetaType::QString)
        return fallback;
    return int(number);
}

// Strings only: a number stored under the key gives the fallback, not its digits.
QString stringValue(const QVariantMap& d, const char* key, const QString& fallback) {
    const QVariant value = d.value(QLatin1String(key));
    return value.typeId() == QMetaType::QString ? value.toString() : fallback;
}

} // namespace

QVariantMap MIDIBinding::dictionary() const {
    QVariantMap d;
    d.insert(QStringLiteral("MIDIDeviceUniqueID"), MIDIDeviceUniqueID);
    d.insert(QStringLiteral("MIDIChannel"), MIDIChannel);
    d.insert(QStringLiteral("MIDIMessageType"), MIDIMessageType);
    d.insert(QStringLiteral("MIDINoteOrControl"), MIDINoteOrControl);
    d.insert(QStringLiteral("bindingType"), bindingType);
    d.insert(QStringLiteral("bindingTargetType"), bindingTargetType);
    // Null and empty differ here: a null string leaves its key out, an empty one is written. A
    // null device name or label therefore reads back as "Unknow", while an empty one stays empty.
    if (!bindingTargetUniqueID.isNull())
        d.insert(QStringLiteral("bindingTargetUniqueID"), bindingTargetUniqueID);
    // The item ID is written in every case, null as empty, because bindings are looked up by it.
    d.insert(QStringLiteral("bindingTargetItemUniqueID"),
             bindingTargetItemUniqueID.isNull() ? QStringLiteral("") : bindingTargetItemUniqueID);
    if (!MIDIDeviceName.isNull())
        d.insert(QStringLiteral("MIDIDeviceName"), MIDIDeviceName);
    if (!bindingLabel.isNull())
        d.insert(QStringLiteral("bindingLabel"), bindingLabel);
    return d;
}

MIDIBinding MIDIBinding::fromDictionary(const QVariantMap& d) {
    MIDIBinding binding;
    // Device and channel fall back to -1, since 0 is a usable channel value.
    binding.MIDIDeviceUniqueID = intValue(d, "MIDIDeviceUniqueID", -1);
    binding.MIDIChannel = intValue(d, "MIDIChannel", -1);
    binding.MIDIMessageType = intValue(d, "MIDIMessageType", 0);
    binding.MIDINoteOrControl = intValue(d, "MIDINoteOrControl", 0);
    // A binding without this key gets type 0, which is not LearnedBinding, so it is kept in the
    // list but not dispatched.
    binding.bindingType = intValue(d, "bindingType", 0);
    binding.bindingTargetType = intValue(d, "bindingTargetType", 0);
    binding.bindingTargetUniqueID = stringValue(d, "bindingTargetUniqueID", QStringLiteral(""));
    binding.bindingTargetItemUniqueID = stringValue(d, "bindingTargetItemUniqueID", QStringLiteral(""));
    binding.MIDIDeviceName = stringValue(d, "MIDIDeviceName", QStringLiteral("Unknow"));
    binding.bindingLabel = stringValue(d, "bindingLabel", QStringLiteral("Unknow"));
    return binding;
}

// Only the prefix counts: "1003" and "1003:x" both give "Loop". A prefix outside the table, such
// as that of "2005:1:2", gives "Press Key".
QString MIDIBinding::displayNameOfItemUniqueID(const QString& itemUniqueID) {
    if (itemUniqueID.size() < 4)
        return {};
    // Preset buttons ("2005:bank:button") and the preset microphone share "2005".
    return actionNames().value(itemUniqueID.left(4), QStringLiteral("Press Key"));
}
