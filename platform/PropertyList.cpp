#include "PropertyList.h"

#include "AtomicFile.h"
#include "RegularFile.h"
#include "XmlPlistScan.h"

#include <QDateTime>
#include <QHash>
#include <QIODevice>
#include <QStringList>
#include <QTimeZone>
#include <QVariantHash>
#include <QVariantList>
#include <QVariantMap>

#include <plist/plist.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

namespace {

// Guards the stack against absurdly deep (damaged) documents.
constexpr int kMaximumDepth = 512;
// What reading a binary list may take in memory: a few times its size (a station's clip database takes
// seven, a list of nothing but small dictionaries some twenty-five), and never less than this floor. Each
// object is built once, whichever references name it, so a small file cannot build more.
constexpr quint64 kDecodedBytesPerFileByte = 32;
constexpr quint64 kMinimumDecodedBytes = quint64(16) << 20;
// What keeping a built object for the next reference to it takes, and what a dictionary entry takes.
constexpr quint64 kShareEntryBytes = 64;
constexpr quint64 kEntryBytes = 96;
// Texts and data from this length on are kept from the first time they are built.
constexpr quint64 kShareAtOnceBytes = 64;

struct PlistDeleter {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

// A long reading ends early when its caller cancels it.
bool stopRequested(const std::atomic<bool>* cancelled) {
    return cancelled && cancelled->load(std::memory_order_relaxed);
}
QString stoppedReason() {
    return QStringLiteral("The reading was cancelled");
}

// Past this size libplist's reading, which cannot be stopped, takes a noticeable time.
constexpr qsizetype kParseAsideBytes = qsizetype(4) << 20;

// libplist's tree of an XML list. A large one is built on a thread of its own, which the caller leaves to
// finish (and free what it built) when the reading is to stop: nullptr then, with *stopped set.
plist_t xmlTree(const QByteArray& data, const std::atomic<bool>* cancelled, bool* stopped) {
    plist_t root = nullptr;
    if (data.size() < kParseAsideBytes) {
        plist_from_xml(data.constData(), uint32_t(data.size()), &root);
        return root;
    }
    struct Parse {
        QByteArray data;
        std::mutex mutex;
        std::condition_variable done;
        plist_t root = nullptr;
        bool finished = false;
        bool abandoned = false;
    };
    auto parse = std::make_shared<Parse>();
    parse->data = data;
    std::thread([parse] {
        plist_t built = nullptr;
        plist_from_xml(parse->data.constData(), uint32_t(parse->data.size()), &built);
        std::unique_lock lock(parse->mutex);
        if (parse->abandoned) {
            lock.unlock();
            plist_free(built);
            return;
        }
        parse->root = built;
        parse->finished = true;
        parse->done.notify_all();
    }).detach();
    std::unique_lock lock(parse->mutex);
    while (!parse->done.wait_for(lock, std::chrono::milliseconds(20), [&] { return parse->finished; }))
        if (stopRequested(cancelled)) {
            parse->abandoned = true;
            *stopped = true;
            return nullptr;
        }
    return parse->root;
}

// Dates are kept as seconds from the reference date in a double, as the binary form stores them. Past
// this (some 300,000 years) a value is damage, not a date.
constexpr double kDateSecondsLimit = 1e13;

QDateTime dateFromReferenceSeconds(double value) {
    // Whole seconds and microseconds, as libplist hands dates over.
    const qint64 seconds = qint64(value);
    const qint64 microseconds = qint64(std::fabs((value - double(seconds)) * 1000000));
    return QDateTime::fromMSecsSinceEpoch(
        PropertyList::ReferenceDateMSecsSinceEpoch + seconds * 1000 + microseconds / 1000, QTimeZone::utc());
}

// A one-object binary list holding a date: libplist takes and gives the date's whole value (a double)
// only through its binary form.
QByteArray binaryDate(double value) {
    QByteArray bytes = QByteArrayLiteral("bplist00");
    quint64 bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    bytes.append(char(0x33));
    for (int shift = 56; shift >= 0; shift -= 8)
        bytes.append(char((bits >> shift) & 0xFF));
    bytes.append(char(8)); // the offset table: the object at 8
    QByteArray trailer(32, '\0');
    trailer[6] = 1;   // offset size
    trailer[7] = 1;   // reference size
    trailer[15] = 1;  // one object
    trailer[31] = 17; // the offset table's position
    return bytes + trailer;
}

bool wholeDateValue(plist_t node, double& value) {
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(node, &bytes, &length);
    const bool ok = bytes && length >= 17 && uchar(bytes[8]) == 0x33;
    if (ok) {
        quint64 bits = 0;
        for (int i = 9; i < 17; ++i)
            bits = (bits << 8) | uchar(bytes[i]);
        std::memcpy(&value, &bits, sizeof value);
    }
    plist_to_bin_free(bytes);
    return ok && std::isfinite(value) && std::abs(value) <= kDateSecondsLimit;
}

plist_t dateNode(double value) {
    const QByteArray bytes = binaryDate(value);
    plist_t node = nullptr;
    plist_from_bin(bytes.constData(), uint32_t(bytes.size()), &node);
    if (node && plist_get_node_type(node) != PLIST_DATE) {
        plist_free(node);
        node = nullptr;
    }
    return node;
}

// What an XML tree may still give: values left before the shape's bound.
struct NodeBudget {
    quint64 valuesLeft = std::numeric_limits<quint64>::max();
};

QString tooManyValuesReason() {
    return QStringLiteral("The property list holds more values than a file of its kind ever holds");
}

bool fromNode(plist_t node, QVariant& out, int depth, QString& error, const std::atomic<bool>* cancelled,
              NodeBudget& budget) {
    if (depth > kMaximumDepth) {
        error = QStringLiteral("The property list is nested too deeply");
        return false;
    }
    if (budget.valuesLeft-- == 0) {
        error = tooManyValuesReason();
        return false;
    }
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t value = 0;
        plist_get_bool_val(node, &value);
        out = QVariant(value != 0);
        return true;
    }
    case PLIST_UINT: {
        // libplist keeps signed integers in two's complement.
        uint64_t value = 0;
        plist_get_uint_val(node, &value);
        out = QVariant(qint64(value));
        return true;
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        out = QVariant(value);
        return true;
    }
    case PLIST_STRING:
    case PLIST_KEY: {
        uint64_t length = 0;
        const char* text = plist_get_string_ptr(node, &length);
        out = QVariant(text ? QString::fromUtf8(text, qsizetype(length)) : QString(""));
        return true;
    }
    case PLIST_DATA: {
        uint64_t length = 0;
        const char* bytes = plist_get_data_ptr(node, &length);
        out = QVariant(bytes ? QByteArray(bytes, qsizetype(length)) : QByteArray(""));
        return true;
    }
    case PLIST_DATE: {
        int32_t seconds = 0, microseconds = 0;
        plist_get_date_val(node, &seconds, &microseconds);
        // libplist hands dates over in 32 bits (1932 to 2068); one beyond comes back at a limit and is
        // taken from the whole value it keeps.
        if (seconds == std::numeric_limits<int32_t>::min() ||
            seconds == std::numeric_limits<int32_t>::max()) {
            double value = 0;
            if (!wholeDateValue(node, value)) {
                error = QStringLiteral("A date of the property list cannot be read");
                return false;
            }
            out = QVariant(dateFromReferenceSeconds(value));
            return true;
        }
        const qint64 msecs =
            PropertyList::ReferenceDateMSecsSinceEpoch + qint64(seconds) * 1000 + microseconds / 1000;
        out = QVariant(QDateTime::fromMSecsSinceEpoch(msecs, QTimeZone::utc()));
        return true;
    }
    case PLIST_UID: {
        uint64_t value = 0;
        plist_get_uid_val(node, &value);
        out = QVariant::fromValue(PropertyList::UID{value});
        return true;
    }
    case PLIST_ARRAY: {
        // Walked with an iterator: libplist finds an item by index from the array's head, which made
        // reading a large archive quadratic.
        QVariantList list;
        list.reserve(plist_array_get_size(node));
        plist_array_iter iter = nullptr;
        plist_array_new_iter(node, &iter);
        for (;;) {
            plist_t child = nullptr;
            plist_array_next_item(node, iter, &child);
            if (!child)
                break;
            if (stopRequested(cancelled)) {
                error = stoppedReason();
                free(iter);
                return false;
            }
            QVariant item;
            if (!fromNode(child, item, depth + 1, error, cancelled, budget)) {
                free(iter);
                return false;
            }
            list.append(std::move(item));
        }
        free(iter);
        out = QVariant(std::move(list));
        return true;
    }
    case PLIST_DICT: {
        // XML has no UID element: the macOS tools write a UID as a dictionary of one "CF$UID" integer.
        if (plist_dict_get_size(node) == 1) {
            plist_t uid = plist_dict_get_item(node, "CF$UID");
            if (uid && plist_get_node_type(uid) == PLIST_UINT) {
                uint64_t value = 0;
                plist_get_uint_val(uid, &value);
                out = QVariant::fromValue(PropertyList::UID{value});
                return true;
            }
        }
        QVariantMap map;
        plist_dict_iter iter = nullptr;
        plist_dict_new_iter(node, &iter);
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, iter, &key, &value);
            if (!value) {
                free(key);
                break;
            }
            QVariant item;
            const QString name = QString::fromUtf8(key ? key : "");
            free(key);
            if (stopRequested(cancelled)) {
                error = stoppedReason();
                free(iter);
                return false;
            }
            if (!fromNode(value, item, depth + 1, error, cancelled, budget)) {
                free(iter);
                return false;
            }
            map.insert(name, item);
        }
        free(iter);
        out = QVariant(map);
        return true;
    }
    default:
        error = QStringLiteral("The property list holds a value of unknown kind");
        return false;
    }
}

