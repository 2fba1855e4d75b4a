#include "XmlPlistScan.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

namespace {

// libplist keeps a dictionary's keys in a list, and from this many on also in a table of this many
// buckets, found by the low bits of this hash.
constexpr qint64 kKeysBeforeTable = 250;
constexpr quint32 kBuckets = 4096;
// A comparison of two keys reads them as far as they agree: every so many bytes of that count as one more
// comparison.
constexpr qint64 kBytesPerComparison = 64;
// How often a long scan asks whether to stop.
constexpr qint64 kBytesBetweenStopChecks = qint64(1) << 20;

quint32 keyHash(const char* key, size_t length) {
    unsigned int hash = 5381;
    // libplist adds the bytes as (signed) chars.
    for (const char c : std::string_view(key, length))
        hash = ((hash << 5) + hash) + static_cast<unsigned int>(static_cast<int>(c));
    return hash;
}

// How two keys compare: the whole blocks of kBytesPerComparison they agree on from the start (what strcmp
// reads of them, in comparisons), and whether they are the same key.
struct Comparison {
    qint64 blocks;
    bool same;
};
Comparison compareKeys(std::string_view a, std::string_view b) {
    const size_t length = std::min(a.size(), b.size());
    size_t at = 0;
    while (at + kBytesPerComparison <= length &&
           std::memcmp(a.data() + at, b.data() + at, kBytesPerComparison) == 0)
        at += kBytesPerComparison;
    return {qint64(at) / kBytesPerComparison,
            a.size() == b.size() && std::memcmp(a.data() + at, b.data() + at, a.size() - at) == 0};
}

// As strncmp(data, name, n) == 0 where `name` is a C string of nameLength bytes: the data may hold NUL bytes.
bool sameAsCString(const char* data, const char* name, size_t nameLength, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const char c = i < nameLength ? name[i] : '\0';
        if (data[i] != c)
            return false;
        if (c == '\0')
            return true;
    }
    return true;
}

// libplist's entity reading of one part of a text, in one pass. libplist copies the part as a C string (the
// rest of it after a NUL byte reads as NUL bytes), then reads each entity and moves the rest of the text
// over it, which takes the square of the length; the result here is the same, byte for byte, appended to
// `out`. Every so many bytes it asks `stop`; false where libplist gives up on the document, or with *stopped
// set when `stop` answered true.
bool readEntities(const char* part, size_t copied, size_t length, std::string& out,
                  const std::function<bool()>& stop, bool* stopped) {
    const auto at = [&](size_t i) { return i < copied ? part[i] : '\0'; };
    const auto named = [&](size_t entity, size_t entityLength, const char* name) {
        const size_t n = std::strlen(name);
        return entityLength >= n && std::memcmp(part + entity, name, n) == 0;
    };
    size_t i = 0;
    size_t nextStopCheck = kBytesBetweenStopChecks;
    // libplist never looks at the last character for an entity.
    while (length > 0 && i < length - 1) {
        if (i >= nextStopCheck) {
            nextStopCheck = i + kBytesBetweenStopChecks;
            if (stop && stop()) {
                *stopped = true;
                return false;
            }
        }
        if (at(i) != '&') {
            // Up to the next entity (or the C string's end) at once.
            const size_t end = std::min(copied, length - 1);
            const void* next = i < end ? std::memchr(part + i, '&', end - i) : nullptr;
            const size_t until = next ? size_t(static_cast<const char*>(next) - part) : std::max(i + 1, end);
            for (; i < until && i < copied; ++i)
                out.push_back(part[i]);
            for (; i < until; ++i)
                out.push_back('\0');
            continue;
        }
        // The entity runs to the next ';' (a NUL byte is none), which is not right after the '&'.
        const void* semicolon = std::memchr(part + i, ';', copied - i);
        if (!semicolon)
            return false;
        const size_t end = size_t(static_cast<const char*>(semicolon) - part);
        if (end >= length || end < i + 2)
            return false;
        const size_t entity = i + 1;
        const size_t entityLength = end - entity;
        if (named(entity, entityLength, "amp")) {
            out.push_back('&');
        } else if (named(entity, entityLength, "apos")) {
            out.push_back('\'');
        } else if (named(entity, entityLength, "quot")) {
            out.push_back('"');
        } else if (named(entity, entityLength, "lt")) {
            out.push_back('<');
        } else if (named(entity, entityLength, "gt")) {
            out.push_back('>');
        } else if (part[entity] == '#') {
            if (entityLength > 8)
                return false;
            // As libplist reads the number (strtoull, which takes blanks and a sign), from a copy that ends
            // where the entity does.
            char number[16] = {};
            std::memcpy(number, part + entity, entityLength + 1);
            unsigned long long value = 0;
            char* stopped = nullptr;
            if (number[1] == 'x' || number[1] == 'X') {
                if (entityLength < 3)
                    return false;
                value = std::strtoull(number + 2, &stopped, 16);
            } else {
                if (entityLength < 2)
                    return false;
                value = std::strtoull(number + 1, &stopped, 10);
            }
            if (value == 0 || value > 0x10FFFF || size_t(stopped - number) != entityLength)
                return false;
            if (value >= 0x10000) {
                out.push_back(char(0xF0 + ((value >> 18) & 0x7)));
                out.push_back(char(0x80 + ((value >> 12) & 0x3F)));
                out.push_back(char(0x80 + ((value >> 6) & 0x3F)));
                out.push_back(char(0x80 + (value & 0x3F)));
            } else if (value >= 0x800) {
                out.push_back(char(0xE0 + ((value >> 12) & 0xF)));
                out.push_back(char(0x80 + ((value >> 6) & 0x3F)));
                out.push_back(char(0x80 + (value & 0x3F)));
            } else if (value >= 0x80) {
                out.push_back(char(0xC0 + ((value >> 6) & 0x1F)));
                out.push_back(char(0x80 + (value & 0x3F)));
            } else {
                out.push_back(char(value & 0x7F));
            }
        } else {
            return false;
        }
        i = end + 1;
    }
    for (; i < length; ++i)
        out.push_back(at(i));
    return true;
}

