// Property lists of the shapes that cost a reader, or what is built from it, more than their bytes: one
// object named at every level, keys repeated, long arrays of one object, unnamed bytes between references.
// A binary list is put together object by object (BinaryDocument); Shaper makes documents of the program's
// kinds (playlist, preset, waveform, clip database, clip data) in either form from a seed. Header only:
// the fuzz targets' mutator and the suite's tests use it. One thread per object.
#pragma once

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace plistshapes {

class BinaryDocument {
public:
    // Each returns the object's index.
    uint64_t boolean(bool value) { return scalar(QByteArray(1, char(value ? 0x09 : 0x08))); }
    uint64_t integer(int64_t value) {
        QByteArray bytes(1, char(0x13));
        appendBigEndian(bytes, uint64_t(value), 8);
        return scalar(bytes);
    }
    uint64_t real(double value) {
        uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        QByteArray bytes(1, char(0x23));
        appendBigEndian(bytes, bits, 8);
        return scalar(bytes);
    }
    uint64_t string(const QByteArray& ascii) { return scalar(marked(0x50, ascii.size()) + ascii); }
    // A keyed archive's reference to the object at this place of its "$objects".
    uint64_t uid(uint32_t value) {
        QByteArray bytes(1, char(0x83));
        appendBigEndian(bytes, value, 4);
        return scalar(bytes);
    }
    uint64_t data(const QByteArray& bytes) { return scalar(marked(0x40, bytes.size()) + bytes); }
    uint64_t array(std::vector<uint64_t> items) {
        const size_t count = items.size();
        return container(0xA0, std::move(items), count);
    }
    // Keys (objects added before, strings), then values, pairwise.
    uint64_t dictionary(const std::vector<uint64_t>& keys, const std::vector<uint64_t>& values) {
        std::vector<uint64_t> refs = keys;
        refs.insert(refs.end(), values.begin(), values.end());
        return container(0xD0, std::move(refs), keys.size());
    }
    // Bytes no object names, after an object (after a container's references, before the next object).
    void padAfter(uint64_t index, size_t bytes) { mObjects[size_t(index)].padding += bytes; }

    // The list with `top` as its root; references take refSize bytes (0: as few as the objects need), the
    // offsets offsetSize (0: as few as the offsets need, as writers do).
    QByteArray finish(uint64_t top, int refSize = 0, int offsetSize = 8) const {
        if (refSize == 0)
            refSize = fewestBytes(mObjects.size());
        QByteArray out("bplist00");
        std::vector<uint64_t> offsets;
        offsets.reserve(mObjects.size());
        size_t size = 8;
        for (const Object& object : mObjects)
            size += size_t(object.bytes.size()) + object.refs.size() * size_t(refSize) + object.padding;
        if (offsetSize == 0)
            offsetSize = fewestBytes(size);
        out.reserve(qsizetype(size + mObjects.size() * size_t(offsetSize) + 32));
        for (const Object& object : mObjects) {
            offsets.push_back(uint64_t(out.size()));
            out.append(object.bytes);
            for (const uint64_t ref : object.refs)
                appendBigEndian(out, ref, refSize);
            out.append(QByteArray(qsizetype(object.padding), '\0'));
        }
        const auto table = uint64_t(out.size());
        for (const uint64_t offset : offsets)
            appendBigEndian(out, offset, offsetSize);
        out.append(QByteArray(6, '\0'));
        out.append(char(offsetSize));
        out.append(char(refSize));
        appendBigEndian(out, mObjects.size(), 8);
        appendBigEndian(out, top, 8);
        appendBigEndian(out, table, 8);
        return out;
    }

    uint64_t count() const { return mObjects.size(); }

private:
    struct Object {
        QByteArray bytes; // the marker and count, or the whole scalar
        std::vector<uint64_t> refs;
        size_t padding = 0;
    };
    std::vector<Object> mObjects;

    static void appendBigEndian(QByteArray& out, uint64_t value, int size) {
        for (int shift = (size - 1) * 8; shift >= 0; shift -= 8)
            out.append(char((value >> shift) & 0xFF));
    }
    // The bytes an unsigned value takes as writers store it: 1, 2, 4 or 8.
    static int fewestBytes(uint64_t value) {
        return value <= 0xFF ? 1 : value <= 0xFFFF ? 2 : value <= 0xFFFFFFFF ? 4 : 8;
    }
    static QByteArray marked(int kind, qsizetype count) {
        QByteArray bytes;
        if (count < 15) {
            bytes.append(char(kind | int(count)));
        } else {
            // The count follows as an integer of as few bytes as it needs.
            const int size = fewestBytes(uint64_t(count));
            bytes.append(char(kind | 0x0F));
            bytes.append(char(0x10 | (size == 1 ? 0 : size == 2 ? 1 : size == 4 ? 2 : 3)));
            appendBigEndian(bytes, uint64_t(count), size);
        }
        return bytes;
    }
    uint64_t scalar(const QByteArray& bytes) {
        mObjects.push_back({bytes, {}, 0});
        return mObjects.size() - 1;
    }
    uint64_t container(int kind, std::vector<uint64_t> refs, size_t count) {
        mObjects.push_back({marked(kind, qsizetype(count)), std::move(refs), 0});
        return mObjects.size() - 1;
    }
};

// The kinds of document the program opens, each with the keys its reader looks for.
enum class Kind { Playlist, Preset, Waveform, ClipData, Library };

// A clip's dictionary as the program writes it, a few keys.
inline std::vector<std::pair<QByteArray, QByteArray>> clipFields() {
    return {{"mediaFilePath", "/music/a.wav"},
            {"displayName", "a"},
            {"mediaItemUniqueID", "ABCD-EF12-GH34-IJ56-KL78-0000"},
            {"soundClipUniqueID", "1234"}};
}

// A clip library (a keyed archive) naming one archived clip under `keys` keys besides its own ID (each key
// its own text, or now and then one key given again), the references padded with `padding` unnamed bytes.
inline QByteArray sharedLibrary(uint64_t keys, size_t padding = 0, bool repeatKeys = false) {
    BinaryDocument document;
    std::vector<uint64_t> objects; // the archive's "$objects", in order
    const auto place = [&](uint64_t object) {
        objects.push_back(object);
        return uint32_t(objects.size() - 1);
    };
    const auto dictionaryOf = [&](const std::vector<QByteArray>& names, const std::vector<uint64_t>& values) {
        std::vector<uint64_t> keyObjects;
        for (const QByteArray& name : names)
            keyObjects.push_back(document.string(name));
        return document.dictionary(keyObjects, values);
    };
    const auto classOf = [&](const QByteArray& name) {
        return place(dictionaryOf(
            {"$classes", "$classname"},
            {document.array({document.string(name), document.string("NSObject")}), document.string(name)}));
    };
    place(document.string("$null"));
    const uint32_t dictionaryClass = classOf("NSDictionary");
    const uint32_t clipClass = classOf("SoundClip");
    std::vector<uint64_t> fieldKeys, fieldValues;
    for (const auto& [key, value] : clipFields()) {
        fieldKeys.push_back(document.uid(place(document.string(key))));
        fieldValues.push_back(document.uid(place(document.string(value))));
    }
    const uint32_t fields = place(dictionaryOf(
        {"NS.keys", "NS.objects", "$class"},
        {document.array(fieldKeys), document.array(fieldValues), document.uid(dictionaryClass)}));
    const uint32_t clip =
        place(dictionaryOf({"$0", "$class"}, {document.uid(fields), document.uid(clipClass)}));
    std::vector<uint64_t> rootKeys{document.uid(place(document.string(clipFields()[2].second)))};
    const uint64_t once = document.uid(place(document.string("0")));
    for (uint64_t i = 0; i < keys; ++i)
        rootKeys.push_back(
            repeatKeys ? once : document.uid(place(document.string(QByteArray::number(qulonglong(i))))));
    const uint64_t clipReference = document.uid(clip);
    const uint64_t rootKeyArray = document.array(rootKeys);
    document.padAfter(rootKeyArray, rootKeys.size() * padding);
    const uint64_t rootObjectArray = document.array(std::vector<uint64_t>(rootKeys.size(), clipReference));
    document.padAfter(rootObjectArray, rootKeys.size() * padding);
    const uint32_t root = place(dictionaryOf({"NS.keys", "NS.objects", "$class"},
                                             {rootKeyArray, rootObjectArray, document.uid(dictionaryClass)}));
    const uint64_t top =
        dictionaryOf({"$archiver", "$version", "$top", "$objects"},
                     {document.string("NSKeyedArchiver"), document.integer(100000),
                      dictionaryOf({"root"}, {document.uid(root)}), document.array(objects)});
    return document.finish(top);
}

// A binary document of the kind whose list of entries (clips, buttons, the waveform's extra key) names one
// object `entries` times, each reference followed by `padding` unnamed bytes.
inline QByteArray sharedEntries(Kind kind, uint64_t entries, size_t padding = 0) {
    BinaryDocument document;
    std::vector<uint64_t> clipKeys, clipValues;
    for (const auto& [key, value] : clipFields()) {
        clipKeys.push_back(document.string(key));
        clipValues.push_back(document.string(value));
    }
    if (kind == Kind::Preset) {
        clipKeys.push_back(document.string("matrixIndex"));
        clipValues.push_back(document.integer(0));
    }
    uint64_t shared =
        kind == Kind::Waveform ? document.boolean(true) : document.dictionary(clipKeys, clipValues);
    // The references of the long array, padded.
    const uint64_t list = document.array(std::vector<uint64_t>(entries, shared));
    std::vector<uint64_t> keys, values;
    const auto put = [&](const QByteArray& key, uint64_t value) {
        keys.push_back(document.string(key));
        values.push_back(value);
    };
    switch (kind) {
    case Kind::Playlist:
    case Kind::Library: // made by sharedLibrary
        put("clips", list);
        break;
    case Kind::Preset:
        put("soundClips", list);
        break;
    case Kind::ClipData:
        put("DocumentType", document.string("com.quintarmedia.playlist"));
        put("PlaylistItemsData", list);
        break;
    case Kind::Waveform:
        put("points", document.data(QByteArray(500 * 4, '\0')));
        put("pointsCount", document.integer(500));
        put("durationInSeconds", document.real(5.0));
        put("averageAudioLevel", document.real(1.0 / 498));
        put("x", list);
        break;
    }
    const uint64_t top = document.dictionary(keys, values);
    // The array's references are one run: the unnamed bytes they would have had between them follow it.
    document.padAfter(list, entries * padding);
    return document.finish(top);
}

// Documents of one kind from a seed, in either form, of the shapes above: the kind's own keys with values
// of their kinds and of others, an object shared at every level (binary) or repeated (XML), keys given twice,
// long arrays of one object, unnamed bytes after objects. Each at most maxBytes long.
class Shaper {
public:
    // Seeds one apart give unrelated documents.
    explicit Shaper(uint32_t seed) : mRandom(uint32_t((uint64_t(seed) * 0x9E3779B97F4A7C15ULL) >> 33) + 1) {}

    QByteArray next(Kind kind, bool generic, size_t maxBytes) {
        if (kind == Kind::Library && !generic) {
            // Every key or a few, padded or not, each key its own or one given again.
            const size_t padding = chance(2) ? 0 : below(3);
            const uint64_t keys = below(uint32_t(std::max<size_t>(maxBytes / (16 + 2 * padding), 1)));
            QByteArray made = sharedLibrary(keys, padding, chance(4));
            return size_t(made.size()) <= maxBytes ? made : sharedLibrary(keys / 8, padding);
        }
        // A document too long for maxBytes (XML writes a shared object out each time) is made again with
        // fewer objects.
        for (size_t budget = std::max<size_t>(maxBytes, 64); budget >= 16; budget /= 8) {
            mNodes.clear();
            mBudget = budget;
            const size_t top = root(kind, generic);
            // XML writes a shared object out each time it is named: one too long is written binary.
            QByteArray made = chance(2) ? xml(top, maxBytes) : QByteArray();
            if (made.isEmpty())
                made = binary(top, maxBytes);
            if (!made.isEmpty())
                return made;
        }
        return {};
    }

private:
    struct Node {
        enum Type { Boolean, Integer, Real, String, Data, Array, Dictionary } type = Boolean;
        int64_t integer = 0;
        double real = 0;
        QByteArray text;
        std::vector<QByteArray> keys; // a dictionary's, one per child
        std::vector<size_t> children;
        size_t padding = 0;
    };
    std::minstd_rand mRandom;
    std::vector<Node> mNodes;
    size_t mBudget = 0;

    bool chance(uint32_t oneIn) { return mRandom() % oneIn == 0; }
    uint32_t below(uint32_t bound) { return bound == 0 ? 0 : mRandom() % bound; }
    // Small counts mostly; near the top, now and then as many as the size allows (inside, the objects of
    // such long arrays would make most documents too long).
    size_t count(int depth) {
        // References take one or two bytes each, and a few objects come beside them.
        if (depth <= 2 && chance(4))
            return 1 + below(uint32_t(std::min<size_t>(mBudget / 3, 1u << 20)));
        return below(8);
    }
    size_t add(Node node) {
        if (chance(6))
            node.padding = below(4);
        mNodes.push_back(std::move(node));
        return mNodes.size() - 1;
    }

    size_t scalar() {
        static const char* const texts[] = {
            "", "a", "/music/a.wav", "ABCD-EF12-GH34-IJ56-KL78-0000", "00:00:05.0", "1", " 0", "CF$UID"};
        static const double reals[] = {0.0, 0.5, 1.0, 5.0, 0.1734, -1.0, 1e300, 4.99};
        Node node;
        switch (below(5)) {
        case 0:
            node.type = Node::Boolean;
            node.integer = chance(2);
            break;
        case 1:
            node.type = Node::Integer;
            node.integer = chance(3) ? int64_t(mRandom()) : int64_t(below(600)) - 50;
            break;
        case 2:
            node.type = Node::Real;
            node.real = reals[below(std::size(reals))];
            break;
        case 3:
            node.type = Node::String;
            node.text = texts[below(std::size(texts))];
            break;
        default:
            node.type = Node::Data;
            node.text = QByteArray(qsizetype(below(64) * 4), char(below(256)));
            break;
        }
        return add(node);
    }

    // A value for a key: an object made before (shared), a scalar, or a container.
    size_t value(int depth) {
        if (!mNodes.empty() && chance(3))
            return below(uint32_t(mNodes.size()));
        if (depth > 6 || chance(2))
            return scalar();
        return chance(2) ? array(depth, {}) : dictionary(depth, {});
    }

    // An array of one object many times, or of several.
    size_t array(int depth, const std::vector<QByteArray>& entryKeys) {
        Node node;
        node.type = Node::Array;
        // The references are taken from the budget first: what the elements hold gets the rest.
        const size_t n = std::min(count(depth), mBudget);
        mBudget -= n;
        const size_t one = entryKeys.empty() ? value(depth + 1) : dictionary(depth + 1, entryKeys);
        const bool shared = chance(2);
        for (size_t i = 0; i < n; ++i)
            node.children.push_back(shared || i == 0 || mBudget == 0 ? one
                                    : entryKeys.empty()              ? value(depth + 1)
                                                                     : dictionary(depth + 1, entryKeys));
        return add(node);
    }

    // The keys given, some twice, some left out, and now and then one of its own.
    size_t dictionary(int depth, const std::vector<QByteArray>& keys) {
        Node node;
        node.type = Node::Dictionary;
        for (const QByteArray& key : keys) {
            if (chance(8))
                continue;
            for (int times = chance(8) ? 2 : 1; times > 0 && mBudget > 0; --times) {
                --mBudget;
                node.keys.push_back(key);
                node.children.push_back(value(depth + 1));
            }
        }
        for (size_t extra = keys.empty() ? 1 + below(4) : below(2); extra > 0; --extra) {
            node.keys.push_back(QByteArray("k") + QByteArray::number(below(4)));
            node.children.push_back(value(depth + 1));
        }
        return add(node);
    }

    size_t root(Kind kind, bool generic) {
        if (generic)
            return value(0);
        static const std::vector<QByteArray> clipKeys = {
            "mediaFilePath", "displayName",       "title",      "averageAudioLevel", "durationInSeconds",
            "volume",        "mediaItemUniqueID", "isComplete", "inPointInSeconds",  "thumbnail"};
        std::vector<QByteArray> presetKeys = clipKeys;
        presetKeys.insert(presetKeys.end(), {"matrixIndex", "soundClipIndex"});
        Node top;
        top.type = Node::Dictionary;
        const auto put = [&](const QByteArray& key, size_t child) {
            top.keys.push_back(key);
            top.children.push_back(child);
        };
        switch (kind) {
        case Kind::Playlist:
        case Kind::Library: // made by sharedLibrary
            put("clips", array(1, clipKeys));
            put("loop", scalar());
            put("volumeInDecibels", scalar());
            break;
        case Kind::Preset:
            put("soundClips", array(1, presetKeys));
            put("volumeInDecibels", scalar());
            break;
        case Kind::ClipData:
            put("DocumentType", scalar());
            put("PlaylistItemsData", array(1, clipKeys));
            break;
        case Kind::Waveform: {
            Node points;
            points.type = Node::Data;
            const uint32_t n = below(600);
            points.text = QByteArray(qsizetype(n) * 4, char(below(4) == 0 ? 0x3F : 0));
            put("points", add(points));
            Node number;
            number.type = Node::Integer;
            number.integer = n;
            put("pointsCount", add(number));
            number.type = Node::Real;
            number.real = n / 100.0;
            put("durationInSeconds", add(number));
            put("averageAudioLevel", scalar());
            if (chance(2))
                put("x", value(1));
            break;
        }
        }
        return add(top);
    }

    QByteArray binary(size_t top, size_t maxBytes) {
        BinaryDocument document;
        // Children come before their parents: one object each, in order.
        std::vector<uint64_t> index(mNodes.size());
        for (size_t i = 0; i < mNodes.size(); ++i) {
            const Node& node = mNodes[i];
            switch (node.type) {
            case Node::Boolean:
                index[i] = document.boolean(node.integer != 0);
                break;
            case Node::Integer:
                index[i] = document.integer(node.integer);
                break;
            case Node::Real:
                index[i] = document.real(node.real);
                break;
            case Node::String:
                index[i] = document.string(node.text);
                break;
            case Node::Data:
                index[i] = document.data(node.text);
                break;
            case Node::Array: {
                std::vector<uint64_t> items;
                for (const size_t child : node.children)
                    items.push_back(index[child]);
                index[i] = document.array(std::move(items));
                break;
            }
            case Node::Dictionary: {
                std::vector<uint64_t> keys, values;
                for (size_t k = 0; k < node.keys.size(); ++k) {
                    keys.push_back(document.string(node.keys[k]));
                    values.push_back(index[node.children[k]]);
                }
                index[i] = document.dictionary(keys, values);
                break;
            }
            }
            document.padAfter(index[i], node.padding);
        }
        QByteArray out = document.finish(index[top]);
        return size_t(out.size()) <= maxBytes ? out : QByteArray();
    }

    // Shared objects written out where each is named, as far as maxBytes goes.
    QByteArray xml(size_t top, size_t maxBytes) {
        QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n";
        write(out, top, maxBytes);
        out += "</plist>\n";
        return size_t(out.size()) <= maxBytes ? out : QByteArray();
    }
    void write(QByteArray& out, size_t i, size_t maxBytes) {
        if (size_t(out.size()) > maxBytes)
            return;
        const Node& node = mNodes[i];
        switch (node.type) {
        case Node::Boolean:
            out += node.integer ? "<true/>" : "<false/>";
            break;
        case Node::Integer:
            out += "<integer>" + QByteArray::number(qlonglong(node.integer)) + "</integer>";
            break;
        case Node::Real:
            out += "<real>" + QByteArray::number(node.real, 'g', 17) + "</real>";
            break;
        case Node::String:
            out += "<string>" + node.text + "</string>";
            break;
        case Node::Data:
            out += "<data>" + node.text.toBase64() + "</data>";
            break;
        case Node::Array:
            out += "<array>";
            for (const size_t child : node.children)
                write(out, child, maxBytes);
            out += "</array>";
            break;
        case Node::Dictionary:
            out += "<dict>";
            for (size_t k = 0; k < node.keys.size(); ++k) {
                out += "<key>" + node.keys[k] + "</key>";
                write(out, node.children[k], maxBytes);
            }
            out += "</dict>";
            break;
        }
    }
};

// Documents as other tools write them (Python's plistlib, libplist), the honest twins of the shapes above:
// every one must open whole. Binary with equal scalars shared and each dictionary its own, references and
// offsets as short as the objects allow; or XML, indented as plistlib writes it or on one line. Each entry
// names its media file (a path of its own, one of a few, or one for all), alone or with a few fields; a
// preset's entries give their buttons.
struct HonestShape {
    enum class Form { Binary, IndentedXml, CompactXml } form = Form::Binary;
    int entries = 1;
    // Paths: 0 each entry its own, 1 one for all, n one of n.
    int paths = 0;
    bool longPaths = false;
    // Beside the path: a name of its own, and fields of the same value in every entry (shared when binary).
    bool displayName = false;
    bool sameFields = false;
    // A preset's entries fill the buttons in order (a full preset at 288); else each names a button at
    // random, some more than once.
    bool inOrder = true;

    // The largest ordinary documents: 10,000 rows, 12 banks of 24 buttons.
    static constexpr int MostRows = 10000;
    static constexpr int Buttons = 288;

    // A shape from bytes (a fuzz target's input): any bytes make one, none the smallest.
    static HonestShape from(const QByteArray& choices, Kind kind) {
        size_t at = 0;
        const auto below = [&](uint32_t bound) {
            uint32_t value = 0;
            for (uint32_t range = 1; range < bound; range <<= 8)
                value = (value << 8) | uint8_t(at < size_t(choices.size()) ? choices[qsizetype(at++)] : 0);
            return bound == 0 ? 0 : value % bound;
        };
        HonestShape shape;
        shape.form = Form(below(3));
        if (kind == Kind::Preset) {
            shape.entries = 1 + int(below(Buttons));
        } else {
            // Mostly up to a few hundred rows; now and then up to the most.
            static const int ceilings[] = {300, 3000, MostRows};
            shape.entries = 1 + int(below(uint32_t(ceilings[below(3)])));
        }
        const uint32_t paths = below(3);
        shape.paths = paths == 0 ? 0 : paths == 1 ? 1 : 2 + int(below(40));
        shape.longPaths = below(2);
        shape.displayName = below(2);
        shape.sameFields = below(2);
        shape.inOrder = below(2);
        return shape;
    }
};

inline QByteArray honestDocument(Kind kind, const HonestShape& shape) {
    const bool preset = kind == Kind::Preset;
    // One entry's keys and values, in order.
    const auto fieldsOf = [&](int i) {
        std::vector<std::pair<QByteArray, QByteArray>> texts;
        std::vector<std::pair<QByteArray, double>> numbers;
        const int file = shape.paths == 0 ? i : shape.paths == 1 ? 0 : i % shape.paths;
        texts.push_back({"mediaFilePath", shape.longPaths
                                              ? "/home/studio/Music/Artist " + QByteArray::number(file / 10) +
                                                    "/Album/Track " + QByteArray::number(file) + ".mp3"
                                              : "/m/" + QByteArray::number(file) + ".mp3"});
        if (shape.displayName)
            texts.push_back({"displayName", "Track " + QByteArray::number(file)});
        if (shape.sameFields) {
            numbers.push_back({"fadeInDuration", 0.0});
            numbers.push_back({"volume", 1.0});
        }
        if (preset) {
            const int place = shape.inOrder ? i : int((uint32_t(i) * 2654435761u) % HonestShape::Buttons);
            numbers.push_back({"matrixIndex", double(place / 24 % 12)});
            numbers.push_back({"soundClipIndex", double(place % 24)});
        }
        return std::pair{texts, numbers};
    };
    const QByteArray listKey = preset ? "soundClips" : "clips";
    // Positions are integers; the other numbers reals.
    const auto isInteger = [](const QByteArray& key) {
        return key == "matrixIndex" || key == "soundClipIndex";
    };

    if (shape.form == HonestShape::Form::Binary) {
        BinaryDocument document;
        // Equal scalars are one object, as the writers make them.
        std::map<QByteArray, uint64_t> strings;
        std::map<std::pair<bool, double>, uint64_t> numbers;
        const auto string = [&](const QByteArray& text) {
            const auto found = strings.find(text);
            return found != strings.end() ? found->second : strings[text] = document.string(text);
        };
        const auto number = [&](const QByteArray& key, double value) {
            const std::pair<bool, double> which{isInteger(key), value};
            const auto found = numbers.find(which);
            if (found != numbers.end())
                return found->second;
            return numbers[which] = which.first ? document.integer(int64_t(value)) : document.real(value);
        };
        std::vector<uint64_t> items;
        items.reserve(size_t(shape.entries));
        for (int i = 0; i < shape.entries; ++i) {
            const auto [texts, values] = fieldsOf(i);
            std::vector<uint64_t> keys, objects;
            for (const auto& [key, text] : texts) {
                keys.push_back(string(key));
                objects.push_back(string(text));
            }
            for (const auto& [key, value] : values) {
                keys.push_back(string(key));
                objects.push_back(number(key, value));
            }
            items.push_back(document.dictionary(keys, objects));
        }
        const uint64_t list = document.array(std::move(items));
        return document.finish(document.dictionary({string(listKey)}, {list}), 0, 0);
    }
    const bool indented = shape.form == HonestShape::Form::IndentedXml;
    const auto line = [&](int depth, const QByteArray& text) {
        return indented ? QByteArray(depth, '\t') + text + "\n" : text;
    };
    QByteArray out = indented
                         ? "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC "
                           "\"-//Apple//DTD PLIST 1.0//EN\" "
                           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">\n"
                         : "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\">";
    out += line(0, "<dict>") + line(1, "<key>" + listKey + "</key>") + line(1, "<array>");
    for (int i = 0; i < shape.entries; ++i) {
        const auto [texts, values] = fieldsOf(i);
        out += line(2, "<dict>");
        for (const auto& [key, text] : texts)
            out += line(3, "<key>" + key + "</key>") + line(3, "<string>" + text + "</string>");
        for (const auto& [key, value] : values)
            out += line(3, "<key>" + key + "</key>") +
                   line(3, isInteger(key) ? "<integer>" + QByteArray::number(int64_t(value)) + "</integer>"
                                          : "<real>" + QByteArray::number(value) + "</real>");
        out += line(2, "</dict>");
    }
    return out + line(1, "</array>") + line(0, "</dict>") + "</plist>\n";
}

} // namespace plistshapes
