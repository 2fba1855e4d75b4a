// One libFuzzer target over one reader of the table (OMBREL_FUZZ_TARGET names it). An input whose reading
// costs more than its share, or reads otherwise than it must, ends the run as a find.
#include "Readers.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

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
    target().read(QByteArray("<plist><dict><key>a</key><string>b</string></dict></plist>"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    const fuzzreaders::Reader& reader = target();
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    costoracle::Cost cost;
    const std::string over =
        costoracle::overShare([&] { reader.read(input); }, size, reader.limits, slowdown(), &cost);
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