// The characters a search stops at (a NUL byte is none of them, as libplist compares).
struct CharSet {
    bool has[256] = {};
    explicit constexpr CharSet(const char* chars) {
        for (; *chars; ++chars)
            has[static_cast<unsigned char>(*chars)] = true;
    }
};
constexpr CharSet kDoctypeEnds{" \t\r\n[>"};
constexpr CharSet kNameEnds{" \r\n\t<>"};
constexpr CharSet kTagEnds{"<>"};

class Scan {
public:
    Scan(const QByteArray& data, int maxDepth, qint64 keyWorkLimit,
         const std::function<bool()>& stopRequested)
        : mBegin(data.constData()), mPos(data.constData()), mEnd(data.constData() + data.size()),
          mMaxDepth(maxDepth), mKeyWorkLimit(keyWorkLimit), mStopRequested(stopRequested),
          mNextStopCheck(kBytesBetweenStopChecks) {}

    XmlPlistScan::Result run() {
        while (mPos < mEnd && !mStopped) {
            item();
            if (qint64(mPos - mBegin) >= mNextStopCheck && !mStopped) {
                mNextStopCheck = qint64(mPos - mBegin) + kBytesBetweenStopChecks;
                if (mStopRequested && mStopRequested())
                    stopped();
            }
        }
        if (mResult.verdict != XmlPlistScan::Verdict::Readable)
            mResult.plainDocument.clear();
        else if (mPlainFrom != nullptr)
            mResult.plainDocument.append(mPlainFrom, qsizetype(mEnd - mPlainFrom));
        return mResult;
    }

private:
    enum class Path : char { Plist, Dict, Array };
    struct Text {
        const char* begin;
        size_t length;
        bool characterData;
    };
    // A container that takes what follows (libplist's parent), with the keys of a dictionary. Kept for
    // the next container at its level, so that their memory is reused.
    struct Container {
        bool dictionary = false;
        qint64 offset = 0;
        qint64 keys = 0;
        // Each key once, where it lies in the document or, when it is not there as it is (entities, parts),
        // in a copy of its own. The copies live on the heap, so the views stay good when the list of
        // containers grows and moves its entries.
        std::vector<std::string_view> keyTexts;
        std::vector<std::unique_ptr<const std::string>> copiedKeys;
        // From the table on: the keys in each bucket.
        std::vector<std::vector<quint32>> buckets;
        void reset(bool isDictionary, qint64 at) {
            dictionary = isDictionary;
            offset = at;
            keys = 0;
            keyTexts.clear();
            copiedKeys.clear();
            if (!buckets.empty())
                buckets = {};
        }
    };
    // A tag's name as libplist compares it (a C string).
    struct Name {
        const char* data;
        size_t length;
        template <size_t N>
        bool is(const char (&text)[N]) const {
            return N - 1 == length && std::memcmp(data, text, length) == 0;
        }
    };

