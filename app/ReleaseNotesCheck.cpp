/*
 * Asks a release-notes service for a product's versions and turns the answer into at most one
 * announcement. The check builds the request, hands it to a fetcher, and passes the status and
 * body that come back to the decision step. That step does no network work, so it can be run on
 * any status and body. A failure along the way ends without an announcement and without an error
 * to the caller.
 */
#include "ReleaseNotesCheck.h"

#include "platform/WatchedNetworkAccess.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QPointer>
#include <QUrlQuery>

QNetworkRequest ReleaseNotesCheck::requestFor(const QUrl& endpoint, const QString& productCode) {
    QUrl url = endpoint;
    QString path = url.path();
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    // The service path is appended to the endpoint's own path, so "/api" and "/api/" both give
    // "/api/support/release-notes/". A query already on the endpoint is replaced below.
    url.setPath(path + QStringLiteral("support/release-notes/"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("product"), productCode);
    url.setQuery(query);
    QNetworkRequest request(url);
    request.setRawHeader("Content-Type", "application/json; charset=utf-8");
    return request;
}

std::optional<ReleaseNotesCheck::Announcement> ReleaseNotesCheck::decide(const QuintarVersion& running,
                                                                         int status, const QByteArray& body,
                                                                         std::optional<int> systemBucket) {
    if (status != 200 || body.isEmpty())
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        return std::nullopt;
    const QJsonValue results = document.object().value(QStringLiteral("results"));
    if (!results.isArray() || results.toArray().isEmpty())
        return std::nullopt;

    // Releases and betas are tracked apart, since which of them count depends on the running
    // version. Both start at 0.0.0, so the order of the entries does not matter.
    QuintarVersion latestRelease = QuintarVersion::fromString(QString());
    QuintarVersion latestBeta = latestRelease;
    for (const QJsonValue& value : results.toArray()) {
        // A malformed entry is skipped by itself; the remaining ones still count.
        if (!value.isObject())
            continue;
        const QJsonObject entry = value.toObject();
        const QJsonValue minimum = entry.value(QStringLiteral("min_os_version"));
        if (systemBucket && minimum.isString() && !minimum.toString().trimmed().isEmpty()) {
            const QStringList parts = minimum.toString().trimmed().split(QLatin1Char('.'));
            // The bucket must use the same scale, major * 100 + minor: "10.15" requires 1015 and
            // "11" requires 1100. Text that is not a number counts as 0.
            int required = parts.value(0).toInt() * 100;
            if (parts.size() >= 2)
                required += parts.value(1).toInt();
            if (*systemBucket < required)
                continue;
        }
        const QJsonValue versionValue = entry.value(QStringLiteral("version"));
        if (!versionValue.isString() || versionValue.toString().isEmpty())
            continue;
        const QuintarVersion version = QuintarVersion::fromString(versionValue.toString());
        if (versionValue.toString().toLower().contains(QLatin1Char('b')))
            latestBeta = QuintarVersion::newer(latestBeta, version);
        else
            latestRelease = QuintarVersion::newer(latestRelease, version);
    }
    // Betas are offered only to someone running a beta. With 2.3 and 2.4b2 listed, a user on 2.4b1
    // is told of 2.4b2, while a user on 2.3 hears nothing. Once 2.4 is listed too, it wins over
    // 2.4b2.
    const QuintarVersion latest =
        running.isBeta() ? QuintarVersion::newer(latestRelease, latestBeta) : latestRelease;
    if (!latest.isNewerThan(running))
        return std::nullopt;
    Announcement announcement;
    announcement.latest = latest;
    announcement.title = QStringLiteral("Version %1 is now available!").arg(latest.text());
    announcement.message =
        latest.major() > running.major()
            ? QStringLiteral(
                  "It's a major version upgrade. Check our website for the eventual upgrade costs.")
            : QStringLiteral(
                  "Check our website to make sure that your setup meets the eventual new requirements.");
    return announcement;
}

void ReleaseNotesCheck::check(const QuintarVersion& running, const QString& fourCharacterCode,
                              const QUrl& endpoint, std::function<void(const Announcement&)> announce,
                              Fetcher fetcher) {
    const QString product = fourCharacterCode.toLower();
    if (product.isEmpty() || product == QStringLiteral("????") || !endpoint.isValid() || endpoint.isEmpty())
        return;
    if (!fetcher)
        fetcher = networkFetcher();
    // The running version and the callback are captured by value because the answer can arrive
    // after this function has returned. The callback must not be empty, as it is called without a
    // test.
    fetcher(requestFor(endpoint, product), [running, announce](int status, const QByteArray& body) {
        if (const auto announcement = decide(running, status, body))
            announce(*announcement);
    });
}

ReleaseNotesCheck::Fetcher ReleaseNotesCheck::networkFetcher(platform::RequestRule rule) {
    // A portal or proxy that floods or stalls ends the check, with a line in the system log.
    QPointer<platform::WatchedNetworkAccess> manager =
        new platform::WatchedNetworkAccess(QCoreApplication::instance(), rule);
    return [manager](const QNetworkRequest& request, Completion completion) {
        // The manager may be destroyed while the fetcher is still held; the request is then
        // dropped and the completion is not called.
        if (!manager)
            return;
        QNetworkReply* reply = manager->get(request);
        QObject::connect(reply, &QNetworkReply::finished, reply, [reply, completion] {
            // An answer the request rule cut short is no answer, however Qt saw its end.
            const int status =
                reply->error() == QNetworkReply::NoError &&
                        platform::RequestLink::ending(reply) == platform::RequestLink::Ending::None
                    ? reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt()
                    : 0;
            // The body is read only for status 200; any other outcome delivers empty bytes, which
            // the decision step turns into no announcement.
            completion(status, status == 200 ? reply->readAll() : QByteArray());
            // Deletion is deferred because the reply is still emitting the signal that runs this
            // code.
            reply->deleteLater();
        });
    };
}
