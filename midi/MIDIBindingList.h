// The MIDI bindings in insertion order, with the searches that learning, dispatch and feedback make.
// The bindings window shows it. Main thread.
#pragma once

#include "midi/MIDIBinding.h"

#include <QList>
#include <QObject>
#include <QVariantList>

class MIDIBindingList : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    const QList<MIDIBinding>& bindings() const { return mBindings; }
    int count() const { return int(mBindings.size()); }

    // Entries that are not dictionaries are left out.
    void setBindingsWithArrayOfDictionaries(const QVariantList& dictionaries);
    QVariantList arrayOfDictionaries() const;

    void addBinding(const MIDIBinding& binding);
    // The first equal binding.
    void deleteBinding(const MIDIBinding& binding);
    void deleteBindingAtIndex(int index);
    void deleteBindingWithTargetItemUniqueID(const QString& itemUniqueID);
    void deleteBindingWithTargetUniqueID(const QString& targetUniqueID, const QString& itemUniqueID);
    void deleteBindings(const QList<MIDIBinding>& bindings);

    QList<MIDIBinding> bindingsWithDeviceUniqueID(qint32 deviceUniqueID, int channel, int messageType,
                                                  int noteOrControl) const;
    QList<MIDIBinding> bindingsWithTargetUniqueID(const QString& targetUniqueID,
                                                  const QString& itemUniqueID) const;
    QList<MIDIBinding> bindingsWithTargetItemUniqueID(const QString& itemUniqueID) const;

signals:
    void bindingsChanged();

private:
    QList<MIDIBinding> mBindings;
};
