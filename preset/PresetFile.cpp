/*
 * Turns the soundClips list of a preset's root dictionary into clips paired with their places, and
 * reads numbers that may have been typed by hand. The dictionaries are counted against the budget
 * before any clip is built, and each one is charged again on its turn, so a refusal partway
 * returns no list at all. An entry with an unusable place is dropped alone and does not fail the
 * file.
 */
#include "PresetFile.h"

#include "clips/ClipEntryBudget.h"
#include "platform/PlistValue.h"

#include <algorithm>
#include <cmath>

// Converts the longest prefix made of an optional sign, digits and points: "-6.5 dB" gives -6.5.
// "1.2.3" is taken whole, fails to convert and gives 0, as does text with no leading number.
double PresetFile::numericValue(const QVariant& value) {
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString().trimmed();
        qsizetype end = 0;
        while (end < text.size() &&
               (text[end].isDigit() || text[end] == '.' || (end == 0 && (text[0] == '-' || text[0] == '+'))))
            ++end;
        const double number = text.left(end).toDouble();
        return std::isfinite(number) ? number : 0.0;
    }
    return platform::PlistValue::doubleValue(value);
}

// For text the range is tested before the fraction is cut off: with a count of 24, "23.9" gives
// 23, while "24" and "-1" give none.
std::optional<int> PresetFile::indexValue(const QVariant& value, int count) {
    if (!value.isValid())
        return 0;
    if (value.typeId() == QMetaType::QString) {
        const double number = numericValue(value);
        return number >= 0 && number < count ? std::optional<int>(int(number)) : std::nullopt;
    }
    const auto index = platform::PlistValue::integerInRange(value, 0, count - 1);
    return index ? std::optional<int>(int(*index)) : std::nullopt;
}

std::optional<std::vector<PresetFile::ButtonClip>>
PresetFile::buttonClips(const QVariantMap& root, int banks, int buttons, ClipEntryBudget::Document document,
                        const std::atomic<bool>* stop, QString* error) {
    ClipEntryBudget budget(document, stop);
    const QVariantList entries = root.value(QStringLiteral("soundClips")).toList();
    // Only a dictionary builds a clip; the rest are left out, as a playlist leaves them out.
    const auto builders = std::count_if(entries.cbegin(), entries.cend(), [](const QVariant& item) {
        return item.typeId() == QMetaType::QVariantMap;
    });
    if (!budget.admits(builders)) {
        if (error)
            *error = budget.reason();
        return std::nullopt;
    }
    std::vector<ButtonClip> clips;
    for (const QVariant& item : entries) {
        if (item.typeId() != QMetaType::QVariantMap)
            continue;
        if (!budget.takeEntry()) {
            if (error)
                *error = budget.reason();
            return std::nullopt;
        }
        const QVariantMap entry = item.toMap();
        const std::optional<int> bank = indexValue(entry.value(QStringLiteral("matrixIndex")), banks);
        const std::optional<int> button = indexValue(entry.value(QStringLiteral("soundClipIndex")), buttons);
        // Tested after takeEntry, so an entry dropped for its place has still been charged to the
        // budget.
        if (!bank || !button)
            continue;
        if (SoundClipPtr clip = SoundClip::clipWithDictionary(entry))
            clips.push_back({*bank, *button, std::move(clip)});
    }
    return clips;
}