// The binary form read straight into values, in one pass: libplist's reader first builds a tree of its
// own that cannot be stopped, which a station's clip database fills for seconds. Every offset, length
// and reference is checked against the data; a damaged list gives an error.
class BinaryReader {
public:
    BinaryReader(const QByteArray& data, const PropertyList::Shape& shape, const std::atomic<bool>* cancelled)
        : mData(reinterpret_cast<const uchar*>(data.constData())), mSize(quint64(data.size())), mShape(shape),
          mCancelled(cancelled) {}

    QString error;

    bool read(QVariant& out) {
        if (mSize < 8 + 32)
            return fail(QStringLiteral("The binary property list is damaged"));
        const quint64 trailer = mSize - 32;
        mOffsetSize = mData[trailer + 6];
        mRefSize = mData[trailer + 7];
        mCount = bigEndian(trailer + 8, 8);
        const quint64 top = bigEndian(trailer + 16, 8);
        mTableOffset = bigEndian(trailer + 24, 8);
        if (mOffsetSize < 1 || mOffsetSize > 8 || mRefSize < 1 || mRefSize > 8 || mCount == 0 ||
            top >= mCount || mTableOffset < 8 || mTableOffset >= trailer ||
            mCount > (trailer - mTableOffset) / mOffsetSize)
            return fail(QStringLiteral("The binary property list is damaged"));
        // Objects lie before the offset table: one mark per byte there.
        mInProgress.assign(size_t(mTableOffset), false);
        mSeen.assign(size_t(mTableOffset), false);
        mBudget = std::max(kMinimumDecodedBytes, mSize * kDecodedBytesPerFileByte);
        return object(top, out, 0);
    }

private:
    const uchar* mData;
    quint64 mSize;
    PropertyList::Shape mShape;
    const std::atomic<bool>* mCancelled;
    int mOffsetSize = 0, mRefSize = 0;
    quint64 mCount = 0, mTableOffset = 0, mValues = 0;
    // By offset: several indices of the offset table may name the same bytes.
    std::vector<bool> mInProgress;
    // What an object builds is kept by its offset and handed out again, never built anew, whichever index
    // names it: containers and long texts and data from the first time, short ones from the second.
    std::vector<bool> mSeen;
    QHash<quint64, QVariant> mShared;
    quint64 mBudget = 0, mDecodedBytes = 0;

