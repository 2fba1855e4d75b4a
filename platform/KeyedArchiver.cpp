/*
 * Turns a value graph into a flat list of numbered objects that refer to each other by UID, and
 * wraps that list as a keyed archive. The encoder walks the graph depth first, gives each object
 * the next number and remembers scalars, containers and class records, so that a repeated one
 * becomes a second reference. A whole graph goes through it in one call; a dictionary can also go
 * entry by entry, with its root number taken first and its record filled in last. In that mode the
 * objects either stay in memory until finish(), or go to a binary stream after each entry until
 * finishWriting() adds the root and the top.
 */
#include "KeyedArchiver.h"

#include "ArchivedObject.h"

#include <QDateTime>
#include <QHash>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <cstring>
#include <optional>

namespace platform {

namespace {

using UID = PropertyList::UID;

// Bounds the recursion of encode(): the root is at depth 0, so depth 512 still passes and 513
// fails.
constexpr int kMaximumDepth = 512;

// Numbers objects and keeps the unhanded ones in order. Object 0 is "$null", which stands for nil.
// The lookup tables hold archive numbers, not positions in the list, so they stay valid after
// earlier objects have been handed on and cleared.
class Encoder {
public:
    // The archive's objects from number `base` on: a streamed archive hands the earlier ones on.
    QVariantList objects{QStringLiteral("$null")};
    // Number of the first object still in the list: with base 100, object 103 is at position 3.
    quint64 base = 0;
    QString error;

    // Only for numbers from base up; an object handed on earlier can no longer be reached or
    // changed.
    QVariant& at(quint64 index) { return objects[qsizetype(index - base)]; }
    quint64 next() const { return base + quint64(objects.size()); }
    qsizetype valuesKnown() const {
        return mStrings.size() + mIntegers.size() + mReals.size() + mBooleans.size() + mData.size();
    }
    // Values met before are written again from here on: what is kept for it stays small.
    void forgetValues() {
        // Class records are left out on purpose: they are few, and keeping them means that each
        // class is written once in the whole archive.
        mStrings.clear();
        mIntegers.clear();
        mReals.clear();
        mBooleans.clear();
        mData.clear();
    }

    std::optional<UID> encode(const QVariant& value, int depth);
    // Takes a number before the content is known, so a parent comes before its members. It returns
    // the number and not a reference, because the list may move its elements as members are
    // appended.
    quint64 reserve() {
        objects.append(QVariant());
        return next() - 1;
    }
    // Records are known by class name alone: the chain given the first time serves every later
    // object of that name.
    UID classRecord(const QString& name, const QStringList& chain) {
        if (auto it = mClasses.constFind(name); it != mClasses.constEnd())
            return UID{it.value()};
        const quint64 index = reserve();
        at(index) = QVariantMap{{"$classname", name}, {"$classes", chain}};
        mClasses.insert(name, index);
        return UID{index};
    }
    // Containers are known by address only while alive: forgetting them lets them go.
    void forgetContainers() {
        // Both go together: once the copies are released, an address may be reused by another
        // container and would lead to the wrong object.
        mContainers.clear();
        mKeepAlive.clear();
    }
    static QVariantMap dictionaryRecord(const QVariantList& keys, const QVariantList& values, UID cls) {
        return QVariantMap{{"NS.keys", keys}, {"NS.objects", values}, {"$class", QVariant::fromValue(cls)}};
    }
    static QVariant archive(const QVariantList& objects, UID root) {
        return QVariantMap{
            {"$archiver", QStringLiteral("NSKeyedArchiver")},
            {"$version", qint64(100000)},
            {"$top", QVariantMap{{"root", QVariant::fromValue(root)}}},
            {"$objects", objects},
        };
    }

private:
    QHash<QString, quint64> mClasses;
    // Scalars by value, each kind apart: the keys share the values' own data rather than copy them.
    QHash<QString, quint64> mStrings;
    QHash<qint64, quint64> mIntegers;
    // The bits tell 0.0 from -0.0 and let a NaN match itself, neither of which comparing doubles
    // would do.
    QHash<quint64, quint64> mReals; // by their bits
    QHash<bool, quint64> mBooleans;
    QHash<QByteArray, quint64> mData;
    // Containers by the address of their shared contents: the same map or list held twice is one object.
    QHash<const void*, quint64> mContainers;
    QList<QVariant> mKeepAlive; // keeps those addresses from being reused while encoding

