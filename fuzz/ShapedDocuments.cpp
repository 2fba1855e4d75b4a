// Writes documents of one kind in the shapes that cost what is built from them more than their bytes, for a
// fuzz target to start from: the byte changes of a run seldom keep such a document whole.
//   fuzz_shapes <kind: playlist|preset|clip_data|waveform|clip_database|any> <count> <largest> <seed>
//   <folder>
#include "PlistShapes.h"

#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s kind count largest seed folder\n", argv[0]);
        return 2;
    }
    using plistshapes::Kind;
    const std::string name = argv[1];
    const bool generic = name == "any";
    const Kind kind = name == "preset"          ? Kind::Preset
                      : name == "clip_data"     ? Kind::ClipData
                      : name == "waveform"      ? Kind::Waveform
                      : name == "clip_database" ? Kind::Library
                                                : Kind::Playlist;
    const long count = std::atol(argv[2]);
    const auto largest = size_t(std::atol(argv[3]));
    const auto seed = uint32_t(std::strtoul(argv[4], nullptr, 10));
    const QDir folder(QString::fromLocal8Bit(argv[5]));
    for (long i = 0; i < count; ++i) {
        const QByteArray document = plistshapes::Shaper(seed + uint32_t(i)).next(kind, generic, largest);
        QFile file(folder.filePath(QStringLiteral("shape-%1").arg(seed + uint32_t(i))));
        if (document.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(document) != document.size())
            continue;
    }
    return 0;
}