    // Counts what a value takes in memory; false, with the reason, past the budget.
    bool charge(quint64 bytes) {
        mDecodedBytes += bytes;
        if (mDecodedBytes <= mBudget)
            return true;
        return fail(QStringLiteral("The property list would take more than %1 MB of memory to read, too much "
                                   "for a file of %2 KB: it is damaged")
                        .arg(mBudget >> 20)
                        .arg((mSize + 1023) / 1024));
    }

    bool fail(const QString& text) {
        if (error.isEmpty())
            error = text;
        return false;
    }
    bool damaged() { return fail(QStringLiteral("The binary property list is damaged")); }
    // Callers have checked that the bytes lie before the offset table.
    quint64 bigEndian(quint64 at, int size) const {
        quint64 value = 0;
        for (int i = 0; i < size; ++i)
            value = (value << 8) | mData[at + quint64(i)];
        return value;
    }
    // The objects lie between the header and the offset table.
    bool fits(quint64 at, quint64 length) const {
        return at >= 8 && at <= mTableOffset && length <= mTableOffset - at;
    }
    // A count in the marker, or in the integer after it; `at` moves past it.
    bool count(int info, quint64& at, quint64& value) {
        if (info != 0x0F) {
            value = quint64(info);
            return true;
        }
        if (!fits(at, 1) || (mData[at] >> 4) != 0x1)
            return damaged();
        const int size = 1 << (mData[at] & 0x0F);
        if (size > 8 || !fits(at + 1, quint64(size)))
            return damaged();
        value = bigEndian(at + 1, size);
        at += 1 + quint64(size);
        return true;
    }
    bool references(quint64 at, quint64 number, std::vector<quint64>& refs) {
        if (number > (mTableOffset - std::min(at, mTableOffset)) / quint64(mRefSize) ||
            !fits(at, number * quint64(mRefSize)))
            return damaged();
        refs.resize(size_t(number));
        for (quint64 i = 0; i < number; ++i) {
            refs[size_t(i)] = bigEndian(at + i * quint64(mRefSize), mRefSize);
            if (refs[size_t(i)] >= mCount)
                return damaged();
        }
        return true;
    }