    // Returns the number of an equal scalar met before, or appends the stored form and remembers
    // it under the key.
    template <typename Key>
    std::optional<UID> scalar(QHash<Key, quint64>& known, const Key& key, const QVariant& stored) {
        if (auto it = known.constFind(key); it != known.constEnd())
            return UID{it.value()};
        objects.append(stored);
        const quint64 index = next() - 1;
        known.insert(key, index);
        return UID{index};
    }
    std::optional<UID> encodeList(const QVariantList& list, const QString& className, int depth);
    std::optional<UID> encodeMap(const QVariantMap& map, int depth);
    std::optional<UID> encodeObject(const ArchivedObject& object, int depth);
};

// Writes the list's slot first, then its members, then the class record if it is new. For ["a",
// "a"] as the root, the list is object 1, "a" is object 2 and the class record is object 3, and
// NS.objects holds UID 2 twice.
std::optional<UID> Encoder::encodeList(const QVariantList& list, const QString& className, int depth) {
    // An empty list has no element whose address could identify it, so each empty list becomes an
    // object of its own.
    const void* identity = list.isEmpty() ? nullptr : static_cast<const void*>(list.constData());
    if (identity)
        if (auto it = mContainers.constFind(identity); it != mContainers.constEnd())
            return UID{it.value()};
    // The copy shares the list's elements and so holds their address. This matters most for a list
    // converted from a QStringList, which would otherwise be gone when encode() returns.
    mKeepAlive.append(QVariant(list));
    const quint64 index = reserve();
    if (identity)
        mContainers.insert(identity, index);
    QVariantList members;
    for (const QVariant& item : list) {
        const auto uid = encode(item, depth + 1);
        if (!uid)
            return std::nullopt;
        members.append(QVariant::fromValue(*uid));
    }
    const UID cls = classRecord(className, {className, "NSObject"});
    at(index) = QVariantMap{{"NS.objects", members}, {"$class", QVariant::fromValue(cls)}};
    return UID{index};
}

// Works as encodeList does, with the address of the first value in the shared map as its identity.
// Keys and values are gathered in step, since the reader pairs them by position.
std::optional<UID> Encoder::encodeMap(const QVariantMap& map, int depth) {
    const void* identity = map.isEmpty() ? nullptr : static_cast<const void*>(&*map.constBegin());
    if (identity)
        if (auto it = mContainers.constFind(identity); it != mContainers.constEnd())
            return UID{it.value()};
    mKeepAlive.append(QVariant(map));
    const quint64 index = reserve();
    if (identity)
        mContainers.insert(identity, index);
    QVariantList keys, values;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const auto key = encode(it.key(), depth + 1);
        // The value is tried only if the key was encoded, so one test of the value covers both
        // failures.
        const auto value = key ? encode(it.value(), depth + 1) : std::nullopt;
        if (!value) {
            // Each level adds its key on the way out, so a failure at "b" inside "a" ends with
            // (key "b") (key "a"). Passing both arguments in one call leaves a "%1" inside the
            // message or the key untouched.
            error = QStringLiteral("%1 (key \"%2\")").arg(error, it.key());
            return std::nullopt;
        }
        keys.append(QVariant::fromValue(*key));
        values.append(QVariant::fromValue(*value));
    }
    const UID cls = classRecord("NSDictionary", {"NSDictionary", "NSObject"});
    at(index) = dictionaryRecord(keys, values, cls);
    return UID{index};
}

// Objects are not looked up by address as lists and maps are: each occurrence gets a new record,
// though what its fields refer to may be shared.
std::optional<UID> Encoder::encodeObject(const ArchivedObject& object, int depth) {
    if (object.className.isEmpty()) {
        error = QStringLiteral("An archived object has no class name");
        return std::nullopt;
    }
    const quint64 index = reserve();
    QVariantMap record;
    for (auto it = object.fields.cbegin(); it != object.fields.cend(); ++it) {
        // The types not listed below go through encode(), unsigned long long among them, which
        // brings its range check. An invalid value becomes a reference to object 0.
        const QVariant& v = it.value();
        // Numbers and Booleans sit inline, as keyed scalar encodes do; everything else is an object.
        const int type = v.typeId();
        if (type == QMetaType::Bool)
            record.insert(it.key(), v.toBool());
        else if (type == QMetaType::Double || type == QMetaType::Float)
            record.insert(it.key(), v.toDouble());
        else if (type == QMetaType::Int || type == QMetaType::LongLong || type == QMetaType::UInt ||
                 type == QMetaType::Long || type == QMetaType::Short || type == QMetaType::UShort)
            record.insert(it.key(), v.toLongLong());
        else if (const auto uid = encode(v, depth + 1))
            record.insert(it.key(), QVariant::fromValue(*uid));
        else
            return std::nullopt;
    }
    // The chain starts with the class itself: a class "A" without superclasses gives "A",
    // "NSObject". The unarchiver drops that first name again.
    QStringList chain{object.className};
    chain << (object.superclasses.isEmpty() ? QStringList{"NSObject"} : object.superclasses);
    // Inserted after the fields, so the class reference replaces a field that is itself called
    // "$class".
    record.insert("$class", QVariant::fromValue(classRecord(object.className, chain)));
    at(index) = record;
    return UID{index};
}

// Gives the number of the object for a value, or nothing with error set. The callers pass a
// failure straight up, so one value that cannot be archived fails the whole graph.
std::optional<UID> Encoder::encode(const QVariant& value, int depth) {
    if (depth > kMaximumDepth) {
        error = QStringLiteral("The value is nested too deeply to archive");
        return std::nullopt;
    }
    switch (value.typeId()) {
    case QMetaType::UnknownType:
        // Object 0 is the "$null" every encoder starts with, so nil needs no new object.
        return UID{0};
    case QMetaType::Bool:
        // Booleans have a table of their own, so true and the integer 1 stay two objects.
        return scalar(mBooleans, value.toBool(), value.toBool());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return scalar(mIntegers, qint64(value.toLongLong()), value.toLongLong());
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        // Integers are kept as signed 64-bit: 9223372036854775807 passes, while one more would
        // turn negative in the cast below.
        if (value.toULongLong() > quint64(std::numeric_limits<qint64>::max())) {
            error = QStringLiteral("The integer %1 is too large to archive").arg(value.toULongLong());
            return std::nullopt;
        }
        return scalar(mIntegers, qint64(value.toLongLong()), value.toLongLong());
    case QMetaType::Float:
    case QMetaType::Double: {
        const double d = value.toDouble();
        quint64 bits;
        std::memcpy(&bits, &d, sizeof bits);
        return scalar(mReals, quint64(bits), d);
    }
    case QMetaType::QString: {
        const QString s = value.toString();
        if (s == QLatin1String("$null")) {
            // Would read back as nil if stored as a plain string.
            const quint64 index = reserve();
            // Wrapped in a string object, the text is told apart from nil. Map keys come through
            // here too, so a key "$null" is kept as well. This form is not remembered: each
            // occurrence is written anew.
            at(index) = QVariantMap{
                {"NS.string", s},
                {"$class", QVariant::fromValue(classRecord("NSString", {"NSString", "NSObject"}))}};
            return UID{index};
        }
        return scalar(mStrings, s, s);
    }
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        if (auto it = mData.constFind(bytes); it != mData.constEnd())
            return UID{it.value()};
        objects.append(bytes);
        mData.insert(bytes, next() - 1);
        return UID{next() - 1};
    }
    case QMetaType::QDateTime: {
        const QDateTime date = value.toDateTime();
        if (!date.isValid()) {
            error = QStringLiteral("An invalid date cannot be archived");
            return std::nullopt;
        }
        // Dates are not shared. The time is in seconds from the reference date with milliseconds
        // as the fraction: 1500 ms after it is stored as 1.5, and earlier dates are negative.
        const quint64 index = reserve();
        at(index) = QVariantMap{
            {"NS.time",
             double(date.toMSecsSinceEpoch() - PropertyList::ReferenceDateMSecsSinceEpoch) / 1000.0},
            {"$class", QVariant::fromValue(classRecord("NSDate", {"NSDate", "NSObject"}))}};
        return UID{index};
    }
    case QMetaType::QVariantList:
        return encodeList(value.toList(), "NSArray", depth);
    case QMetaType::QStringList:
        // The conversion makes a new list with a new address, so one string list held twice is
        // written twice; its strings are still shared by value.
        return encodeList(value.toList(), "NSArray", depth);
    case QMetaType::QVariantMap:
        return encodeMap(value.toMap(), depth);
    case QMetaType::QVariantHash:
        return encodeMap(value.toMap(), depth);
    default:
        // This type's number is given out at run time, so it cannot be a case label.
        if (value.typeId() == qMetaTypeId<ArchivedObject>())
            return encodeObject(value.value<ArchivedObject>(), depth);
        error = QStringLiteral("A value of type %1 cannot be archived")
                    .arg(QString::fromLatin1(value.typeName()));
        return std::nullopt;
    }
}

} // namespace

