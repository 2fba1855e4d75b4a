// The root dictionary of a playlist file as values, read from and written to a property-list tree.
// Pure and thread-free: the document reader, the writer and the duration reader use it.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include "clips/ClipEntryBudget.h"
#include "clips/SoundClip.h"

#include <atomic>
#include <optional>

class PlaylistFile {
public:
    // Absent values stay unset: the reader keeps the new-document value, the writer leaves the key out.
    std::optional<bool> loop;
    std::optional<bool> chain;
    std::optional<bool> autoChain;
    std::optional<bool> fadeOtherDocuments;
    std::optional<QString> configuredOutputUniqueID;
    std::optional<QString> configuredOutputBUniqueID;
    std::optional<double> volumeInDecibels;
    std::optional<QString> uniqueID;
    std::optional<QString> randomContentsFolderPath;
    std::optional<bool> useRandomContents;
    // The clip dictionaries in play order.
    QList<QVariantMap> clips;
    // Elements of "clips" that were not dictionaries; the reader drops them.
    int skippedClipCount = 0;

    // Fails, with a reason in error, only when the root is not a dictionary; values of the wrong kind
    // count as absent.
    static std::optional<PlaylistFile> fromPropertyList(const QVariant& root, QString* error = nullptr);
    QVariantMap toPropertyList() const;
    // The clips of the entries, as the document they were read from builds them (ClipEntryBudget): nullopt
    // with the reason once they would build beyond its share, or when *stop is set meanwhile. Entries that
    // make no clip are counted in *skipped.
    std::optional<QList<SoundClipPtr>> buildClips(ClipEntryBudget::Document document,
                                                  const std::atomic<bool>* stop, int* skipped,
                                                  QString* error) const;

    // Typed reads of property-list values. Numbers convert among Boolean, integer and real (non-zero is
    // true, reals truncate towards zero); any other kind reads as absent.
    static std::optional<bool> boolValue(const QVariant& value);
    static std::optional<qint64> integerValue(const QVariant& value);
    static std::optional<double> realValue(const QVariant& value);
    static std::optional<QString> stringValue(const QVariant& value);
    static std::optional<QByteArray> dataValue(const QVariant& value);
    static std::optional<QDateTime> dateValue(const QVariant& value);
};