    bool object(quint64 index, QVariant& out, int depth) {
        if (depth > kMaximumDepth)
            return fail(QStringLiteral("The property list is nested too deeply"));
        if (stopRequested(mCancelled))
            return fail(stoppedReason());
        // Each reference takes at least a byte, and what it names is built once: more values than bytes
        // means a damaged file.
        if (++mValues > mSize || !charge(sizeof(QVariant)))
            return mValues > mSize ? damaged() : false;
        if (mValues > mShape.maxValues)
            return fail(tooManyValuesReason());
        const quint64 at = bigEndian(mTableOffset + index * quint64(mOffsetSize), mOffsetSize);
        if (!fits(at, 1) || at == mTableOffset)
            return damaged();
        if (auto shared = mShared.constFind(at); shared != mShared.constEnd()) {
            out = shared.value();
            return true;
        }
        const int kind = mData[at] >> 4, info = mData[at] & 0x0F;
        quint64 body = at + 1;
        switch (kind) {
        case 0x0:
            if (info != 0x8 && info != 0x9)
                break;
            out = QVariant(info == 0x9);
            return true;
        case 0x1: {
            // Sixteen-byte integers keep their low eight bytes, as libplist reads them.
            const int size = 1 << std::min(info, 4);
            if (info > 4 || !fits(body, quint64(size)))
                return damaged();
            out = QVariant(qint64(bigEndian(body + quint64(size > 8 ? size - 8 : 0), std::min(size, 8))));
            return true;
        }
        case 0x2:
        case 0x3: {
            const int size = 1 << info;
            if ((size != 4 && size != 8) || !fits(body, quint64(size)) || (kind == 0x3 && size != 8))
                return damaged();
            double value = 0;
            if (size == 4) {
                const quint32 bits = quint32(bigEndian(body, 4));
                float single = 0;
                std::memcpy(&single, &bits, sizeof single);
                value = single;
            } else {
                const quint64 bits = bigEndian(body, 8);
                std::memcpy(&value, &bits, sizeof value);
            }
            if (kind == 0x2) {
                out = QVariant(value);
                return true;
            }
            if (!std::isfinite(value) || std::abs(value) > kDateSecondsLimit)
                return damaged();
            out = QVariant(dateFromReferenceSeconds(value));
            return true;
        }
        case 0x4:
        case 0x5:
        case 0x6: {
            quint64 length = 0;
            if (!count(info, body, length))
                return false;
            const quint64 bytes = kind == 0x6 ? length * 2 : length;
            if (length > mSize || !fits(body, bytes))
                return damaged();
            if (!charge(kShareEntryBytes + (kind == 0x4 ? bytes : length * 2)))
                return false;
            const char* start = reinterpret_cast<const char*>(mData + body);
            if (kind == 0x4) {
                out = QVariant(QByteArray(start, qsizetype(bytes)));
            } else if (kind == 0x5) {
                out = QVariant(QString::fromUtf8(start, qsizetype(bytes)));
            } else {
                QString text(qsizetype(length), Qt::Uninitialized);
                for (quint64 i = 0; i < length; ++i)
                    text[qsizetype(i)] = QChar(char16_t(bigEndian(body + 2 * i, 2)));
                out = QVariant(text);
            }
            // A short one is kept once it is named again: most are named once.
            if (bytes >= kShareAtOnceBytes || mSeen[size_t(at)])
                mShared.insert(at, out);
            mSeen[size_t(at)] = true;
            return true;
        }
        case 0x8: {
            if (!fits(body, quint64(info) + 1) || info > 7)
                return damaged();
            out = QVariant::fromValue(PropertyList::UID{bigEndian(body, info + 1)});
            return true;
        }
        case 0xA:
        case 0xD: {
            quint64 number = 0;
            if (!count(info, body, number))
                return false;
            if (mInProgress[size_t(at)])
                return fail(QStringLiteral("The binary property list refers to a container inside itself"));
            // The top container is at depth 0, on the first level (the general bound is kept above).
            if (mShape.maxDepth < kMaximumDepth && depth >= mShape.maxDepth)
                return fail(QStringLiteral("The property list is nested more than %1 levels deep")
                                .arg(mShape.maxDepth));
            // A dictionary's keys differ, so it has no more entries than the file has objects (and its
            // count doubled could wrap).
            if (kind == 0xD && number > mCount)
                return damaged();
            std::vector<quint64> refs;
            if (!references(body, kind == 0xD ? number * 2 : number, refs) ||
                !charge(kShareEntryBytes + number * (kind == 0xD ? kEntryBytes : sizeof(QVariant))))
                return false;
            mInProgress[size_t(at)] = true;
            const bool ok = kind == 0xA ? array(refs, out, depth) : dictionary(refs, out, depth);
            mInProgress[size_t(at)] = false;
            if (ok && number > 0)
                mShared.insert(at, out);
            return ok;
        }
        default:
            break;
        }
        return fail(QStringLiteral("The property list holds a value of unknown kind"));
    }

    bool array(const std::vector<quint64>& refs, QVariant& out, int depth) {
        QVariantList list;
        list.reserve(qsizetype(refs.size()));
        for (const quint64 ref : refs) {
            QVariant item;
            if (!object(ref, item, depth + 1))
                return false;
            list.append(std::move(item));
        }
        out = QVariant(std::move(list));
        return true;
    }

    bool dictionary(const std::vector<quint64>& refs, QVariant& out, int depth) {
        const size_t number = refs.size() / 2;
        QVariantMap map;
        for (size_t i = 0; i < number; ++i) {
            QVariant key, value;
            if (!object(refs[i], key, depth + 1))
                return false;
            if (key.typeId() != QMetaType::QString)
                return fail(QStringLiteral("A dictionary key is not a string"));
            if (!object(refs[number + i], value, depth + 1))
                return false;
            map.insert(key.toString(), std::move(value));
        }
        // A UID written by a tool that has none: a dictionary of one "CF$UID" integer.
        if (map.size() == 1) {
            const QVariant uid = map.value(QStringLiteral("CF$UID"));
            if (uid.typeId() == QMetaType::LongLong) {
                out = QVariant::fromValue(PropertyList::UID{quint64(uid.toLongLong())});
                return true;
            }
        }
        out = QVariant(std::move(map));
        return true;
    }
};

