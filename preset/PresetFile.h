// The buttons' clips of a preset file's root dictionary, and the lenient reads of its numbers that
// hand-edited files need. Pure and thread-free: the preset document's reader and the fuzz target use it.
#pragma once

#include "clips/ClipEntryBudget.h"
#include "clips/SoundClip.h"

#include <QVariant>
#include <QVariantMap>

#include <atomic>
#include <optional>
#include <vector>

class PresetFile {
public:
    struct ButtonClip {
        int bank = 0;
        int button = 0;
        SoundClipPtr clip;
    };
    // The clips of "soundClips" in file order, each with its place among banks x buttons; entries that name
    // no place or make no clip are left out. Built as the document they were read from may build them
    // (ClipEntryBudget): nullopt with the reason once they would build beyond its share, or when *stop is
    // set meanwhile.
    static std::optional<std::vector<ButtonClip>> buttonClips(const QVariantMap& root, int banks, int buttons,
                                                              ClipEntryBudget::Document document,
                                                              const std::atomic<bool>* stop, QString* error);

    // Strings count by their leading number, as hand-edited files write them ("1", " 0", "1.0").
    static double numericValue(const QVariant& value);
    // A stored button position; none when it is not a finite number below the count. A missing key reads
    // as 0, as it always has.
    static std::optional<int> indexValue(const QVariant& value, int count);
};
