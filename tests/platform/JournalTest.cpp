#include "common/JournalStandIn.h"

#include "platform/Journal.h"

#include <gtest/gtest.h>

TEST(Journal, EntriesCarryTheIdentifierThePriorityAndTheWholeMessage) {
    JournalStandIn journal;
    ASSERT_TRUE(journal.isBound());
    platform::Journal sender(journal.path(), "velmoria-ombrel");
    const struct {
        int priority;
        QByteArray message;
    } cases[] = {
        {platform::Journal::Error, "AUGraphStart Error: -50"},
        {platform::Journal::Info, "two\nlines, one entry"},
        {platform::Journal::Critical, "PRIORITY=7"}, // a message that looks like a field stays the message
        {platform::Journal::Debug, ""},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(sender.send(c.priority, c.message)) << c.message.toStdString();
        // The predicate below ignores the entry it is given and waits for the count to grow, so an
        // entry from an earlier case cannot satisfy it.
        const qsizetype before = journal.entries().size();
        ASSERT_TRUE(journal.waitForEntry(
            [&](const JournalStandIn::Entry&) { return journal.entries().size() > before; }, 5000));
        const JournalStandIn::Entry entry = journal.entries().last();
        EXPECT_EQ(entry.value("MESSAGE"), c.message);
        EXPECT_EQ(entry.value("PRIORITY"), QByteArray::number(c.priority));
        EXPECT_EQ(entry.value("SYSLOG_IDENTIFIER"), "velmoria-ombrel");
        // Exactly three fields: neither the line break nor the text PRIORITY=7 inside a message
        // may create another one.
        EXPECT_EQ(entry.size(), 3);
    }
}

TEST(Journal, WithoutAJournalNothingIsSentAndNothingWaits) {
    QTemporaryDir folder;
    platform::Journal missing(folder.filePath("no-journal"), "velmoria-ombrel");
    EXPECT_FALSE(missing.send(platform::Journal::Error, "lost"));
    // 200 characters do not fit in a Unix socket address, whose path holds 108 bytes on Linux, so
    // sending has to fail.
    platform::Journal tooLong(QString(200, QLatin1Char('x')), "velmoria-ombrel");
    EXPECT_FALSE(tooLong.send(platform::Journal::Error, "lost"));
}
