// The assistant's symbol images by the names its pages use, drawn from the desktop's icon theme with the
// style's standard icons where the theme has none. Main thread only.
#pragma once

#include <QIcon>
#include <QString>

class SymbolImage {
public:
    static QIcon icon(const QString& symbolName);
};
