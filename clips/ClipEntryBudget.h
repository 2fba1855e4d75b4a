// What the clip entries of one document, clipboard or drop may build, charged against its bytes: a reader
// that shares one object between references is cheap, but every entry that names it builds a clip of its
// own (one clip dictionary named 3 M times in 6 MB would build 3 M clips). A document may build as many
// clips as its bytes hold entries at the fewest bytes an honest entry of its form takes, and whatever its
// size those of a full preset. One per reading, on the thread that reads; the stop flag may be set from any
// thread or a signal handler.
#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>

class ClipEntryBudget {
public:
    // The form the entries were written in: it sets the fewest bytes an entry can take.
    enum class Form { Xml, Binary };
    struct Document {
        int64_t bytes = 0;
        Form form = Form::Xml;
        // The bytes' size, binary when they are a binary property list.
        static Document of(const QByteArray& bytes);
    };

    // What one clip built from an entry takes, with its place in the list it goes into (some 1.9 KB of
    // allocations for a clip of a real playlist).
    static constexpr int64_t BytesPerClip = 2048;
    // The fewest bytes an entry that names its media file takes in a binary list. Writers share equal
    // scalars but never dictionaries, so each entry is a dictionary of its own whose key and path may be
    // shared with the other entries: its marker, a reference to the key and one to the path, its place in
    // the offset table and the list's reference to it. Past 255 objects a reference takes two bytes and an
    // offset at least two: 9 bytes (libplist writes one file named 1,000 times in 9,109).
    static constexpr int64_t BinaryEntryBytes = 9;
    // The same in XML, which shares nothing: <dict><key>mediaFilePath</key><string>/</string></dict>.
    static constexpr int64_t XmlEntryBytes = 55;
    // Whatever its size, a document may build the clips of a full preset (12 banks of 24 buttons). This also
    // covers binary lists of fewer than 256 objects, whose references and offsets may take a byte.
    static constexpr int64_t MinimumClips = 288;

    explicit ClipEntryBudget(Document document, const std::atomic<bool>* stop = nullptr);

    // Before the entries are built, when their number is known: false when they would build beyond the
    // document's share, so that nothing is built for a document refused in the end.
    bool admits(int64_t entries);
    // Before each entry is built: false once it would build beyond the document's share, or a stop is
    // asked; the reading then ends with reason().
    bool takeEntry();
    QString reason() const { return mReason; }
    bool stopped() const { return mStopped; }

    // How many clips a document may build.
    static int64_t clipsAllowed(Document document);

private:
    void refuse();

    int64_t mEntriesLeft;
    const std::atomic<bool>* mStop;
    int64_t mDocumentBytes;
    bool mStopped = false;
    QString mReason;
};
