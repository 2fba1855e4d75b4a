#include "CostOracle.h"
#include "Readers.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The slower builds (the sanitizers' run) are the ones the limits are set for; this one reads faster.
double slowdown() {
    if (qEnvironmentVariableIsSet("OMBREL_COST_SLOWDOWN"))
        return qEnvironmentVariable("OMBREL_COST_SLOWDOWN").toDouble();
#if defined(__SANITIZE_ADDRESS__)
    // An unoptimised sanitizer build is some times slower than the targets' own: costs that grow faster
    // than the input still pass any such factor.
    return 3.0;
#else
    return 1.0;
#endif
}

} // namespace

// Every input the fuzz targets were given to start from or found, and the files that once took a reader
// far beyond its share (a text of entities, bytes named by many indices, one class named by every object),
// read again by the reader they belong to: within its share of time and memory, judged as the targets
// judge it, and read consistently. A target without a corpus is a fault of its own.
TEST(FuzzCorpus, EveryFindReadsWithinItsShare) {
    fuzzreaders::prepare();
    ASSERT_TRUE(costoracle::countsAllocations() || qEnvironmentVariableIsSet("OMBREL_NO_ALLOCATION_COUNT"))
        << "this build counts no allocations";
    int inputs = 0;
    for (const fuzzreaders::Reader& reader : fuzzreaders::readers()) {
        const QDir folder(QStringLiteral(OMBREL_FUZZ_CORPUS "/") + reader.name);
        const QStringList names = folder.entryList(QDir::Files, QDir::Name);
        EXPECT_FALSE(names.isEmpty()) << reader.name << " has no corpus";
        for (const QString& name : names) {
            QFile file(folder.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
            const QByteArray input = file.readAll();
            const std::string what = std::string(reader.name) + "/" + name.toStdString();
            EXPECT_EQ(costoracle::overShare([&] { reader.read(input); }, size_t(input.size()), reader.limits,
                                            slowdown()),
                      "")
                << what;
            EXPECT_EQ(fuzzreaders::consistencyFailure(reader, input), "") << what;
            ++inputs;
        }
    }
    std::printf("[          ] %d inputs replayed\n", inputs);
}