    const char* const mBegin;
    const char* mPos;
    const char* const mEnd;
    const int mMaxDepth;
    const qint64 mKeyWorkLimit;
    XmlPlistScan::Result mResult;
    bool mStopped = false;
    const std::function<bool()>& mStopRequested;
    qint64 mNextStopCheck = 0; // an offset
    std::vector<Path> mPath;
    // The parents' chain is the first mDepth of these.
    std::vector<Container> mParents;
    size_t mDepth = 0;
    bool mHasRoot = false;
    bool mHasContent = false;
    bool mHasKey = false;
    std::string mKey;
    // Where mKey lies whole in the document, or null.
    const char* mKeyInDocument = nullptr;
    std::string mText;
    std::vector<Text> mParts;
    // How far the document is copied into the plain one; null while nothing needed rewriting.
    const char* mPlainFrom = nullptr;
    qint64 mKeyWork = 0;

    void stop() { mStopped = true; }

    static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
    void skipSpace() {
        while (mPos < mEnd && isSpace(*mPos))
            ++mPos;
    }
    void findChar(char c, bool skipQuotes) {
        if (!skipQuotes) {
            const void* found = std::memchr(mPos, c, size_t(mEnd - mPos));
            mPos = found ? static_cast<const char*>(found) : mEnd;
            return;
        }
        while (mPos < mEnd && *mPos != c) {
            if (skipQuotes && c != '"' && *mPos == '"') {
                ++mPos;
                findChar('"', false);
                if (mPos >= mEnd || *mPos != '"')
                    return;
            }
            ++mPos;
        }
    }
    void findString(const char* text, size_t length, bool skipQuotes) {
        while (mPos < mEnd - length) {
            if (std::memcmp(mPos, text, length) == 0)
                break;
            if (skipQuotes && *mPos == '"') {
                ++mPos;
                findChar('"', false);
                if (mPos >= mEnd || *mPos != '"')
                    return;
            }
            ++mPos;
        }
    }
    void findNext(const CharSet& chars, bool skipQuotes) {
        while (mPos < mEnd) {
            if (skipQuotes && *mPos == '"') {
                ++mPos;
                findChar('"', false);
                if (mPos >= mEnd || *mPos != '"')
                    return;
            }
            if (chars.has[uchar(*mPos)])
                return;
            ++mPos;
        }
    }
    // Past a marker that findString stopped at; false (libplist gives up) when it is not there.
    bool passMarker(const char* marker, size_t length) {
        if (mPos > mEnd - length || std::memcmp(mPos, marker, length) != 0)
            return false;
        mPos += length;
        return true;
    }

