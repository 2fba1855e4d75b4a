/*
 * Converts between a playlist's root property-list dictionary and typed optional fields, and
 * builds clips from the stored entries. On reading, each root value passes through a typed reader,
 * so one bad value leaves its own field unset and the rest still load. Clip entries stay raw
 * dictionaries through reading and writing; buildClips turns them into objects as a separate step,
 * under a budget that can end it early.
 */
#include "PlaylistFile.h"

#include "clips/ClipEntryBudget.h"
#include "platform/PlistValue.h"

using platform::PlistValue;

std::optional<bool> PlaylistFile::boolValue(const QVariant& value) {
    // The kind is checked before converting because a bare conversion could not tell an absent
    // value from a stored false.
    if (!PlistValue::isNumber(value))
        return std::nullopt;
    return PlistValue::boolValue(value);
}

std::optional<qint64> PlaylistFile::integerValue(const QVariant& value) {
    if (!PlistValue::isNumber(value))
        return std::nullopt;
    return PlistValue::integerValue(value);
}

std::optional<double> PlaylistFile::realValue(const QVariant& value) {
    return PlistValue::finiteDouble(value);
}

std::optional<QString> PlaylistFile::stringValue(const QVariant& value) {
    // The exact type is compared because QVariant's toString also converts numbers: a stored 5
    // would otherwise read as "5".
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

std::optional<QByteArray> PlaylistFile::dataValue(const QVariant& value) {
    if (value.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    return value.toByteArray();
}

std::optional<QDateTime> PlaylistFile::dateValue(const QVariant& value) {
    // A variant can hold a QDateTime that is itself invalid, so the type check alone would let an
    // unusable date through as set.
    if (value.typeId() != QMetaType::QDateTime || !value.toDateTime().isValid())
        return std::nullopt;
    return value.toDateTime();
}

std::optional<PlaylistFile> PlaylistFile::fromPropertyList(const QVariant& root, QString* error) {
    if (root.typeId() != QMetaType::QVariantMap) {
        if (error)
            *error =
                QStringLiteral("The file is not a playlist: its property list does not hold a dictionary.");
        return std::nullopt;
    }
    const QVariantMap map = root.toMap();
    PlaylistFile file;
    // A missing key yields an invalid QVariant, which fails the kind check, so missing and
    // wrong-kind values take the same path.
    file.loop = boolValue(map.value(QStringLiteral("loop")));
    file.chain = boolValue(map.value(QStringLiteral("chain")));
    file.autoChain = boolValue(map.value(QStringLiteral("autoChain")));
    file.fadeOtherDocuments = boolValue(map.value(QStringLiteral("fadeOtherDocuments")));
    file.configuredOutputUniqueID = stringValue(map.value(QStringLiteral("configuredOutputUniqueID")));
    file.configuredOutputBUniqueID = stringValue(map.value(QStringLiteral("configuredOutputBUniqueID")));
    file.volumeInDecibels = realValue(map.value(QStringLiteral("volumeInDecibels")));
    file.uniqueID = stringValue(map.value(QStringLiteral("uniqueID")));
    file.randomContentsFolderPath = stringValue(map.value(QStringLiteral("randomContentsFolderPath")));
    file.useRandomContents = boolValue(map.value(QStringLiteral("useRandomContents")));
    const QVariant clips = map.value(QStringLiteral("clips"));
    // A missing or non-list "clips" still succeeds, with no clips and a skipped count of 0.
    if (clips.typeId() == QMetaType::QVariantList) {
        const QVariantList list = clips.toList();
        file.clips.reserve(list.size());
        for (const QVariant& element : list) {
            if (element.typeId() == QMetaType::QVariantMap)
                file.clips.append(element.toMap());
            else
                ++file.skippedClipCount;
        }
    }
    return file;
}

QVariantMap PlaylistFile::toPropertyList() const {
    QVariantMap map;
    const auto put = [&map](const char* key, const auto& value) {
        // Tests whether the optional is set, not the value inside: a loop of false is still
        // written.
        if (value)
            map.insert(QString::fromLatin1(key), QVariant::fromValue(*value));
    };
    put("loop", loop);
    put("chain", chain);
    put("autoChain", autoChain);
    put("fadeOtherDocuments", fadeOtherDocuments);
    put("configuredOutputUniqueID", configuredOutputUniqueID);
    put("configuredOutputBUniqueID", configuredOutputBUniqueID);
    put("volumeInDecibels", volumeInDecibels);
    put("uniqueID", uniqueID);
    put("randomContentsFolderPath", randomContentsFolderPath);
    put("useRandomContents", useRandomContents);
    QVariantList list;
    list.reserve(clips.size());
    for (const QVariantMap& clip : clips)
        list.append(clip);
    // Written even when empty, unlike the optional keys. Elements dropped on reading are not in
    // the list, so they do not survive a read and write.
    map.insert(QStringLiteral("clips"), list);
    return map;
}

std::optional<QList<SoundClipPtr>> PlaylistFile::buildClips(ClipEntryBudget::Document document,
                                                            const std::atomic<bool>* stop, int* skipped,
                                                            QString* error) const {
    ClipEntryBudget budget(document, stop);
    // The whole count is checked before anything is reserved or built.
    if (!budget.admits(clips.size())) {
        if (error)
            *error = budget.reason();
        return std::nullopt;
    }
    QList<SoundClipPtr> built;
    built.reserve(clips.size());
    for (const QVariantMap& dictionary : clips) {
        // Taken before the clip is built, so entries that make no clip use up the budget too. A
        // refusal here discards the clips built so far.
        if (!budget.takeEntry()) {
            if (error)
                *error = budget.reason();
            return std::nullopt;
        }
        // The count is added to, not reset: a caller passing 2 gets 3 after one failed entry, so
        // it must be initialised first.
        if (SoundClipPtr clip = SoundClip::clipWithDictionary(dictionary))
            built.append(std::move(clip));
        else if (skipped)
            ++*skipped;
    }
    return built;
}
