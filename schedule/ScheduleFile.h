// The schedule text file: decoding, lines, and the items of its valid lines with the order check of the
// timed ones. Pure functions, safe on any thread (the reading threads use them).
#pragma once

#include "ScheduleItem.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <atomic>
#include <functional>
#include <optional>
#include <vector>

class ScheduleFile {
public:
    struct ReadResult {
        std::vector<ScheduleItem> items;
        // 1-based line (blank lines counted) of the first timed entry that does not start strictly after
        // the timed entry before it, or whose start does not parse; 0 when the order holds.
        int orderFaultLine = 0;
        bool cancelled = false;
    };

    // A schedule file larger than this is not read: no schedule an operator writes comes near it.
    static constexpr qint64 MaximumFileBytes = qint64(64) << 20;

    // None when the data is not valid UTF-8; a leading byte-order mark is dropped.
    static std::optional<QString> decode(const QByteArray& data);
    // Splits at LF, CR, CR LF, NEL, U+2028 and U+2029; a final terminator starts no line, an empty text is
    // one empty line.
    static QStringList splitLines(const QString& text);
    // The same lines handed over one at a time, as long as take answers true.
    static void forEachLine(const QString& text, const std::function<bool(QStringView line)>& take);

    // Reads every line; between lines stops when the flag is set, keeping what it read (still checked).
    // Progress gets the 0-based line index over the line count after each line.
    static ReadResult readItems(const QString& text, const ScheduleItem::LineContext& context,
                                const QString& dateTimeFormat, const std::atomic<bool>* mustExit = nullptr,
                                const std::function<void(double)>& progress = {});
    static int orderFaultLine(const std::vector<ScheduleItem>& items);
};
