#include "ScheduleFile.h"

#include <QStringDecoder>

#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace {

// Within one reading each playlist is measured once, however many lines name it: the cache measures again
// a playlist with missing clips, and every measure writes its as-run lines.
ScheduleItem::DurationProvider measuredOncePerReading(ScheduleItem::DurationProvider measure) {
    struct Measured {
        std::mutex mutex;
        std::map<QString, std::pair<double, int>> playlists;
    };
    auto measured = std::make_shared<Measured>();
    return [measured, measure = std::move(measure)](const QString& path, int* missingClips) {
        std::lock_guard lock(measured->mutex);
        auto it = measured->playlists.find(path);
        if (it == measured->playlists.end()) {
            int missing = 0;
            const double duration = measure(path, &missing);
            it = measured->playlists.emplace(path, std::pair{duration, missing}).first;
        }
        if (missingClips)
            *missingClips = it->second.second;
        return it->second.first;
    };
}

} // namespace

std::optional<QString> ScheduleFile::decode(const QByteArray& data) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(data);
    if (decoder.hasError())
        return std::nullopt;
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

void ScheduleFile::forEachLine(const QString& text, const std::function<bool(QStringView line)>& take) {
    qsizetype start = 0;
    bool any = false;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = text.at(i).unicode();
        if (c != u'\n' && c != u'\r' && c != 0x0085 && c != 0x2028 && c != 0x2029)
            continue;
        any = true;
        if (!take(QStringView(text).mid(start, i - start)))
            return;
        if (c == u'\r' && i + 1 < size && text.at(i + 1) == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    if (start < size || !any)
        take(QStringView(text).mid(start));
}

QStringList ScheduleFile::splitLines(const QString& text) {
    QStringList lines;
    forEachLine(text, [&lines](QStringView line) {
        lines << line.toString();
        return true;
    });
    return lines;
}

ScheduleFile::ReadResult ScheduleFile::readItems(const QString& text,
                                                 const ScheduleItem::LineContext& context,
                                                 const QString& dateTimeFormat,
                                                 const std::atomic<bool>* mustExit,
                                                 const std::function<void(double)>& progress) {
    ReadResult result;
    ScheduleItem::LineContext reading = context;
    if (reading.duration)
        reading.duration = measuredOncePerReading(std::move(reading.duration));
    // Line by line, each made when it is read: a file of blank lines held whole as a list took some forty
    // times its size.
    qsizetype count = 0;
    forEachLine(text, [&count](QStringView) {
        ++count;
        return true;
    });
    qsizetype i = 0;
    forEachLine(text, [&](QStringView line) {
        if (auto item = ScheduleItem::fromLine(line.toString(), reading)) {
            item->setLineNumber(int(i + 1));
            item->setScheduleDateTimeFormat(dateTimeFormat);
            result.items.push_back(std::move(*item));
        }
        if (mustExit && mustExit->load()) {
            result.cancelled = true;
            return false;
        }
        if (progress)
            progress(double(i) / double(count));
        ++i;
        return true;
    });
    // A cancelled read is checked too: what it kept is started like a whole file.
    result.orderFaultLine = orderFaultLine(result.items);
    if (result.orderFaultLine > 0)
        result.items.clear();
    return result;
}

int ScheduleFile::orderFaultLine(const std::vector<ScheduleItem>& items) {
    std::optional<QDateTime> previous;
    bool previousMoved = false;
    for (const ScheduleItem& item : items) {
        if (!item.hasStartDateTime())
            continue;
        const auto start = item.startDate();
        // A start that does not parse must not fire at a random moment: the file is refused. A start moved
        // out of a daylight-saving gap may meet the first line after the gap, which was written later.
        if (!start || (previous && (*start < *previous || (*start == *previous && !previousMoved))))
            return item.lineNumber();
        previous = start;
        previousMoved = !item.startMovedTo().isEmpty();
    }
    return 0;
}
