// Writes a value graph as a keyed archive ("$archiver", "$version", "$top", "$objects", UIDs and class
// records) in a property list. Any thread; no shared state.
// Strings, numbers, Booleans and data become archive values; QVariantMap -> NSDictionary, QVariantList and
// QStringList -> NSArray, QDateTime -> NSDate, ArchivedObject -> its own class. A container or string held
// twice (the same shared QVariantMap/QVariantList, or equal scalars) is written once and referenced twice.
#pragma once

#include "PropertyList.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <memory>

namespace platform {

class KeyedArchiver {
public:
    // The archive's top-level object under "root"; binary as the platform's archiver writes it.
    static QByteArray archivedDataWithRootObject(const QVariant& root,
                                                 PropertyList::Format format = PropertyList::Format::Binary,
                                                 QString* error = nullptr);
    // The archive as a property-list value, before encoding.
    static QVariant archiveWithRootObject(const QVariant& root, QString* error = nullptr);

    // The archive of a dictionary made one entry at a time, so that the entries need not all exist at
    // once; the same archive as archiveWithRootObject of the whole dictionary, except that a container
    // held by two entries is written twice. One thread at a time.
    class DictionaryArchive {
    public:
        // With a device, the archive's binary form goes into it as the entries come, and only the
        // objects' places stay in memory: end with finishWriting, not finish.
        explicit DictionaryArchive(QIODevice* device = nullptr);
        ~DictionaryArchive();
        DictionaryArchive(const DictionaryArchive&) = delete;
        DictionaryArchive& operator=(const DictionaryArchive&) = delete;
        // Entries go in key order. False, with *error, when the value cannot be archived.
        bool add(const QString& key, const QVariant& value, QString* error = nullptr);
        // The archive; the object is empty afterwards.
        QVariant finish();
        // Writes the rest of a streamed archive; false, with *error, when the device fails.
        bool finishWriting(QString* error = nullptr);

    private:
        struct State;
        std::unique_ptr<State> mState;
    };
};

} // namespace platform