// Seconds and microseconds from the reference date, within the range both forms can hold.
// The XML form writes the year in four digits.
bool dateSinceReference(const QDateTime& date, qint64& seconds, qint64& microseconds, QString& error,
                        bool xml) {
    if (!date.isValid()) {
        error = QStringLiteral("An invalid date cannot be written");
        return false;
    }
    // A file system can date a file beyond what a form holds (tmpfs and btrfs keep 64-bit seconds): such a
    // date is written as the nearest one the form holds, so that it never blocks a save.
    static const QDateTime xmlEarliest(QDate(1000, 1, 1), QTime(0, 0, 0), QTimeZone::utc());
    static const QDateTime xmlLatest(QDate(9999, 12, 31), QTime(23, 59, 59), QTimeZone::utc());
    const QDateTime held = !xml                 ? date
                           : date < xmlEarliest ? xmlEarliest
                           : date > xmlLatest   ? xmlLatest
                                                : date;
    const qint64 msecs = held.toMSecsSinceEpoch() - PropertyList::ReferenceDateMSecsSinceEpoch;
    // Floor division keeps the microseconds non-negative before the reference date.
    seconds = msecs / 1000;
    qint64 rest = msecs % 1000;
    if (rest < 0) {
        seconds -= 1;
        rest += 1000;
    }
    const auto limit = qint64(kDateSecondsLimit);
    if (seconds > limit || seconds < -limit) {
        seconds = std::clamp(seconds, -limit, limit);
        rest = 0;
    }
    microseconds = rest * 1000;
    return true;
}

// The integer kinds a value may hold, as the property list stores them (two's complement).
enum class IntegerKind { None, Signed, Unsigned };

IntegerKind integerKind(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar:
        return IntegerKind::Signed;
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return IntegerKind::Unsigned;
    default:
        return IntegerKind::None;
    }
}

bool unsignedFits(const QVariant& value, QString& error) {
    const qulonglong v = value.toULongLong();
    if (v <= qulonglong(std::numeric_limits<qint64>::max()))
        return true;
    error = QStringLiteral("The integer %1 is too large for a property list").arg(v);
    return false;
}

QString noPropertyListForm(const QVariant& value) {
    return value.isValid() ? QStringLiteral("A value of type %1 has no property-list form")
                                 .arg(QString::fromLatin1(value.typeName()))
                           : QStringLiteral("An empty value has no property-list form");
}

// The binary form ("bplist00"), written here in one pass over the values: libplist's writer looks every
// value up in a table of fixed size, which made writing a large archive quadratic. Equal scalars are
// written once, as libplist does.
class BinaryWriter {
public:
    QString error;

    // Streaming: the objects added so far go to the device, and only their offsets stay; references take
    // four bytes. add() of a container or a scalar, then flush() now and then, then finish().
    explicit BinaryWriter(QIODevice* device = nullptr) : mDevice(device) {
        if (mDevice)
            put("bplist00", 8);
    }
    qint64 addValue(const QVariant& value) { return add(value, 0); }
    qint64 addContainer(bool dictionary, const std::vector<quint32>& refs) {
        const qint64 index = container(dictionary ? Object::Dictionary : Object::Array);
        setReferences(index, refs);
        return index;
    }
    quint64 pendingBytes() const { return quint64(mScalarBytes.size()) + quint64(mRefs.size()) * 4; }
    bool flush() {
        constexpr int kRefSize = 4;
        QByteArray out;
        for (const Object& object : mObjects) {
            if (mWritten + quint64(out.size()) > std::numeric_limits<quint32>::max())
                return fail(QStringLiteral("The property list is too large"));
            mOffsets.push_back(quint32(mWritten + quint64(out.size())));
            appendObject(out, object, kRefSize);
        }
        mBase += mObjects.size();
        // Equal values after this are written again: what is kept stays small.
        mObjects.clear();
        mScalarBytes.clear();
        mRefs.clear();
        mScalars.clear();
        return put(out.constData(), out.size());
    }
    bool finish(quint64 top) {
        if (!flush())
            return false;
        const quint64 tableOffset = mWritten;
        const int offsetSize = tightBytesFor(tableOffset);
        QByteArray out;
        for (const quint32 offset : mOffsets)
            appendBigEndian(out, offset, offsetSize);
        appendTrailer(out, offsetSize, 4, quint64(mOffsets.size()), top, tableOffset);
        return put(out.constData(), out.size());
    }

    bool write(const QVariant& root, QByteArray& out) {
        const qint64 top = add(root, 0);
        if (top < 0)
            return false;
        const int refSize = tightBytesFor(quint64(mObjects.size()));
        // The whole size first, so that a large list is not copied as it grows.
        quint64 size = 8;
        for (const Object& object : mObjects)
            size += object.kind == Object::Scalar ? quint64(object.length)
                                                  : 10 + quint64(object.length) * quint64(refSize);
        out.clear();
        out.reserve(qsizetype(size + quint64(mObjects.size()) * quint64(tightBytesFor(size)) + 32));
        out.append("bplist00");
        std::vector<quint64> offsets;
        offsets.reserve(mObjects.size());
        for (const Object& object : mObjects) {
            offsets.push_back(quint64(out.size()));
            appendObject(out, object, refSize);
        }
        const quint64 tableOffset = quint64(out.size());
        const int offsetSize = tightBytesFor(tableOffset);
        for (const quint64 offset : offsets)
            appendBigEndian(out, offset, offsetSize);
        appendTrailer(out, offsetSize, refSize, quint64(mObjects.size()), quint64(top), tableOffset);
        return true;
    }

private:
    // A station's clip database has millions of objects: each is a few numbers into two shared stores
    // rather than allocations of its own.
    struct Object {
        enum Kind : quint8 { Scalar, Array, Dictionary };
        quint64 start = 0;  // a scalar's encoding in mScalarBytes; a container's references in mRefs
        quint32 length = 0; // bytes; references (a dictionary's keys, then its values)
        Kind kind = Scalar;
    };
    std::vector<Object> mObjects; // from index mBase on
    quint64 mBase = 0;
    QIODevice* mDevice = nullptr;
    quint64 mWritten = 0;
    std::vector<quint32> mOffsets; // of the objects already written
    QByteArray mScalarBytes;
    std::vector<quint32> mRefs;
    // Scalars by the hash of their encoding, to write equal ones once.
    QMultiHash<size_t, quint32> mScalars;

