// The check for a newer version: asks the maker's release-notes service for the product's releases and
// picks the one to announce. The answer is untrusted: every field's type is checked. Main thread.
#pragma once

#include "app/QuintarVersion.h"
#include "platform/RequestLink.h"

#include <QByteArray>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class ReleaseNotesCheck {
public:
    // The list of releases is a few kilobytes; a larger answer is not one.
    static constexpr qint64 MaximumAnswerBytes = 1024 * 1024;

    struct Announcement {
        QString title;
        QString message;
        QuintarVersion latest;
    };
    // Delivers the HTTP status (0 without an answer) and the body of one request.
    using Completion = std::function<void(int status, const QByteArray& body)>;
    using Fetcher = std::function<void(const QNetworkRequest& request, Completion completion)>;

    static QNetworkRequest requestFor(const QUrl& endpoint, const QString& productCode);
    // What to announce to a user running that version, or nothing. Without a system bucket (Linux) the
    // entries' minimum-system filter lets every entry through.
    static std::optional<Announcement> decide(const QuintarVersion& running, int status,
                                              const QByteArray& body,
                                              std::optional<int> systemBucket = std::nullopt);

    // Sends the request through the fetcher (the default uses the network) and hands an announcement, when
    // there is one, to the callback. A code of 0 or "????" checks nothing.
    static void check(const QuintarVersion& running, const QString& fourCharacterCode, const QUrl& endpoint,
                      std::function<void(const Announcement&)> announce, Fetcher fetcher = {});

    // Every request keeps to the rule; an answer past it comes as no answer (status 0).
    static Fetcher networkFetcher(platform::RequestRule rule = {.maximumAnswerBytes = MaximumAnswerBytes});
};
