// What libplist's XML reader would build of a document, found before it is handed over: libplist builds the
// whole tree first, frees it with one call per level (a deep tree overflows the stack), and files each
// dictionary key in a table of fixed size, so that a dictionary of many keys, or of keys that collide or
// repeat, takes it minutes. The scan follows libplist's reader step by step (the same tags opened and
// closed, the same text taken as keys, the same places it stops at) in one pass and bounded memory.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace platform {

class XmlPlistScan {
public:
    // libplist's work on dictionary keys, in key comparisons (each 64 bytes a comparison reads, as far as the
    // two keys agree, counting as one more): some half a second of libplist's at most, for a dictionary of
    // 170,000 well spread keys, 3,000 keys that fall in one bucket, or a few dozen repeats of a key of a
    // large dictionary.
    static constexpr qint64 DefaultKeyWorkLimit = 4'000'000;
    // What a document of this size may take of it: in step with its size (the program's own files take
    // far less than a comparison a byte), so that a small document of keys sharing one bucket never takes
    // the half second.
    static constexpr qint64 KeyWorkPerByte = 2;
    static constexpr qint64 keyWorkLimitFor(qint64 documentBytes) {
        return documentBytes > (DefaultKeyWorkLimit - 20'000) / KeyWorkPerByte
                   ? DefaultKeyWorkLimit
                   : 20'000 + KeyWorkPerByte * documentBytes;
    }

    // Unreadable: a text holds an entity libplist gives the whole document up for.
    enum class Verdict { Readable, TooDeep, TooManyKeys, Unreadable, Stopped };
    struct Result {
        Verdict verdict = Verdict::Readable;
        // The deepest level of arrays and dictionaries libplist builds, empty ones too, the top one being 1
        // (as far as the scan went).
        int depth = 0;
        // Where the dictionary over the key bound opens.
        qint64 dictionaryOffset = -1;
        qint64 dictionaryKeys = 0;
        // A message for the reader's user; empty when readable.
        QString error;
        // When a string or key holds entities, the document as libplist is to be given it: each such part
        // of a text written as character data of what it reads as, since libplist reads entities in time
        // that grows with the square of the text's length. It reads as the document would. Empty when
        // nothing needed it (the document itself is given then) or the scan did not end readable.
        QByteArray plainDocument;
    };

    // Stops at the first container deeper than maxDepth, once the keys would take more than keyWorkLimit, at
    // an entity libplist cannot read, or (Stopped) when stopRequested, asked after every megabyte or so of
    // the document or of a text's entities, answers true. Time and memory grow in step with the document.
    static Result scan(const QByteArray& data, int maxDepth, qint64 keyWorkLimit = DefaultKeyWorkLimit,
                       const std::function<bool()>& stopRequested = {});
};

} // namespace platform
