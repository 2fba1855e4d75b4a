// libplist's own reading of an XML property list, for comparing a reader with it: the tree it builds, in
// its binary form (which compares whole); empty when libplist gives the document up.
#pragma once

#include <QByteArray>

#include <plist/plist.h>

inline QByteArray libplistReading(const QByteArray& xml) {
    plist_t root = nullptr;
    plist_from_xml(xml.constData(), uint32_t(xml.size()), &root);
    if (!root)
        return {};
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &bytes, &length);
    plist_free(root);
    QByteArray tree(bytes, qsizetype(length));
    plist_to_bin_free(bytes);
    return tree;
}
