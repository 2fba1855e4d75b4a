/*
 * Reads a keyed archive back into plain values: it checks the archive's outer shape, then follows
 * UIDs from the root through the object list. Each object is decoded on first use and remembered
 * by number, so later references reuse the result. Known Foundation classes become maps, lists,
 * dates, strings and bytes, and other classes become ArchivedObject with their fields. The first
 * failure, a cancellation among them, ends the reading, and no partial value is returned.
 */
#include "KeyedUnarchiver.h"

#include "ArchivedObject.h"
#include "PlistValue.h"
#include "PropertyList.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QTimeZone>
#include <QVariantList>
#include <QVariantMap>

#include <cmath>

namespace platform {

namespace {

using UID = PropertyList::UID;

// The archiver has the same limit and counts depth the same way, so the nesting it accepts can be
// read back.
constexpr int kMaximumDepth = 512;

bool isUID(const QVariant& v) {
    return v.typeId() == qMetaTypeId<UID>();
}

// Serves one archive and one decode from the root. After a failure its tables are left as they
// are, since the decoder is not used again.
class Decoder {
public:
    Decoder(QVariantList objects, const std::atomic<bool>* cancelled)
        : mObjects(std::move(objects)), mCancelled(cancelled) {}
    QString error;

    bool decode(const QVariant& reference, QVariant& out, int depth);

private:
    QVariantList mObjects;
    // May be null, when the reading cannot be cancelled.
    const std::atomic<bool>* mCancelled;
    QHash<quint64, QVariant> mDecoded;
    // Objects on the path from the root to the current one. Meeting one of them again means a
    // cycle, which a tree of values cannot hold.
    QSet<quint64> mInProgress;
    // Each class record read once: many objects name one, and its list of superclasses may be long.
    struct ClassRecord {
        QString name;
        QStringList superclasses;
    };
    QHash<quint64, ClassRecord> mClasses;

