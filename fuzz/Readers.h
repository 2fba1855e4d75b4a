// Every reader of outside bytes, as the program calls it, with what reading one input may cost: the fuzz
// targets run one each on the inputs they make, and the suite replays their finds through the same table.
#pragma once

#include "CostOracle.h"
#include "PlistShapes.h"

#include <QByteArray>

#include <string>
#include <vector>

namespace fuzzreaders {

struct Reader {
    // Also the name of the fuzz target and of its corpus folder.
    const char* name;
    void (*read)(const QByteArray& input);
    costoracle::Limits limits;
    // A binary property list's, when they differ: its entries may take fewer bytes, so it may build more.
    costoracle::Limits binaryLimits = {};
};

const std::vector<Reader>& readers();
const Reader* readerNamed(const std::string& name);
// What reading this input may cost.
costoracle::Limits limitsFor(const Reader& reader, const QByteArray& input);

// The clips a document of the kind builds as the program opens it (a playlist's rows, a preset's buttons'
// clips), or -1 when it refuses the document.
qsizetype clipsOpened(plistshapes::Kind kind, const QByteArray& document);

// The twin of a document reader over documents as other tools write them (plistshapes::honestDocument),
// with the opposite oracle: each opens whole, within its reader's share. Its input is the shape's choices.
struct HonestReader {
    // Also the name of the fuzz target and of its corpus folder.
    const char* name;
    plistshapes::Kind kind;
    // The reader of the kind, whose share the opening is judged by.
    const char* reader;
};
const std::vector<HonestReader>& honestReaders();
const HonestReader* honestReaderNamed(const std::string& name);
// Empty when the document of the shape opens whole within its reader's share, else what went wrong.
std::string honestFailure(const HonestReader& honest, const plistshapes::HonestShape& shape,
                          double slowdown = 1.0);

// Once per process, before the first reading: a home of its own for the preferences the clips read.
void prepare();

// A check beside the cost that the reading must pass (the XML scan's document reads as the original
// would); empty when it holds. Not part of the measured cost.
std::string consistencyFailure(const Reader& reader, const QByteArray& input);

} // namespace fuzzreaders
