/*
 * Checks the ALSA backend where it needs no hardware: its behaviour when the sequencer device is
 * absent, and the IDs it computes from port names alone.
 */
#include "platform/midi/AlsaMIDIBackend.h"
#include "platform/SystemLog.h"

#include <QFile>
#include <QSet>

#include <gtest/gtest.h>

namespace {

TEST(AlsaMIDIBackendTest, WithoutASequencerItSaysSoOnceAndHasNothingToOffer) {
    if (QFile::exists(QStringLiteral("/dev/snd/seq")))
        GTEST_SKIP() << "this machine has an ALSA sequencer";
    QStringList lines;
    // The hook holds a reference to the local list, so it is removed below before the ASSERT,
    // which could leave the test early.
    platform::SystemLog::setHookForTesting([&lines](const QString& line) { lines << line; });
    platform::AlsaMIDIBackend backend;
    EXPECT_TRUE(backend.sources().isEmpty());
    EXPECT_TRUE(backend.destinations().isEmpty());
    QString error;
    EXPECT_EQ(backend.createClient(QStringLiteral("VelmoriaOmbrel"), &error), nullptr);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(backend.isAvailable());
    platform::SystemLog::setHookForTesting({});
    // Several calls needed the sequencer, but the failure is logged a single time.
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("MIDI: the ALSA sequencer cannot be opened")))
        << lines[0].toStdString();
}

TEST(AlsaMIDIBackendTest, PortIDsAreStableDistinctAndNeverTheNoneValues) {
    using platform::AlsaMIDIBackend;
    EXPECT_EQ(AlsaMIDIBackend::uniqueIDForPort("nanoPAD", "nanoPAD MIDI 1"),
              AlsaMIDIBackend::uniqueIDForPort("nanoPAD", "nanoPAD MIDI 1"));
    QSet<qint32> ids;
    // The third value tells apart ports whose names are identical. The last pair joins to the same
    // text as the first, "nanoPADnanoPAD MIDI 1", so the boundary between client and port has to
    // count too.
    for (const auto& [client, port, occurrence] : {std::tuple{"nanoPAD", "nanoPAD MIDI 1", 0},
                                                   {"nanoPAD", "nanoPAD MIDI 1", 1},
                                                   {"nanoPAD", "nanoPAD MIDI 2", 0},
                                                   {"Launch", "nanoPAD MIDI 1", 0},
                                                   {"nanoPADn", "anoPAD MIDI 1", 0}}) {
        const qint32 id = AlsaMIDIBackend::uniqueIDForPort(client, port, occurrence);
        // 0 is what the controller returns for an index without an endpoint, and -1 is the device
        // ID of a binding that lacks one, so no real port may have either.
        EXPECT_NE(id, 0);
        EXPECT_NE(id, -1);
        ids.insert(id);
    }
    EXPECT_EQ(ids.size(), 5);
}

} // namespace
