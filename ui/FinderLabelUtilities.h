// Finder label (colour tag) of a file: 0 none, 1 to 7 for gray, green, purple, blue, yellow, red and
// orange. Files copied from macOS volumes carry it in their Finder-information extended attribute; all
// other files have none. Any thread.
#pragma once

#include <QString>

class FinderLabelUtilities {
public:
    // 0 for no path, a missing file or an attribute that cannot be read.
    static qint64 finderLabelIndexWithPath(const QString& path);
};
