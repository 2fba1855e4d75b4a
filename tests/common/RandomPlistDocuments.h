// Test helper: random XML property lists nested about as deep as the reader takes, drawn from every tag
// libplist's reader knows (plist, array, dict, key, string, data, date, integer, real, true, false), their
// empty forms, closing tags that do not match, and markup the reader skips with pieces of tags inside. With
// libplistContainerDepth, what libplist builds of each, to compare the reader's nesting count with.
#pragma once

#include <QByteArray>

#include <plist/plist.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <random>
#include <utility>
#include <vector>

namespace randomplist {

struct Document {
    QByteArray xml;
    // Whether a key may stand twice in one dictionary: libplist then frees the first value, so the tree
    // it hands over can be shallower than the one it built.
    bool mayRepeatKeys = false;
};

class Generator {
public:
    // Documents of `deepest` - 49 to `deepest` levels opened (some then taken as none).
    explicit Generator(uint32_t seed, int deepest = 539) : mRandom(seed), mDeepest(deepest) {}

    Document next() {
        Document document;
        mDocument = &document;
        mOpen.clear();
        // Some documents go wrong now and then (what libplist gives up on: a stray closing tag, an unknown
        // entity, a value without a key), the others never.
        static const uint32_t risks[] = {0, 0, 3000, 800, 200};
        mRiskOneIn = pick(risks);
        QByteArray& xml = document.xml;
        if (chance(8))
            xml += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
        // An empty container at the top takes what follows as its items.
        const bool emptyTop = chance(16);
        xml += emptyTop ? QByteArray("<array/>") : QByteArray("<plist version=\"1.0\">");
        if (emptyTop)
            mOpen.push_back(false);
        const size_t levels = size_t(std::max(1, mDeepest - 49 + int(mRandom() % 50)));
        openContainer(xml);
        while (mOpen.size() < levels) {
            extras(xml);
            openContainer(xml);
        }
        while (mOpen.size() > (emptyTop ? 1 : 0)) {
            extras(xml);
            closeContainer(xml);
        }
        if (!emptyTop)
            xml += "</plist>";
        return document;
    }

private:
    std::mt19937 mRandom;
    const int mDeepest;
    Document* mDocument = nullptr;
    std::vector<bool> mOpen; // dictionary or not
    uint32_t mRiskOneIn = 0;
    int mKeys = 0;

    bool chance(uint32_t oneIn) { return mRandom() % oneIn == 0; }
    bool risk() { return mRiskOneIn != 0 && chance(mRiskOneIn); }
    template <typename T, size_t N>
    const T& pick(const T (&list)[N]) {
        return list[mRandom() % N];
    }

