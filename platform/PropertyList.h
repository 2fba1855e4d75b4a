// Property lists (XML and binary) to and from QVariant, through libplist. Any thread; no shared state.
// Kinds: bool, qint64 (integers), double (reals), QString, QByteArray, QDateTime (UTC), QVariantList,
// QVariantMap, and PropertyList::UID for keyed archives. Integers, reals and Booleans keep their kind.
#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QVariant>

#include <atomic>
#include <limits>
#include <memory>
#include <vector>

class QIODevice;

namespace platform {

class PropertyList {
public:
    enum class Format { XML, Binary };
    // Property-list dates count from 2001-01-01 00:00:00 UTC.
    static constexpr qint64 ReferenceDateMSecsSinceEpoch = 978307200000LL;

    // A keyed archive's object reference.
    struct UID {
        quint64 value = 0;
        bool operator==(const UID& other) const { return value == other.value; }
    };

    // Reads either format; an invalid QVariant and *error on failure. An XML list that libplist would build
    // more than 512 levels deep, or whose dictionary keys it would take too long to file, is refused before
    // it is built. Setting *cancelled (from another thread, or a signal handler) ends a long read early, as a
    // failure.
    static QVariant read(const QByteArray& data, QString* error = nullptr, Format* format = nullptr,
                         const std::atomic<bool>* cancelled = nullptr);
    // What a reader of one kind of file knows its files never exceed: a list beyond is refused before
    // it is built (a waveform of one dictionary of a few numbers that names a value 100 M times).
    struct Shape {
        // Levels of arrays and dictionaries, the top one being 1.
        int maxDepth = 512;
        // Values built, each reference to a shared one counted (binary), or taken from the tree (XML).
        quint64 maxValues = std::numeric_limits<quint64>::max();
    };
    static QVariant read(const QByteArray& data, const Shape& shape, QString* error = nullptr,
                         const std::atomic<bool>* cancelled = nullptr);
    // XML is written as the macOS tools write it. An empty result and *error when a value has no
    // property-list kind (an invalid QVariant, a QObject, ...).
    static QByteArray write(const QVariant& value, Format format = Format::XML, QString* error = nullptr);

    // The binary form written into a device as values come, for lists too large to hold twice: only the
    // offsets of what was written stay in memory. Values are added whole (their members first), or as a
    // container of objects added before; equal values are written once between two flushes. One thread.
    class BinaryStream {
    public:
        explicit BinaryStream(QIODevice* device);
        ~BinaryStream();
        BinaryStream(const BinaryStream&) = delete;
        BinaryStream& operator=(const BinaryStream&) = delete;
        // The object's index, or -1 with error() when the value has no property-list form.
        qint64 add(const QVariant& value);
        qint64 addArray(const std::vector<quint32>& items);
        // A dictionary's keys (objects added before), then its values.
        qint64 addDictionary(const std::vector<quint32>& keysThenValues);
        // Writes what was added to the device; worth it once pendingBytes() grows.
        bool flush();
        quint64 pendingBytes() const;
        // Writes the rest and the table, with `top` as the root.
        bool finish(qint64 top);
        QString error() const;

    private:
        struct Writer;
        std::unique_ptr<Writer> mWriter;
    };

    // Only a regular file is read, and only up to maxBytes (beyond, or for a FIFO or a device, an error).
    // Setting *cancelled ends the reading early, as read() does.
    static QVariant readFile(const QString& path, QString* error = nullptr, Format* format = nullptr,
                             qint64 maxBytes = std::numeric_limits<qint32>::max(),
                             const std::atomic<bool>* cancelled = nullptr);
    // Atomic: a failed write leaves the old file as it was.
    static bool writeFile(const QString& path, const QVariant& value, Format format = Format::XML,
                          QString* error = nullptr);

private:
    static QVariant readShaped(const QByteArray& data, const Shape& shape, QString* error, Format* format,
                               const std::atomic<bool>* cancelled);
};

} // namespace platform

Q_DECLARE_METATYPE(platform::PropertyList::UID)
