// Text helpers shared by several readers (schedule files among them). Pure functions, any thread.
#pragma once

#include <QString>
#include <QStringList>

class StringAdditions {
public:
    // The lines of text without their delimiters: LF, CR, CR LF, U+0085, U+2028 and U+2029 all end a line.
    // No empty line follows the last delimiter; "" gives one empty line.
    static QStringList componentsSeparatedByLineDelimiter(const QString& text);
};