    // The text of a value element up to its closing tag, as libplist takes it in parts; false where libplist
    // gives up.
    bool textParts(const Name& tag, size_t tagLength, bool skipSpaceFirst, std::vector<Text>* parts) {
        if (skipSpaceFirst)
            skipSpace();
        const char* p = nullptr;
        const char* q = nullptr;
        const auto add = [&](const char* begin, size_t length, bool characterData) {
            if (parts)
                parts->push_back({begin, length, characterData});
        };
        for (;;) {
            p = mPos;
            findChar('<', false);
            if (mPos >= mEnd)
                return false;
            q = mPos;
            if (++mPos >= mEnd)
                return false;
            if (*mPos == '/')
                break;
            if (*mPos != '!')
                return false;
            if (++mPos >= mEnd - 1)
                return false;
            if (mPos[0] == '-' && mPos[1] == '-') {
                add(p, size_t(q - p), false);
                mPos += 2;
                findString("-->", 3, false);
                if (!passMarker("-->", 3))
                    return false;
            } else if (*mPos == '[') {
                if (++mPos >= mEnd - 8 || std::memcmp(mPos, "CDATA[", 6) != 0)
                    return false;
                if (q > p)
                    add(p, size_t(q - p), false);
                mPos += 6;
                p = mPos;
                findString("]]>", 3, false);
                if (mPos > mEnd - 3 || std::memcmp(mPos, "]]>", 3) != 0)
                    return false;
                add(p, size_t(mPos - p), true);
                mPos += 3;
            } else {
                return false;
            }
        }
        ++mPos;
        if (mPos >= mEnd - tagLength || !sameAsCString(mPos, tag.data, tag.length, tagLength))
            return false;
        mPos += tagLength;
        skipSpace();
        if (mPos >= mEnd || *mPos != '>')
            return false;
        ++mPos;
        if (q > p)
            add(p, size_t(q - p), false);
        return true;
    }

    // A string's or key's text as libplist puts it together: each part copied as a C string, entities
    // read outside character data. False where libplist gives up. A part with entities is written into the
    // plain document as character data of what it reads as.
    bool content(const std::vector<Text>& parts, std::string& out) {
        out.clear();
        for (const Text& part : parts) {
            const char* nul = static_cast<const char*>(std::memchr(part.begin, '\0', part.length));
            const size_t copied = nul ? size_t(nul - part.begin) : part.length;
            if (part.characterData || !std::memchr(part.begin, '&', copied)) {
                out.append(part.begin, copied);
                // The rest of a part cut at a NUL byte is NUL bytes.
                out.append(part.length - copied, '\0');
                continue;
            }
            const size_t start = out.size();
            bool stopRequested = false;
            if (!readEntities(part.begin, copied, part.length, out, mStopRequested, &stopRequested)) {
                if (stopRequested) {
                    stopped();
                    return false;
                }
                mResult.verdict = XmlPlistScan::Verdict::Unreadable;
                mResult.error =
                    QStringLiteral("The text at byte %1 of the property list holds an entity that "
                                   "cannot be read")
                        .arg(qint64(part.begin - mBegin));
                return false;
            }
            writePlain(part, std::string_view(out).substr(start));
        }
        return true;
    }

    // The part replaced in the plain document by character data holding `text`, cut where it holds the
    // end marker.
    void writePlain(const Text& part, std::string_view text) {
        if (mPlainFrom == nullptr) {
            mResult.plainDocument.reserve(qsizetype(mEnd - mBegin) + qsizetype(text.size()) + 64);
            mPlainFrom = mBegin;
        }
        QByteArray& plain = mResult.plainDocument;
        plain.append(mPlainFrom, qsizetype(part.begin - mPlainFrom));
        plain.append("<![CDATA[");
        for (size_t end = text.find("]]>"); end != std::string_view::npos; end = text.find("]]>")) {
            plain.append(text.data(), qsizetype(end + 2));
            plain.append("]]><![CDATA[");
            text.remove_prefix(end + 2);
        }
        plain.append(text.data(), qsizetype(text.size()));
        plain.append("]]>");
        mPlainFrom = part.begin + part.length;
    }

    void stopped() {
        mResult.verdict = XmlPlistScan::Verdict::Stopped;
        mResult.error = QStringLiteral("The reading was stopped");
        stop();
    }

    void tooDeep() {
        mResult.verdict = XmlPlistScan::Verdict::TooDeep;
        mResult.error = QStringLiteral("The property list is nested more than %1 levels deep").arg(mMaxDepth);
        stop();
    }

    void open(bool dictionary, qint64 offset) {
        if (mDepth == mParents.size())
            mParents.emplace_back();
        mParents[mDepth++].reset(dictionary, offset);
        reach(int(mDepth));
    }
    // A container at this level of the tree, the top one being 1 (an empty one too).
    void reach(int depth) {
        mResult.depth = std::max(mResult.depth, depth);
        if (depth > mMaxDepth)
            tooDeep();
    }