    void key(QByteArray& xml) {
        if (chance(32)) {
            static const QByteArray repeatable[] = {"<key></key>", "<key>k</key>", "<key>&amp;</key>"};
            mDocument->mayRepeatKeys = true;
            xml += pick(repeatable);
            return;
        }
        static const QByteArray texts[] = {
            "", "", "", "&lt;", "&#65;", "<![CDATA[<dict>]]>", "<!--</key>-->", QByteArray(1, '\0'), " a "};
        xml +=
            "<key>k" + QByteArray::number(++mKeys) + (risk() ? QByteArray("&bad;") : pick(texts)) + "</key>";
    }
    // Before an item of a dictionary: its key.
    void keyIfInDictionary(QByteArray& xml) {
        if (!mOpen.empty() && mOpen.back() && !risk())
            key(xml);
    }
    void openContainer(QByteArray& xml) {
        keyIfInDictionary(xml);
        const bool dictionary = chance(3);
        static const QByteArray attributes[] = {" ",         QByteArray(1, '\0'),   " a=\"x\"",
                                                " a=\"/>\"", QByteArray("\0 x", 3), "\t/x"};
        QByteArray tag = dictionary ? "<dict" : "<array";
        if (chance(64))
            tag += pick(attributes);
        xml += tag + ">";
        mOpen.push_back(dictionary);
    }
    void closeContainer(QByteArray& xml) {
        const bool dictionary = mOpen.back();
        mOpen.pop_back();
        if (risk()) {
            static const QByteArray wrong[] = {"</array>", "</dict>",   "</plist>",
                                               "</key>",   "</array >", "<plist/>"};
            xml += pick(wrong);
            return;
        }
        xml += dictionary ? "</dict>" : "</array>";
    }
    void value(QByteArray& xml) {
        static const QByteArray values[] = {
            "<string>a</string>",
            "<string/>",
            "<string>&amp;&#x10000;</string>",
            "<string><![CDATA[</string></array>]]></string>",
            "<string><!--</string></array>--></string>",
            "<key/>",
            "<data>AAEC</data>",
            "<data/>",
            "<date>2001-01-01T00:00:00Z</date>",
            "<date/>",
            "<integer>12</integer>",
            "<integer/>",
            "<real>1.5</real>",
            "<real/>",
            "<true/>",
            "<false/>",
            "<true></true>",
            "<false> </false>",
            "<array/>",
            "<dict/>",
            "<array></array>",
            "<dict></dict>",
        };
        xml += pick(values);
    }
    // What may stand between containers: values, <plist> wrappers (which libplist takes as no container),
    // and markup it skips, some with pieces of tags inside.
    void extras(QByteArray& xml) {
        while (chance(6)) {
            switch (mRandom() % 4) {
            case 0:
                keyIfInDictionary(xml);
                value(xml);
                break;
            case 1: {
                // A wrapper holds something (libplist refuses an empty one) and is closed.
                keyIfInDictionary(xml);
                xml += "<plist>";
                static const QByteArray wrapped[] = {"<key></key>", "<string>a</string>",
                                                     "<true/>",     "<key/>",
                                                     "<dict/>",     "<integer>1</integer>"};
                if (!risk())
                    xml += pick(wrapped);
                if (!risk())
                    xml += "</plist>";
                break;
            }
            default: {
                static const QByteArray hiders[][3] = {
                    {"<!--", "-->", "--"},
                    {"<?p ", "?>", "?>"},
                    {"<?p \"", "\"?>", "\""},
                    {"<!DOCTYPE d [", "]>", "]>"},
                    {"<!DOCTYPE d \"", "\">", "\""},
                    {"<string><![CDATA[", "]]></string>", "]]>"},
                    {"<string><!--", "--></string>", "--"},
                };
                static const QByteArray junk[] = {"</array>", "<array>", "\"",      "-->",     "?>",
                                                  "]>",       "]]>",     ">",       "<",       "<!--",
                                                  "/",        "<dict>",  "</dict>", "<plist>", "</plist>",
                                                  "<array/>", "</key>",  "<key>"};
                const auto& hider = pick(hiders);
                const QByteArray& piece = pick(junk);
                // A piece holding the end of what hides it, or a quote, may end it early or late.
                const bool safe = !piece.contains(hider[2]) && !piece.contains('"');
                if (!safe && !risk())
                    break;
                // Character data and comments in a string: a value, which a dictionary names first.
                if (hider[0].startsWith("<string>"))
                    keyIfInDictionary(xml);
                xml += hider[0] + piece + hider[1];
                break;
            }
            }
        }
    }
};

// The deepest level of arrays and dictionaries in the tree libplist builds of a document, the top one
// being 1 (0 when it reads none), walked without recursion.
inline int libplistContainerDepth(const QByteArray& xml) {
    plist_t root = nullptr;
    plist_from_xml(xml.constData(), uint32_t(xml.size()), &root);
    int deepest = 0;
    std::vector<std::pair<plist_t, int>> pending;
    if (root)
        pending.emplace_back(root, 1);
    while (!pending.empty()) {
        const auto [node, depth] = pending.back();
        pending.pop_back();
        const plist_type type = plist_get_node_type(node);
        if (type == PLIST_ARRAY) {
            deepest = std::max(deepest, depth);
            for (uint32_t i = 0; i < plist_array_get_size(node); ++i)
                pending.emplace_back(plist_array_get_item(node, i), depth + 1);
        } else if (type == PLIST_DICT) {
            deepest = std::max(deepest, depth);
            plist_dict_iter iter = nullptr;
            plist_dict_new_iter(node, &iter);
            for (;;) {
                char* key = nullptr;
                plist_t item = nullptr;
                plist_dict_next_item(node, iter, &key, &item);
                free(key);
                if (!item)
                    break;
                pending.emplace_back(item, depth + 1);
            }
            free(iter);
        }
    }
    plist_free(root);
    return deepest;
}

} // namespace randomplist
