/*
 * Turns a document's size into a number of entries and counts it down as they are built. After a
 * refusal or a stop, takeEntry keeps failing, because a reason is set.
 */
#include "clips/ClipEntryBudget.h"

#include <algorithm>

ClipEntryBudget::Document ClipEntryBudget::Document::of(const QByteArray& bytes) {
    return {bytes.size(), bytes.startsWith("bplist") ? Form::Binary : Form::Xml};
}

int64_t ClipEntryBudget::clipsAllowed(Document document) {
    const int64_t entryBytes = document.form == Form::Binary ? BinaryEntryBytes : XmlEntryBytes;
    // 5,500 bytes of XML hold 100 entries, raised to 288; 55,000 hold 1,000. A negative size
    // counts as 0.
    return std::max(MinimumClips, std::max<int64_t>(document.bytes, 0) / entryBytes);
}

ClipEntryBudget::ClipEntryBudget(Document document, const std::atomic<bool>* stop)
    : mEntriesLeft(clipsAllowed(document)), mStop(stop), mDocumentBytes(document.bytes) {}

bool ClipEntryBudget::admits(int64_t entries) {
    // Charges nothing: takeEntry still counts each entry.
    if (entries <= mEntriesLeft)
        return true;
    refuse();
    return false;
}

bool ClipEntryBudget::takeEntry() {
    if (!mReason.isEmpty())
        return false;
    if (mStop && mStop->load(std::memory_order_relaxed)) {
        mStopped = true;
        mReason = QStringLiteral("The reading was cancelled");
        return false;
    }
    if (mEntriesLeft == 0) {
        refuse();
        return false;
    }
    --mEntriesLeft;
    return true;
}

void ClipEntryBudget::refuse() {
    mEntriesLeft = 0;
    // The size is rounded up, so 1 byte reads as 1 KB.
    mReason = QStringLiteral("It names more clips than a file of %1 KB holds: it is damaged")
                  .arg((mDocumentBytes + 1023) / 1024);
}