QVariant KeyedArchiver::archiveWithRootObject(const QVariant& root, QString* error) {
    Encoder encoder;
    const auto uid = encoder.encode(root, 0);
    if (!uid) {
        if (error)
            *error = encoder.error;
        // An invalid result means failure. A nil root is no failure: it gives a valid archive
        // whose root is UID 0.
        return {};
    }
    return Encoder::archive(encoder.objects, *uid);
}

// What an archive holds between entries. Without a device the stream is null and the root's keys
// and values gather as UIDs; with one, only numbers and stream indices gather.
struct KeyedArchiver::DictionaryArchive::State {
    explicit State(QIODevice* device)
        : stream(device ? std::make_unique<PropertyList::BinaryStream>(device) : nullptr) {}
    Encoder encoder;
    // Takes number 1, right after "$null", before an entry can be added. The encoder must stay
    // declared above this line, because members are initialized in order of declaration.
    quint64 root = encoder.reserve();
    QVariantList keys, values;
    // Streamed: each archive object's index in the property list, the objects handed on so far, and the
    // root's keys and values by their archive numbers.
    std::unique_ptr<PropertyList::BinaryStream> stream;
    // Position n holds the stream index of archive object n, so handOn() must add one item for
    // each object, in order and without gaps.
    std::vector<quint32> written;
    std::vector<quint64> keyNumbers, valueNumbers;