    bool fail(const QString& text) {
        if (error.isEmpty())
            error = text;
        return false;
    }
    void appendObject(QByteArray& out, const Object& object, int refSize) const {
        if (object.kind == Object::Scalar) {
            out.append(mScalarBytes.constData() + object.start, qsizetype(object.length));
            return;
        }
        const bool dict = object.kind == Object::Dictionary;
        appendMarker(out, dict ? 0xD0 : 0xA0, dict ? object.length / 2 : object.length);
        for (quint64 i = object.start; i < object.start + object.length; ++i)
            appendBigEndian(out, mRefs[size_t(i)], refSize);
    }
    static void appendTrailer(QByteArray& out, int offsetSize, int refSize, quint64 count, quint64 top,
                              quint64 tableOffset) {
        out.append(QByteArray(6, '\0'));
        out.append(char(offsetSize));
        out.append(char(refSize));
        appendBigEndian(out, count, 8);
        appendBigEndian(out, top, 8);
        appendBigEndian(out, tableOffset, 8);
    }
    bool put(const char* bytes, qsizetype length) {
        mWritten += quint64(length);
        if (mDevice->write(bytes, length) == length)
            return true;
        return fail(QStringLiteral("The property list could not be written: %1").arg(mDevice->errorString()));
    }

    // References and offsets take as few bytes as they need.
    static int tightBytesFor(quint64 value) {
        int size = 1;
        while (size < 8 && (value >> (size * 8)) != 0)
            ++size;
        return size;
    }
    static int bytesFor(quint64 value) {
        return value <= 0xFF ? 1 : value <= 0xFFFF ? 2 : value <= 0xFFFFFFFFULL ? 4 : 8;
    }
    static void appendBigEndian(QByteArray& out, quint64 value, int size) {
        for (int shift = (size - 1) * 8; shift >= 0; shift -= 8)
            out.append(char((value >> shift) & 0xFF));
    }
    static void appendInteger(QByteArray& out, quint64 value) {
        const int size = bytesFor(value);
        out.append(char(0x10 | (size == 1 ? 0 : size == 2 ? 1 : size == 4 ? 2 : 3)));
        appendBigEndian(out, value, size);
    }
    // A kind with its count: in the marker below 15, else as an integer after it.
    static void appendMarker(QByteArray& out, int kind, size_t count) {
        if (count < 15) {
            out.append(char(kind | int(count)));
            return;
        }
        out.append(char(kind | 0x0F));
        appendInteger(out, quint64(count));
    }
    static void appendDouble(QByteArray& out, int marker, double value) {
        quint64 bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        out.append(char(marker));
        appendBigEndian(out, bits, 8);
    }

    qint64 scalar(const QByteArray& bytes) {
        const size_t key = qHash(bytes);
        for (auto it = mScalars.constFind(key); it != mScalars.constEnd() && it.key() == key; ++it) {
            const Object& known = mObjects[it.value() - mBase];
            if (known.length == quint64(bytes.size()) &&
                std::memcmp(mScalarBytes.constData() + known.start, bytes.constData(),
                            size_t(bytes.size())) == 0)
                return qint64(it.value());
        }
        const quint32 index = quint32(mBase + mObjects.size());
        mScalars.insert(key, index);
        mObjects.push_back(Object{quint64(mScalarBytes.size()), quint32(bytes.size()), Object::Scalar});
        mScalarBytes.append(bytes);
        return qint64(index);
    }
    // The container's references go to the shared store once all of them are known.
    template <typename Index>
    void setReferences(qint64 index, const std::vector<Index>& refs) {
        Object& object = mObjects[size_t(quint64(index) - mBase)];
        object.start = quint64(mRefs.size());
        object.length = quint32(refs.size());
        mRefs.insert(mRefs.end(), refs.begin(), refs.end());
    }
    qint64 string(const QString& text) {
        QByteArray bytes;
        bool ascii = true;
        for (const QChar c : text)
            ascii = ascii && c.unicode() < 0x80;
        if (ascii) {
            appendMarker(bytes, 0x50, size_t(text.size()));
            bytes.append(text.toLatin1());
        } else {
            appendMarker(bytes, 0x60, size_t(text.size()));
            for (const QChar c : text)
                appendBigEndian(bytes, c.unicode(), 2);
        }
        return scalar(std::move(bytes));
    }
    qint64 container(Object::Kind kind) {
        mObjects.push_back(Object{0, 0, kind});
        return qint64(mBase + mObjects.size() - 1);
    }

