/*
 * Splits text into lines in one forward scan, copying each run up to a delimiter and then stepping
 * past it.
 */
#include "StringAdditions.h"

namespace {

bool isLineDelimiter(QChar c) {
    return c == u'\n' || c == u'\r' || c == QChar(0x0085) || c == QChar(0x2028) || c == QChar(0x2029);
}

} // namespace

QStringList StringAdditions::componentsSeparatedByLineDelimiter(const QString& text) {
    QStringList lines;
    qsizetype start = 0;
    const qsizetype length = text.size();
    do {
        qsizetype end = start;
        while (end < length && !isLineDelimiter(text.at(end)))
            ++end;
        lines.append(text.mid(start, end - start));
        // CR LF is stepped over as one delimiter: "a\r\nb" gives "a" and "b" with no empty line
        // between.
        if (end < length)
            end += (text.at(end) == u'\r' && end + 1 < length && text.at(end + 1) == u'\n') ? 2 : 1;
        start = end;
    } while (start < length);
    return lines;
}