    // What libplist spends on filing a key: each key it compares it with, read as far as the two agree. Until
    // the table it compares along the list with strcmp; from then on, with the keys in the key's bucket
    // that have its length. A key that matches one is a repeat, whatever the hashes.
    void fileKey(Container& dictionary, const std::string& key) {
        const std::string_view text(key);
        bool repeated = false;
        const auto compare = [&](quint32 index, bool anyLength) {
            const std::string_view other = dictionary.keyTexts[index];
            if (!anyLength && other.size() != text.size()) {
                ++mKeyWork;
                return;
            }
            const Comparison comparison = compareKeys(other, text);
            mKeyWork += (anyLength ? 0 : 1) + comparison.blocks;
            repeated = repeated || comparison.same;
        };
        if (dictionary.buckets.empty()) {
            for (quint32 i = 0; i < dictionary.keyTexts.size() && mKeyWork <= mKeyWorkLimit; ++i)
                compare(i, true);
        } else {
            for (const quint32 i : dictionary.buckets[keyHash(key.data(), key.size()) % kBuckets]) {
                compare(i, false);
                if (mKeyWork > mKeyWorkLimit)
                    break;
            }
        }
        if (repeated) {
            // A repeated key's old value is found and replaced along the list of the dictionary's items.
            mKeyWork += 4 * dictionary.keys;
        } else if (mKeyWork <= mKeyWorkLimit) {
            ++dictionary.keys;
            if (mKeyInDocument)
                dictionary.keyTexts.emplace_back(mKeyInDocument, key.size());
            else
                dictionary.keyTexts.emplace_back(
                    *dictionary.copiedKeys.emplace_back(std::make_unique<const std::string>(key)));
            const auto added = quint32(dictionary.keyTexts.size() - 1);
            if (!dictionary.buckets.empty()) {
                dictionary.buckets[keyHash(key.data(), key.size()) % kBuckets].push_back(added);
            } else if (dictionary.keys > kKeysBeforeTable) {
                dictionary.buckets.resize(kBuckets);
                for (quint32 i = 0; i < dictionary.keyTexts.size(); ++i) {
                    const std::string_view listed = dictionary.keyTexts[i];
                    dictionary.buckets[keyHash(listed.data(), listed.size()) % kBuckets].push_back(i);
                }
            }
        }
        if (mKeyWork > mKeyWorkLimit) {
            mResult.verdict = XmlPlistScan::Verdict::TooManyKeys;
            mResult.dictionaryOffset = dictionary.offset;
            mResult.dictionaryKeys = dictionary.keys;
            mResult.error =
                QStringLiteral("The dictionary at byte %1 of the property list holds too many keys, "
                               "or keys too alike, to be read in reasonable time (%2 keys read)")
                    .arg(dictionary.offset)
                    .arg(dictionary.keys);
            stop();
        }
    }

    void item() {
        skipSpace();
        if (mPos >= mEnd)
            return;
        if (*mPos != '<' || ++mPos >= mEnd)
            return stop();
        const char* const tagStart = mPos - 1;
        if (*mPos == '?') {
            findString("?>", 2, true);
            if (!passMarker("?>", 2))
                stop();
            return;
        }
        if (*mPos == '!') {
            if (mEnd - mPos > 3 && std::memcmp(mPos, "!--", 3) == 0) {
                mPos += 3;
                findString("-->", 3, false);
                if (!passMarker("-->", 3))
                    stop();
            } else if (mEnd - mPos > 8 && std::memcmp(mPos, "!DOCTYPE", 8) == 0) {
                mPos += 8;
                bool embedded = false;
                while (mPos < mEnd) {
                    findNext(kDoctypeEnds, true);
                    if (mPos >= mEnd)
                        return stop();
                    if (*mPos == '[') {
                        embedded = true;
                        break;
                    }
                    if (*mPos == '>') {
                        ++mPos;
                        break;
                    }
                    skipSpace();
                }
                if (embedded) {
                    findString("]>", 2, true);
                    if (!passMarker("]>", 2))
                        stop();
                }
            } else {
                stop();
            }
            return;
        }
        element(tagStart);
    }