    // Archive numbers as references in the stream, a few at a time.
    qint64 referenceArray(const std::vector<quint64>& numbers) {
        // Two kinds of number meet here: each archive number is wrapped in a UID and added to the
        // stream, and the stream's own index for that UID goes into the array. Returns the array's
        // index, or -1 on failure.
        std::vector<quint32> items;
        items.reserve(numbers.size());
        for (const quint64 number : numbers) {
            const qint64 index = stream->add(QVariant::fromValue(UID{number}));
            if (index < 0 || (stream->pendingBytes() >= kPendingBytes && !stream->flush()))
                return -1;
            items.push_back(quint32(index));
        }
        return stream->addArray(items);
    }
    static constexpr quint64 kPendingBytes = 1 << 20;

    // The archive's finished objects go to the stream (the root's record comes last).
    bool handOn() {
        for (qsizetype i = 0; i < encoder.objects.size(); ++i) {
            const quint64 number = encoder.base + quint64(i);
            // The root's record is still unknown, so 0 holds its place until finishWriting() puts
            // the real index there.
            const qint64 index = number == root ? 0 : stream->add(encoder.objects[i]);
            if (index < 0)
                return false;
            written.push_back(quint32(index));
        }
        // Must come before the clear, as next() counts the objects still in the list: with base 0
        // and 6 objects, base becomes 6 and the next object is again at position 0.
        encoder.base = encoder.next();
        encoder.objects.clear();
        if (stream->pendingBytes() < kPendingBytes)
            return true;
        // The values most entries share (their keys, common settings) are met again at once.
        constexpr qsizetype kValuesKept = 16384;
        // Reached only when enough bytes wait to be flushed, so the tables may exceed this number
        // in between. Forgetting costs repeated scalars, not wrong references.
        if (encoder.valuesKnown() > kValuesKept)
            encoder.forgetValues();
        return stream->flush();
    }
};

KeyedArchiver::DictionaryArchive::DictionaryArchive(QIODevice* device)
    : mState(std::make_unique<State>(device)) {}

KeyedArchiver::DictionaryArchive::~DictionaryArchive() = default;

bool KeyedArchiver::DictionaryArchive::add(const QString& key, const QVariant& value, QString* error) {
    Encoder& encoder = mState->encoder;
    // Depth 1 is what a key or value has in a root map encoded at depth 0, so the depth limit
    // falls at the same place.
    const auto keyUID = encoder.encode(key, 1);
    const auto valueUID = keyUID ? encoder.encode(value, 1) : std::nullopt;
    // Runs on failure too. The caller may drop this entry before adding the next, and holding its
    // containers would keep every entry in memory.
    encoder.forgetContainers();
    if (!valueUID) {
        if (error)
            *error = QStringLiteral("%1 (key \"%2\")").arg(encoder.error, key);
        return false;
    }
    if (mState->stream) {
        // Plain numbers are enough here: finishWriting() turns them into UIDs in the stream.
        mState->keyNumbers.push_back(keyUID->value);
        mState->valueNumbers.push_back(valueUID->value);
    } else {
        mState->keys.append(QVariant::fromValue(*keyUID));
        mState->values.append(QVariant::fromValue(*valueUID));
    }
    if (mState->stream && !mState->handOn()) {
        if (error)
            *error = mState->stream->error();
        return false;
    }
    return true;
}

