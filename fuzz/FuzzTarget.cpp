// One libFuzzer target over one reader of the table (OMBREL_FUZZ_TARGET names it). An input whose reading
// costs more than its share, or reads otherwise than it must, ends the run as a find. A target of an honest
// twin takes its input as the choices of a document as other tools write it, and ends the run when that
// document does not open whole within its share.
#include "PlistShapes.h"
#include "Readers.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace {

const fuzzreaders::HonestReader* honestTarget() {
    static const fuzzreaders::HonestReader* honest = fuzzreaders::honestReaderNamed(OMBREL_FUZZ_TARGET);
    return honest;
}

const fuzzreaders::Reader& target() {
    static const fuzzreaders::Reader* reader = fuzzreaders::readerNamed(OMBREL_FUZZ_TARGET);
    if (!reader) {
        std::fprintf(stderr, "No reader is named %s\n", OMBREL_FUZZ_TARGET);
        std::abort();
    }
    return *reader;
}

// The limits are set for this build; a slower machine may stretch the time.
double slowdown() {
    const char* set = std::getenv("OMBREL_COST_SLOWDOWN");
    return set ? std::atof(set) : 1.0;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzreaders::prepare();
    // What a reader sets up once (time zones, registered defaults) is not the cost of an input.
    if (const fuzzreaders::HonestReader* honest = honestTarget())
        fuzzreaders::honestFailure(*honest, {});
    else
        target().read(QByteArray("<plist><dict><key>a</key><string>b</string></dict></plist>"));
    return 0;
}

extern "C" size_t LLVMFuzzerMutate(unsigned char* data, size_t size, size_t maxSize);

namespace {

// The document kind a target's reader opens, for the shapes made for it; none for a reader of text.
struct Shapes {
    bool made = false;
    plistshapes::Kind kind = plistshapes::Kind::Playlist;
    bool generic = true;
};
Shapes shapesOfTarget() {
    using plistshapes::Kind;
    const std::string name = OMBREL_FUZZ_TARGET;
    if (name == "schedule" || honestTarget())
        return {};
    if (name == "playlist")
        return {true, Kind::Playlist, false};
    if (name == "preset")
        return {true, Kind::Preset, false};
    if (name == "clip_data")
        return {true, Kind::ClipData, false};
    if (name == "waveform")
        return {true, Kind::Waveform, false};
    if (name == "clip_database")
        return {true, Kind::Library, false};
    return {true, Kind::Playlist, true};
}

} // namespace

// libFuzzer's own changes; now and then a document of the reader's kind made whole in a shape that costs
// what is built from it more than its bytes (an object shared at every level, keys given twice, long arrays
// of one object, unnamed bytes after objects), which byte changes seldom reach; and now and then a span of
// the input repeated up to what the input may take: a cost that grows faster than the input (a text of
// entities, a line of many fields) shows only at a size that single changes seldom reach.
extern "C" size_t LLVMFuzzerCustomMutator(unsigned char* data, size_t size, size_t maxSize,
                                          unsigned int seed) {
    std::minstd_rand random(seed);
    static const Shapes shapes = shapesOfTarget();
    if (shapes.made && random() % 4 == 0) {
        const QByteArray made = plistshapes::Shaper(seed).next(shapes.kind, shapes.generic, maxSize);
        if (!made.isEmpty() && size_t(made.size()) <= maxSize) {
            std::memcpy(data, made.constData(), size_t(made.size()));
            return size_t(made.size());
        }
    }
    if (size == 0 || maxSize <= size || random() % 8 != 0)
        return LLVMFuzzerMutate(data, size, maxSize);
    const size_t start = random() % size;
    const size_t length = std::min<size_t>(size - start, 1 + random() % 64);
    const size_t room = (maxSize - size) / length;
    if (room == 0)
        return LLVMFuzzerMutate(data, size, maxSize);
    const size_t copies = 1 + random() % room;
    const std::string span(reinterpret_cast<const char*>(data) + start, length);
    std::memmove(data + start + length * (copies + 1), data + start + length, size - start - length);
    for (size_t i = 1; i <= copies; ++i)
        std::memcpy(data + start + length * i, span.data(), length);
    return size + length * copies;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    if (const fuzzreaders::HonestReader* honest = honestTarget()) {
        const std::string failure = fuzzreaders::honestFailure(
            *honest, plistshapes::HonestShape::from(input, honest->kind), slowdown());
        if (!failure.empty()) {
            std::fprintf(stderr, "Honest document not opened whole: %s: %s\n", honest->name, failure.c_str());
            std::abort();
        }
        return 0;
    }
    const fuzzreaders::Reader& reader = target();
    costoracle::Cost cost;
    const std::string over = costoracle::overShare([&] { reader.read(input); }, size,
                                                   fuzzreaders::limitsFor(reader, input), slowdown(), &cost);
    static const bool report = std::getenv("OMBREL_COST_REPORT") != nullptr;
    if (report)
        std::fprintf(stderr, "cost %s %zu bytes: %.6f s, %lld bytes\n", reader.name, size, cost.cpuSeconds,
                     static_cast<long long>(cost.peakBytes));
    if (!over.empty()) {
        std::fprintf(stderr, "Beyond its share: %s: %s\n", reader.name, over.c_str());
        std::abort();
    }
    if (const std::string failure = fuzzreaders::consistencyFailure(reader, input); !failure.empty()) {
        std::fprintf(stderr, "Inconsistent: %s: %s\n", reader.name, failure.c_str());
        std::abort();
    }
    return 0;
}
