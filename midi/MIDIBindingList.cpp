#include "MIDIBindingList.h"

void MIDIBindingList::setBindingsWithArrayOfDictionaries(const QVariantList& dictionaries) {
    mBindings.clear();
    for (const QVariant& value : dictionaries)
        if (value.typeId() == QMetaType::QVariantMap)
            mBindings.append(MIDIBinding::fromDictionary(value.toMap()));
    emit bindingsChanged();
}

QVariantList MIDIBindingList::arrayOfDictionaries() const {
    QVariantList list;
    for (const MIDIBinding& binding : mBindings)
        list.append(binding.dictionary());
    return list;
}

void MIDIBindingList::addBinding(const MIDIBinding& binding) {
    mBindings.append(binding);
    emit bindingsChanged();
}

void MIDIBindingList::deleteBinding(const MIDIBinding& binding) {
    const qsizetype index = mBindings.indexOf(binding);
    if (index >= 0)
        deleteBindingAtIndex(int(index));
}

void MIDIBindingList::deleteBindingAtIndex(int index) {
    if (index < 0 || index >= mBindings.size())
        return;
    mBindings.removeAt(index);
    emit bindingsChanged();
}

void MIDIBindingList::deleteBindingWithTargetItemUniqueID(const QString& itemUniqueID) {
    if (mBindings.removeIf([&](const MIDIBinding& b) { return b.bindingTargetItemUniqueID == itemUniqueID; }))
        emit bindingsChanged();
}

void MIDIBindingList::deleteBindingWithTargetUniqueID(const QString& targetUniqueID,
                                                      const QString& itemUniqueID) {
    if (mBindings.removeIf([&](const MIDIBinding& b) {
            return b.bindingTargetUniqueID == targetUniqueID && b.bindingTargetItemUniqueID == itemUniqueID;
        }))
        emit bindingsChanged();
}

void MIDIBindingList::deleteBindings(const QList<MIDIBinding>& bindings) {
    bool removed = false;
    for (const MIDIBinding& binding : bindings) {
        const qsizetype index = mBindings.indexOf(binding);
        if (index >= 0) {
            mBindings.removeAt(index);
            removed = true;
        }
    }
    if (removed)
        emit bindingsChanged();
}

QList<MIDIBinding> MIDIBindingList::bindingsWithDeviceUniqueID(qint32 deviceUniqueID, int channel,
                                                               int messageType, int noteOrControl) const {
    QList<MIDIBinding> found;
    for (const MIDIBinding& b : mBindings)
        if (b.MIDIDeviceUniqueID == deviceUniqueID && b.MIDIChannel == channel &&
            b.MIDIMessageType == messageType && b.MIDINoteOrControl == noteOrControl)
            found.append(b);
    return found;
}

QList<MIDIBinding> MIDIBindingList::bindingsWithTargetUniqueID(const QString& targetUniqueID,
                                                               const QString& itemUniqueID) const {
    QList<MIDIBinding> found;
    for (const MIDIBinding& b : mBindings)
        if (b.bindingTargetUniqueID == targetUniqueID && b.bindingTargetItemUniqueID == itemUniqueID)
            found.append(b);
    return found;
}

QList<MIDIBinding> MIDIBindingList::bindingsWithTargetItemUniqueID(const QString& itemUniqueID) const {
    QList<MIDIBinding> found;
    for (const MIDIBinding& b : mBindings)
        if (b.bindingTargetItemUniqueID == itemUniqueID)
            found.append(b);
    return found;
}
