// What the clip entries of one document, clipboard or drop may build, charged against its bytes: a reader
// that shares one object between references is cheap, but every entry that names it builds a clip of its
// own (one clip dictionary named 3 M times in 7 MB would build 3 M clips). One per reading, on the thread
// that reads; the stop flag may be set from any thread or a signal handler.
#pragma once

#include <QString>

#include <atomic>
#include <cstdint>

class ClipEntryBudget {
public:
    // What one clip built from an entry takes, with its place in the list it goes into (some 1.9 KB of
    // allocations for a clip of a real playlist).
    static constexpr int64_t BytesPerClip = 2048;
    // What a byte of a real document may build: a playlist or preset the program writes builds about its
    // own size, the clip data of one clip copied many times some fifteen times its size.
    static constexpr int64_t BytesPerDocumentByte = 32;
    // Whatever its size, a document may build this many clips (a real entry takes some hundreds of bytes).
    static constexpr int64_t MinimumClips = 64;

    explicit ClipEntryBudget(int64_t documentBytes, const std::atomic<bool>* stop = nullptr);

    // Before the entries are built, when their number is known: false when they would build beyond the
    // document's share, so that nothing is built for a document refused in the end.
    bool admits(int64_t entries);
    // Before each entry is built: false once it would build beyond the document's share, or a stop is
    // asked; the reading then ends with reason().
    bool takeEntry();
    QString reason() const { return mReason; }
    bool stopped() const { return mStopped; }

private:
    void refuse();

    int64_t mEntriesLeft;
    const std::atomic<bool>* mStop;
    int64_t mDocumentBytes;
    bool mStopped = false;
    QString mReason;
};
