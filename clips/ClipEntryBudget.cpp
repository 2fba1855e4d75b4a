#include "clips/ClipEntryBudget.h"

#include <algorithm>

ClipEntryBudget::ClipEntryBudget(int64_t documentBytes, const std::atomic<bool>* stop)
    : mEntriesLeft(
          std::max(MinimumClips, std::max<int64_t>(documentBytes, 0) * BytesPerDocumentByte / BytesPerClip)),
      mStop(stop), mDocumentBytes(documentBytes) {}

bool ClipEntryBudget::admits(int64_t entries) {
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
    mReason = QStringLiteral("It names more clips than a file of %1 KB holds: it is damaged")
                  .arg((mDocumentBytes + 1023) / 1024);
}
