// How the support requests (cloud storage, object store, helpdesk) tell their user about a request the
// network rule ended: one message for a server that stopped answering, another for a line too slow for
// the rule, with what it moved. A request that its user cancels is marked so, to be told apart from one
// the rule ended: both end as cancelled. Main thread.
#pragma once

#include "platform/RequestLink.h"
#include "platform/WatchedNetworkAccess.h"

#include <QNetworkReply>
#include <QString>

#include <algorithm>
#include <optional>

using RequestProgressRule = platform::RequestRule;
using WatchedNetworkAccess = platform::WatchedNetworkAccess;

class StalledRequest {
public:
    static constexpr int DefaultTimeoutMilliseconds = RequestProgressRule().windowMilliseconds;
    static inline const QString Message = QStringLiteral("The support server stopped answering.");
    // Figures in KB (1,000 bytes) to a tenth: what the line moved on average, over how many seconds, and
    // the minimum. The rate is rounded down and the minimum up, so that a rate just under the minimum
    // never reads as meeting it.
    static QString slowMessage(const platform::RequestLink::Slowness& slowness) {
        const auto tenths = [](qint64 bytes, bool up) {
            const qint64 whole = std::max<qint64>(0, bytes);
            return QString::number(double(up ? (whole + 99) / 100 : whole / 100) / 10.0, 'f', 1);
        };
        return QStringLiteral("The connection is too slow: it moved %1 KB/s on average over the last %2 "
                              "seconds, and at least %3 KB/s is needed.")
            .arg(tenths(slowness.bytesPerSecond, false))
            .arg(QString::number(double(slowness.milliseconds) / 1000.0, 'f', 0))
            .arg(tenths(slowness.minimumBytesPerSecond, true));
    }

    using Rule = RequestProgressRule;

    // Aborts the reply as its user's cancel.
    static void cancel(QNetworkReply* reply) { platform::RequestLink::cancel(reply); }
    static bool wasCancelled(const QNetworkReply* reply) {
        return reply->error() == QNetworkReply::OperationCanceledError &&
               platform::RequestLink::ending(reply) == platform::RequestLink::Ending::Cancelled;
    }
    static bool timedOut(const QNetworkReply* reply) {
        return (reply->error() == QNetworkReply::OperationCanceledError ||
                reply->error() == QNetworkReply::TimeoutError) &&
               platform::RequestLink::ending(reply) != platform::RequestLink::Ending::Cancelled;
    }
    static bool endedByTheRule(const QNetworkReply* reply) {
        const auto ending = platform::RequestLink::ending(reply);
        return ending != platform::RequestLink::Ending::None &&
               ending != platform::RequestLink::Ending::Cancelled;
    }
    // What to tell the user of a transfer that failed.
    static QString failureText(const QNetworkReply* reply) {
        switch (platform::RequestLink::ending(reply)) {
        case platform::RequestLink::Ending::TooLarge:
            return platform::RequestLink::endingText(reply);
        case platform::RequestLink::Ending::Slow:
            return slowMessage(platform::RequestLink::slowness(reply));
        default:
            if (const auto refusal = proxyRefusal(reply))
                return *refusal;
            return timedOut(reply) ? Message : reply->errorString();
        }
    }
    // A proxy that wants credentials it was not given, or did not take those it was given, named by its
    // address (never by its credentials); nothing for any other ending.
    static std::optional<QString> proxyRefusal(const QNetworkReply* reply) {
        if (reply->error() != QNetworkReply::ProxyAuthenticationRequiredError &&
            reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 407)
            return std::nullopt;
        const QNetworkProxy proxy = WatchedNetworkAccess::proxyOf(reply);
        const QString who = proxy.type() == QNetworkProxy::NoProxy
                                ? QStringLiteral("The proxy")
                                : QStringLiteral("The proxy ") + WatchedNetworkAccess::proxyName(proxy);
        return who +
               (proxy.user().isEmpty()
                    ? QStringLiteral(" asks for credentials (HTTP status 407).")
                    : QStringLiteral(" did not accept the credentials it was given (HTTP status 407)."));
    }
    // Which way the transfer went, for a technical line: "through the proxy host:port", else "to host".
    static QString route(const QNetworkReply* reply) {
        const QNetworkProxy proxy = WatchedNetworkAccess::proxyOf(reply);
        // The host only: addresses may carry keys in their queries.
        return proxy.type() == QNetworkProxy::NoProxy
                   ? QStringLiteral("to ") + reply->url().host()
                   : QStringLiteral("through the proxy ") + WatchedNetworkAccess::proxyName(proxy);
    }
};
