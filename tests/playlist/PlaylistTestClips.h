// Clips and documents for the playlist tests.
#pragma once

#include "clips/SoundClip.h"
#include "playlist/PlaylistDocument.h"

#include <QString>

#include <memory>
#include <ostream>

// GoogleTest finds this by argument-dependent lookup, so it must stay in QString's namespace for
// failed comparisons to print readable text.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

inline std::shared_ptr<SoundClip> makeTestClip(const QString& title, double seconds,
                                               const QString& path = {}) {
    auto clip = std::make_shared<SoundClip>();
    clip->setTitle(title);
    clip->setMediaFilePath(path);
    clip->setMediaDurationInSeconds(seconds);
    clip->setValidationStatus(2);
    clip->setPlaybackStatus(0);
    return clip;
}

inline void fillTestDocument(PlaylistDocument& document, std::initializer_list<double> lengths) {
    int index = 0;
    for (double length : lengths) {
        // Titles count from 1 but rows from 0: {10, 20} puts "Clip 1" at row 0 and "Clip 2" at row
        // 1.
        document.insertSoundClip(makeTestClip(QStringLiteral("Clip %1").arg(index + 1), length), index);
        ++index;
    }
    // As reading a file does.
    document.computeStartTimeCode();
}
