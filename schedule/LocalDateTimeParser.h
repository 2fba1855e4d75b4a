// Reads schedule start instants ("yyyy-MM-dd HH:mm:ss", local time, strict) with ICU, so that digit counts
// and daylight-saving answers match the files operators already have. Any thread: one lock per parse.
#pragma once

#include <QDateTime>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>

class LocalDateTimeParser {
public:
    static inline const QString Pattern = QStringLiteral("yyyy-MM-dd HH:mm:ss");

    // An empty zone is the process's default time zone.
    explicit LocalDateTimeParser(const QString& timeZoneID = {});
    ~LocalDateTimeParser();

    // The one parser that every schedule read uses, made on first use.
    static LocalDateTimeParser& shared();

    // None when the text does not match the pattern as a whole. A wall time that the clocks pass twice
    // (the end of daylight saving) is its first occurrence; one that they skip (the start of daylight
    // saving) is the first existing time after it, which movedTo then gets in the pattern.
    std::optional<QDateTime> parse(const QString& text, QString* movedTo = nullptr) const;

private:
    struct Format;
    mutable std::mutex mMutex;
    std::unique_ptr<Format> mFormat;
};