    qint64 add(const QVariant& value, int depth) {
        if (depth > kMaximumDepth) {
            error = QStringLiteral("The value is nested too deeply");
            return -1;
        }
        QByteArray bytes;
        if (value.typeId() == QMetaType::Bool)
            return scalar(QByteArray(1, value.toBool() ? '\x09' : '\x08'));
        if (const IntegerKind kind = integerKind(value); kind != IntegerKind::None) {
            if (kind == IntegerKind::Unsigned && !unsignedFits(value, error))
                return -1;
            const quint64 v = kind == IntegerKind::Signed ? quint64(value.toLongLong()) : value.toULongLong();
            // Negative numbers take all eight bytes.
            if (v > quint64(std::numeric_limits<qint64>::max())) {
                bytes.append(char(0x13));
                appendBigEndian(bytes, v, 8);
            } else {
                appendInteger(bytes, v);
            }
            return scalar(std::move(bytes));
        }
        switch (value.typeId()) {
        case QMetaType::Double:
        case QMetaType::Float: {
            // Four bytes where they hold the value exactly, as libplist writes it.
            const double real = value.toDouble();
            const float single = float(real);
            if (double(single) == real) {
                quint32 bits = 0;
                std::memcpy(&bits, &single, sizeof bits);
                bytes.append(char(0x22));
                appendBigEndian(bytes, bits, 4);
            } else {
                appendDouble(bytes, 0x23, real);
            }
            return scalar(std::move(bytes));
        }
        case QMetaType::QString:
            return string(value.toString());
        case QMetaType::QByteArray: {
            const QByteArray data = value.toByteArray();
            appendMarker(bytes, 0x40, size_t(data.size()));
            bytes.append(data);
            return scalar(std::move(bytes));
        }
        case QMetaType::QDateTime: {
            qint64 seconds = 0, microseconds = 0;
            if (!dateSinceReference(value.toDateTime(), seconds, microseconds, error, false))
                return -1;
            appendDouble(bytes, 0x33, double(seconds) + double(microseconds) / 1e6);
            return scalar(std::move(bytes));
        }
        case QMetaType::QStringList:
        case QMetaType::QVariantList: {
            const QVariantList items = value.toList();
            const qint64 index = container(Object::Array);
            std::vector<quint64> refs;
            refs.reserve(size_t(items.size()));
            for (const QVariant& item : items) {
                const qint64 ref = add(item, depth + 1);
                if (ref < 0)
                    return -1;
                refs.push_back(quint64(ref));
            }
            setReferences(index, refs);
            return index;
        }
        case QMetaType::QVariantMap:
        case QMetaType::QVariantHash: {
            const QVariantMap map = value.toMap();
            const qint64 index = container(Object::Dictionary);
            std::vector<quint64> refs(size_t(map.size()) * 2);
            size_t i = 0;
            for (auto it = map.cbegin(); it != map.cend(); ++it, ++i) {
                refs[i] = quint64(string(it.key()));
                const qint64 ref = add(it.value(), depth + 1);
                if (ref < 0) {
                    error = QStringLiteral("%1 (key \"%2\")").arg(error, it.key());
                    return -1;
                }
                refs[size_t(map.size()) + i] = quint64(ref);
            }
            setReferences(index, refs);
            return index;
        }
        default:
            if (value.typeId() == qMetaTypeId<PropertyList::UID>()) {
                const quint64 uid = value.value<PropertyList::UID>().value;
                const int size = bytesFor(uid);
                bytes.append(char(0x80 | (size - 1)));
                appendBigEndian(bytes, uid, size);
                return scalar(std::move(bytes));
            }
            error = noPropertyListForm(value);
            return -1;
        }
    }
};

plist_t toNode(const QVariant& value, int depth, QString& error) {
    if (depth > kMaximumDepth) {
        error = QStringLiteral("The value is nested too deeply");
        return nullptr;
    }
    switch (integerKind(value)) {
    case IntegerKind::Signed:
        return plist_new_uint(uint64_t(value.toLongLong()));
    case IntegerKind::Unsigned:
        return unsignedFits(value, error) ? plist_new_uint(uint64_t(value.toULongLong())) : nullptr;
    case IntegerKind::None:
        break;
    }
    switch (value.typeId()) {
    case QMetaType::Bool:
        return plist_new_bool(value.toBool() ? 1 : 0);
    case QMetaType::Double:
    case QMetaType::Float:
        return plist_new_real(value.toDouble());
    case QMetaType::QString:
        return plist_new_string(value.toString().toUtf8().constData());
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return plist_new_data(bytes.constData(), uint64_t(bytes.size()));
    }
    case QMetaType::QDateTime: {
        qint64 seconds = 0, microseconds = 0;
        if (!dateSinceReference(value.toDateTime(), seconds, microseconds, error, true))
            return nullptr;
        if (seconds > std::numeric_limits<int32_t>::min() && seconds < std::numeric_limits<int32_t>::max())
            return plist_new_date(int32_t(seconds), int32_t(microseconds));
        // Beyond 32 bits of seconds libplist takes the date only in its whole form.
        plist_t node = dateNode(double(seconds) + double(microseconds) / 1e6);
        if (!node)
            error = QStringLiteral("The date %1 cannot be written")
                        // The ISO form is empty for a year beyond four digits.
                        .arg(value.toDateTime().toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss t")));
        return node;
    }
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        PlistPtr array(plist_new_array());
        for (const QVariant& item : value.toList()) {
            plist_t node = toNode(item, depth + 1, error);
            if (!node)
                return nullptr;
            plist_array_append_item(array.get(), node);
        }
        return array.release();
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        PlistPtr dict(plist_new_dict());
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            plist_t node = toNode(it.value(), depth + 1, error);
            if (!node) {
                error = QStringLiteral("%1 (key \"%2\")").arg(error, it.key());
                return nullptr;
            }
            plist_dict_set_item(dict.get(), it.key().toUtf8().constData(), node);
        }
        return dict.release();
    }
    default:
        if (value.canConvert<PropertyList::UID>() && value.typeId() == qMetaTypeId<PropertyList::UID>())
            return plist_new_uid(value.value<PropertyList::UID>().value);
        error = noPropertyListForm(value);
        return nullptr;
    }
}

} // namespace

