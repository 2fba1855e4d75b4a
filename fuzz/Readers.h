// Every reader of outside bytes, as the program calls it, with what reading one input may cost: the fuzz
// targets run one each on the inputs they make, and the suite replays their finds through the same table.
#pragma once

#include "CostOracle.h"

#include <QByteArray>

#include <string>
#include <vector>

namespace fuzzreaders {

struct Reader {
    // Also the name of the fuzz target and of its corpus folder.
    const char* name;
    void (*read)(const QByteArray& input);
    costoracle::Limits limits;
};

const std::vector<Reader>& readers();
const Reader* readerNamed(const std::string& name);

// Once per process, before the first reading: a home of its own for the preferences the clips read.
void prepare();

// A check beside the cost that the reading must pass (the XML scan's document reads as the original
// would); empty when it holds. Not part of the measured cost.
std::string consistencyFailure(const Reader& reader, const QByteArray& input);

} // namespace fuzzreaders