    void element(const char* tagStart) {
        const char* const name = mPos;
        findNext(kNameEnds, false);
        if (mPos >= mEnd)
            return stop();
        const size_t tagLength = size_t(mPos - name);
        if (*mPos != '>')
            findNext(kTagEnds, true);
        if (mPos >= mEnd || *mPos != '>')
            return stop();
        // libplist copies the name as a C string, and cuts it before the '/' of an empty element.
        const char* nul = static_cast<const char*>(std::memchr(name, '\0', tagLength));
        size_t nameLength = nul ? size_t(nul - name) : tagLength;
        const bool empty = mPos[-1] == '/';
        if (empty)
            nameLength = std::min(nameLength, size_t(mPos - name - 1));
        ++mPos;
        const Name tag{name, nameLength};

        if (tag.is("plist")) {
            mHasContent = false;
            if (mPath.empty() && mHasRoot)
                return stop();
            if (empty)
                return stop();
            mPath.push_back(Path::Plist);
            return;
        }
        if (tag.is("/plist")) {
            if (!mHasContent || mPath.empty() || mPath.back() != Path::Plist)
                return stop();
            mPath.pop_back();
            return;
        }

        mHasContent = true;
        const bool dictionary = tag.is("dict");
        const bool container = dictionary || tag.is("array");
        if (container) {
        } else if (tag.is("integer") || tag.is("real") || tag.is("data") || tag.is("date")) {
            if (!empty && !textParts(tag, tagLength, true, nullptr))
                return stop();
        } else if (tag.is("true") || tag.is("false")) {
            // libplist notes a failure here and still files the value.
            if (!empty && !textParts(tag, tagLength, true, nullptr))
                stop();
        } else if (tag.is("string") || tag.is("key")) {
            if (!empty) {
                mParts.clear();
                const bool key = tag.is("key") && !mHasKey && mDepth > 0 && mParents[mDepth - 1].dictionary;
                std::string& text = key ? mKey : mText;
                if (!textParts(tag, tagLength, false, &mParts) || !content(mParts, text))
                    return stop();
                if (key) {
                    // Taken as a C string.
                    if (const size_t nulAt = text.find('\0'); nulAt != std::string::npos)
                        text.resize(nulAt);
                    const bool inDocument = mParts.size() == 1 && mParts[0].length >= text.size() &&
                                            std::memcmp(mParts[0].begin, text.data(), text.size()) == 0;
                    mKeyInDocument = text.empty() ? "" : inDocument ? mParts[0].begin : nullptr;
                    mHasKey = true;
                    return;
                }
            }
        } else if (tag.length > 0 && tag.data[0] == '/') {
            close(Name{tag.data + 1, tag.length - 1});
            mHasKey = false;
            return;
        } else {
            return stop();
        }

        if (!mHasRoot) {
            mHasRoot = true;
            if (!container)
                return stop();
            // Even an empty container at the top takes what follows.
            open(dictionary, qint64(tagStart - mBegin));
            if (!empty && !mStopped)
                mPath.push_back(dictionary ? Path::Dict : Path::Array);
        } else {
            Container& parent = mParents[mDepth - 1];
            if (parent.dictionary) {
                if (!mHasKey)
                    return stop();
                fileKey(parent, mKey);
                if (mStopped)
                    return;
            }
            if (container && !empty) {
                mPath.push_back(dictionary ? Path::Dict : Path::Array);
                open(dictionary, qint64(tagStart - mBegin));
            } else if (container) {
                reach(int(mDepth) + 1);
            }
        }
        mHasKey = false;
    }

    void close(const Name& kind) {
        if (mPath.empty())
            return stop();
        const bool matches = mPath.back() == Path::Plist  ? kind.is("plist")
                             : mPath.back() == Path::Dict ? kind.is("dict")
                                                          : kind.is("array");
        if (!matches)
            return stop();
        mPath.pop_back();
        if (--mDepth == 0)
            stop();
    }
};

} // namespace

XmlPlistScan::Result XmlPlistScan::scan(const QByteArray& data, int maxDepth, qint64 keyWorkLimit,
                                        const std::function<bool()>& stopRequested) {
    return Scan(data, maxDepth, keyWorkLimit, stopRequested).run();
}

} // namespace platform