// The order matters: the class record must be numbered before the last handOn(), the root's record
// needs its two arrays in the stream first, and the object array needs the root's index.
bool KeyedArchiver::DictionaryArchive::finishWriting(QString* error) {
    State& state = *mState;
    const auto failed = [&] {
        if (error)
            *error = state.stream->error();
        return false;
    };
    Encoder& encoder = state.encoder;
    const UID cls = encoder.classRecord("NSDictionary", {"NSDictionary", "NSObject"});
    if (!state.handOn())
        return failed();
    // The root's record, as dictionaryRecord makes it.
    const qint64 keys = state.referenceArray(state.keyNumbers);
    const qint64 values = state.referenceArray(state.valueNumbers);
    std::vector<quint32> record;
    // The stream takes a dictionary as its key indices followed by its value indices. These parts
    // are the three keys and the first value; the two arrays, already in the stream, follow as the
    // other values.
    for (const QVariant& part : {QVariant(QStringLiteral("$class")), QVariant(QStringLiteral("NS.keys")),
                                 QVariant(QStringLiteral("NS.objects")), QVariant::fromValue(cls)}) {
        const qint64 index = state.stream->add(part);
        if (index < 0 || keys < 0 || values < 0)
            return failed();
        record.push_back(quint32(index));
    }
    record.insert(record.begin() + 4, {quint32(keys), quint32(values)});
    const qint64 rootRecord = state.stream->addDictionary(record);
    // Replaces the 0 that handOn() left, so the object array written next points to the finished
    // root.
    state.written[state.root] = quint32(rootRecord);
    state.keyNumbers = {};
    state.valueNumbers = {};
    // The archive's top: its objects by their indices, and the rest as plain values.
    const qint64 objects = state.stream->addArray(state.written);
    std::vector<quint32> top;
    // Four keys, then their four values in the same order. The invalid part marks the place of
    // "$objects", whose array is already in the stream.
    for (const QVariant& part :
         {QVariant(QStringLiteral("$archiver")), QVariant(QStringLiteral("$objects")),
          QVariant(QStringLiteral("$top")), QVariant(QStringLiteral("$version")),
          QVariant(QStringLiteral("NSKeyedArchiver")), QVariant(),
          QVariant(QVariantMap{{"root", QVariant::fromValue(UID{state.root})}}), QVariant(qint64(100000))}) {
        const qint64 index = part.isValid() ? state.stream->add(part) : objects;
        if (index < 0)
            return failed();
        top.push_back(quint32(index));
    }
    const qint64 topIndex = state.stream->addDictionary(top);
    // failed() itself returns false, so this fills in the error and passes the failure on in one
    // expression.
    return state.stream->finish(topIndex) || failed();
}

QVariant KeyedArchiver::DictionaryArchive::finish() {
    Encoder& encoder = mState->encoder;
    // An empty dictionary is written as archiveWithRootObject writes it: its class record after it.
    const UID cls = encoder.classRecord("NSDictionary", {"NSDictionary", "NSObject"});
    // The root's number serves directly as a position because base stays 0 without a stream. The
    // class record is made beforehand since it may append to this list.
    encoder.objects[qsizetype(mState->root)] = Encoder::dictionaryRecord(mState->keys, mState->values, cls);
    const QVariant archive = Encoder::archive(encoder.objects, UID{mState->root});
    // A fresh state without a device, so entries added after this start a new archive in memory.
    mState = std::make_unique<State>(nullptr);
    return archive;
}

QByteArray KeyedArchiver::archivedDataWithRootObject(const QVariant& root, PropertyList::Format format,
                                                     QString* error) {
    const QVariant archive = archiveWithRootObject(root, error);
    // The reason is already in *error at this point; an empty result stands for failure.
    if (!archive.isValid())
        return {};
    return PropertyList::write(archive, format, error);
}

} // namespace platform