QVariant PropertyList::read(const QByteArray& data, QString* error, Format* format,
                            const std::atomic<bool>* cancelled) {
    return readShaped(data, Shape(), error, format, cancelled);
}

QVariant PropertyList::read(const QByteArray& data, const Shape& shape, QString* error,
                            const std::atomic<bool>* cancelled) {
    return readShaped(data, shape, error, nullptr, cancelled);
}

QVariant PropertyList::readShaped(const QByteArray& data, const Shape& shape, QString* error, Format* format,
                                  const std::atomic<bool>* cancelled) {
    QString reason;
    const auto fail = [&](const QString& text) {
        if (error)
            *error = text;
        return QVariant();
    };
    if (data.isEmpty())
        return fail(QStringLiteral("The property list is empty"));
    if (data.size() > std::numeric_limits<int32_t>::max())
        return fail(QStringLiteral("The property list is too large"));
    const bool binary = plist_is_binary(data.constData(), uint32_t(data.size()));
    if (binary) {
        BinaryReader reader(data, shape, cancelled);
        QVariant value;
        if (!reader.read(value))
            return fail(reader.error);
        if (format)
            *format = Format::Binary;
        return value;
    }
    // libplist would build the whole tree first: one too deep or too slow to build is refused before.
    const XmlPlistScan::Result scan = XmlPlistScan::scan(data, std::min(kMaximumDepth, shape.maxDepth),
                                                         XmlPlistScan::keyWorkLimitFor(data.size()),
                                                         [cancelled] { return stopRequested(cancelled); });
    if (scan.verdict == XmlPlistScan::Verdict::Stopped)
        return fail(stoppedReason());
    if (scan.verdict != XmlPlistScan::Verdict::Readable)
        return fail(scan.error);
    bool stopped = false;
    plist_t root = xmlTree(scan.plainDocument.isEmpty() ? data : scan.plainDocument, cancelled, &stopped);
    PlistPtr owner(root);
    if (stopped)
        return fail(stoppedReason());
    if (!root)
        return fail(QStringLiteral("The data is not a readable XML property list"));
    QVariant value;
    NodeBudget budget{shape.maxValues};
    if (!fromNode(root, value, 0, reason, cancelled, budget))
        return fail(reason);
    if (format)
        *format = Format::XML;
    return value;
}

QByteArray PropertyList::write(const QVariant& value, Format format, QString* error) {
    QString reason;
    if (format == Format::Binary) {
        BinaryWriter writer;
        QByteArray out;
        if (!writer.write(value, out)) {
            if (error)
                *error = writer.error;
            return {};
        }
        return out;
    }
    PlistPtr root(toNode(value, 0, reason));
    if (!root) {
        if (error)
            *error = reason;
        return {};
    }
    char* bytes = nullptr;
    uint32_t length = 0;
    QByteArray out;
    plist_to_xml(root.get(), &bytes, &length);
    out = QByteArray(bytes, qsizetype(length));
    plist_to_xml_free(bytes);
    if (out.isEmpty() && error)
        *error = QStringLiteral("The property list could not be encoded");
    return out;
}

struct PropertyList::BinaryStream::Writer {
    explicit Writer(QIODevice* device) : writer(device) {}
    BinaryWriter writer;
};

PropertyList::BinaryStream::BinaryStream(QIODevice* device) : mWriter(std::make_unique<Writer>(device)) {}

PropertyList::BinaryStream::~BinaryStream() = default;

qint64 PropertyList::BinaryStream::add(const QVariant& value) {
    return mWriter->writer.addValue(value);
}

qint64 PropertyList::BinaryStream::addArray(const std::vector<quint32>& items) {
    return mWriter->writer.addContainer(false, items);
}

qint64 PropertyList::BinaryStream::addDictionary(const std::vector<quint32>& keysThenValues) {
    return mWriter->writer.addContainer(true, keysThenValues);
}

bool PropertyList::BinaryStream::flush() {
    return mWriter->writer.flush();
}

quint64 PropertyList::BinaryStream::pendingBytes() const {
    return mWriter->writer.pendingBytes();
}

bool PropertyList::BinaryStream::finish(qint64 top) {
    return mWriter->writer.finish(quint64(top));
}

QString PropertyList::BinaryStream::error() const {
    return mWriter->writer.error;
}

QVariant PropertyList::readFile(const QString& path, QString* error, Format* format, qint64 maxBytes,
                                const std::atomic<bool>* cancelled) {
    const std::optional<QByteArray> data = readRegularFile(
        path, std::min<qint64>(maxBytes, std::numeric_limits<int32_t>::max()), error, cancelled);
    if (!data)
        return {};
    QString reason;
    QVariant value = read(*data, &reason, format, cancelled);
    if (!value.isValid() && error)
        *error = QStringLiteral("%1: %2").arg(path, reason);
    return value;
}

bool PropertyList::writeFile(const QString& path, const QVariant& value, Format format, QString* error) {
    const QByteArray data = write(value, format, error);
    if (data.isEmpty())
        return false;
    return writeFileAtomically(path, data, error);
}

} // namespace platform
