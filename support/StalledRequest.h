// How the support requests (cloud storage, object store, helpdesk) tell their user about a request the
// network rule ended: one message for a server that stopped answering. A request that its user cancels
// is marked so, to be told apart from one the rule ended: both end as cancelled. Main thread.
#pragma once

#include "platform/RequestLink.h"
#include "platform/WatchedNetworkAccess.h"

#include <QNetworkReply>
#include <QString>

using RequestProgressRule = platform::RequestRule;
using WatchedNetworkAccess = platform::WatchedNetworkAccess;

class StalledRequest {
public:
    static constexpr int DefaultTimeoutMilliseconds = RequestProgressRule().windowMilliseconds;
    static inline const QString Message = QStringLiteral("The support server stopped answering.");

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
        return ending == platform::RequestLink::Ending::Stalled ||
               ending == platform::RequestLink::Ending::TooLarge;
    }
    // What to tell the user of a transfer that failed.
    static QString failureText(const QNetworkReply* reply) {
        if (platform::RequestLink::ending(reply) == platform::RequestLink::Ending::TooLarge)
            return platform::RequestLink::endingText(reply);
        return timedOut(reply) ? Message : reply->errorString();
    }
};