    // Keeps the first reason, the one nearest to the damage, should an outer level report as well.
    bool fail(const QString& text) {
        if (error.isEmpty())
            error = text;
        return false;
    }
    bool decodeIndex(quint64 index, QVariant& out, int depth);
    bool decodeMembers(const QVariant& list, QVariantList& out, int depth);
    bool className(const QVariantMap& record, QString& name, QStringList& superclasses);
};

bool Decoder::decodeMembers(const QVariant& list, QVariantList& out, int depth) {
    if (list.typeId() != QMetaType::QVariantList)
        return fail(QStringLiteral("A collection's members are not a list"));
    for (const QVariant& member : list.toList()) {
        QVariant value;
        if (!decode(member, value, depth + 1))
            return false;
        out.append(value);
    }
    return true;
}

bool Decoder::className(const QVariantMap& record, QString& name, QStringList& superclasses) {
    const QVariant cls = record.value("$class");
    if (!isUID(cls))
        return fail(QStringLiteral("An object has no class reference"));
    const quint64 index = cls.value<UID>().value;
    // Object 0 is the nil marker and so cannot be a class record.
    if (index == 0 || index >= quint64(mObjects.size()))
        return fail(QStringLiteral("A class reference is out of range"));
    auto known = mClasses.constFind(index);
    if (known == mClasses.constEnd()) {
        const QVariantMap classRecord = mObjects.at(qsizetype(index)).toMap();
        QStringList chain;
        for (const QVariant& c : classRecord.value("$classes").toList())
            chain << c.toString();
        // The chain begins with the class itself, which mid(1) removes: "A", "B", "NSObject"
        // leaves "B", "NSObject". A record that is not a map gives an empty name, which is refused
        // below each time it is looked up.
        known = mClasses.insert(index, {classRecord.value("$classname").toString(), chain.mid(1)});
    }
    name = known->name;
    superclasses = known->superclasses;
    if (name.isEmpty())
        return fail(QStringLiteral("A class record has no name"));
    return true;
}

bool Decoder::decode(const QVariant& reference, QVariant& out, int depth) {
    if (!isUID(reference))
        return fail(QStringLiteral("An object reference is not a UID"));
    return decodeIndex(reference.value<UID>().value, out, depth);
}

// The order of the checks matters: nil passes at any depth, the range is checked before the list
// is read, and the remembered result is looked up before the search for a cycle, so an object
// referred to twice is not taken for one.
bool Decoder::decodeIndex(quint64 index, QVariant& out, int depth) {
    if (index == 0) {
        out = QVariant();
        return true;
    }
    // Compared as unsigned before the cast, so a huge UID cannot become a negative position.
    if (index >= quint64(mObjects.size()))
        return fail(QStringLiteral("An object reference is out of range"));
    if (depth > kMaximumDepth)
        return fail(QStringLiteral("The archive is nested too deeply"));
    if (auto it = mDecoded.constFind(index); it != mDecoded.constEnd()) {
        out = it.value();
        return true;
    }
    // An array that is object 1 and lists UID 1 as a member ends here instead of recursing to the
    // depth limit.
    if (mInProgress.contains(index))
        return fail(QStringLiteral("The archive refers to an object inside itself"));
    // Asked once for each object not yet decoded. Relaxed order is enough, as only the flag itself
    // is read.
    if (mCancelled && mCancelled->load(std::memory_order_relaxed))
        return fail(QStringLiteral("The reading was cancelled"));
    const QVariant stored = mObjects.at(qsizetype(index));
    // Scalars are stored bare and taken as they are. A bare list or UID is refused, since a
    // collection must come as a record with a class.
    if (stored.typeId() != QMetaType::QVariantMap) {
        if (stored.typeId() == QMetaType::QString && stored.toString() == QLatin1String("$null"))
            out = QVariant();
        else if (stored.typeId() == QMetaType::QVariantList || isUID(stored))
            return fail(QStringLiteral("An archived value is not an object"));
        else
            out = stored;
        mDecoded.insert(index, out);
        return true;
    }
    // Set before the members are decoded, because they are what could lead back here.
    mInProgress.insert(index);
    const QVariantMap record = stored.toMap();
    QString name;
    QStringList superclasses;
    if (!className(record, name, superclasses))
        return false;
    if (name == "NSDictionary" || name == "NSMutableDictionary") {
        QVariantList keys, values;
        if (!decodeMembers(record.value("NS.keys"), keys, depth) ||
            !decodeMembers(record.value("NS.objects"), values, depth))
            return false;
        // Keys and values are matched by position, so lists of different lengths cannot be paired.
        if (keys.size() != values.size())
            return fail(
                QStringLiteral("A dictionary has %1 keys for %2 values").arg(keys.size()).arg(values.size()));
        QVariantMap map;
        for (qsizetype i = 0; i < keys.size(); ++i) {
            if (keys[i].typeId() != QMetaType::QString)
                return fail(QStringLiteral("A dictionary key is not a string"));
            // If a key comes twice, the later value replaces the earlier one.
            map.insert(keys[i].toString(), values[i]);
        }
        out = map;
    } else if (name == "NSArray" || name == "NSMutableArray" || name == "NSSet" || name == "NSMutableSet" ||
               name == "NSOrderedSet" || name == "NSMutableOrderedSet") {
        QVariantList list;
        if (!decodeMembers(record.value("NS.objects"), list, depth))
            return false;
        // Sets become lists too, in stored order and with duplicates kept, so the result no longer
        // tells a set from an array.
        out = list;
    } else if (name == "NSDate") {
        const QVariant time = record.value("NS.time");
        // The finite check is needed because a NaN would pass the comparison. At most 1e13 seconds
        // makes 1e16 milliseconds, which fits in 64 bits with the reference date added.
        if (!PlistValue::isNumber(time) || !std::isfinite(time.toDouble()) ||
            std::abs(time.toDouble()) > 1e13)
            return fail(QStringLiteral("A date has no valid time"));
        out = QDateTime::fromMSecsSinceEpoch(PropertyList::ReferenceDateMSecsSinceEpoch +
                                                 qint64(std::llround(time.toDouble() * 1000.0)),
                                             QTimeZone::utc());
    } else if (name == "NSString" || name == "NSMutableString") {
        const QVariant text = record.value("NS.string");
        // The text is either a string value or raw bytes read as UTF-8; the string is preferred
        // when both are there.
        if (text.typeId() == QMetaType::QString)
            out = text;
        else if (record.value("NS.bytes").typeId() == QMetaType::QByteArray)
            out = QString::fromUtf8(record.value("NS.bytes").toByteArray());
        else
            return fail(QStringLiteral("A string object has no text"));
    } else if (name == "NSData" || name == "NSMutableData") {
        const QVariant bytes = record.value("NS.data");
        if (bytes.typeId() != QMetaType::QByteArray)
            return fail(QStringLiteral("A data object has no bytes"));
        out = bytes;
    } else if (name == "NSNull") {
        // Gives the same invalid value as nil, so the two cannot be told apart afterwards.
        out = QVariant();
    } else {
        ArchivedObject object;
        object.className = name;
        object.superclasses = superclasses;
        for (auto it = record.cbegin(); it != record.cend(); ++it) {
            if (it.key() == QLatin1String("$class"))
                continue;
            QVariant value = it.value();
            // The same variable can be both reference and result: decode() takes the number out of
            // it before the result is written. Values that are not UIDs, such as inline numbers,
            // are kept as stored.
            if (isUID(value) && !decode(value, value, depth + 1))
                return false;
            object.fields.insert(it.key(), value);
        }
        out = QVariant::fromValue(object);
    }
    // Removed only once the object is complete; from here on, references find it in mDecoded.
    mInProgress.remove(index);
    mDecoded.insert(index, out);
    return true;
}

} // namespace

// A nil root returns an invalid value just as a failure does, so only *ok tells them apart. *error
// is left untouched on success.
QVariant KeyedUnarchiver::unarchivedObjectWithArchive(const QVariant& archive, QString* error, bool* ok,
                                                      const std::atomic<bool>* cancelled) {
    const auto fail = [&](const QString& text) {
        if (error)
            *error = text;
        if (ok)
            *ok = false;
        return QVariant();
    };
    const QVariantMap top = archive.toMap();
    if (archive.typeId() != QMetaType::QVariantMap || top.value("$archiver").toString() != "NSKeyedArchiver")
        return fail(QStringLiteral("The data is not a keyed archive"));
    if (top.value("$objects").typeId() != QMetaType::QVariantList ||
        top.value("$top").typeId() != QMetaType::QVariantMap)
        return fail(QStringLiteral("The keyed archive is damaged"));
    const QVariant root = top.value("$top").toMap().value("root");
    if (!root.isValid())
        return fail(QStringLiteral("The keyed archive has no root object"));
    Decoder decoder(top.value("$objects").toList(), cancelled);
    QVariant out;
    if (!decoder.decode(root, out, 0))
        return fail(QStringLiteral("The keyed archive is damaged: %1").arg(decoder.error));
    if (ok)
        *ok = true;
    return out;
}

QVariant KeyedUnarchiver::unarchivedObjectWithData(const QByteArray& data, QString* error, bool* ok,
                                                   const std::atomic<bool>* cancelled) {
    QString reason;
    const QVariant archive = PropertyList::read(data, &reason, nullptr, cancelled);
    // An archive is a map and so valid, which lets an invalid value stand for data that could not
    // be read; the reader's own reason is passed on.
    if (!archive.isValid()) {
        if (error)
            *error = reason;
        if (ok)
            *ok = false;
        return {};
    }
    return unarchivedObjectWithArchive(archive, error, ok, cancelled);
}

} // namespace platform
