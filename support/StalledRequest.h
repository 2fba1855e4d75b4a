// How the support requests (cloud storage, object store, helpdesk) end when their server stops answering:
// a transfer timeout on progress, and the one message for it. A request that its user cancels is marked
// so, to be told apart from one the timeout ended: both end as cancelled. Main thread.
#pragma once

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QString>

class StalledRequest {
public:
    // No byte moved for this long: the server has stopped answering.
    static constexpr int DefaultTimeoutMilliseconds = 30000;
    static inline const QString Message = QStringLiteral("The support server stopped answering.");

    static void applyTimeout(QNetworkRequest& request, int milliseconds = DefaultTimeoutMilliseconds) {
        request.setTransferTimeout(milliseconds);
    }
    // Aborts the reply as its user's cancel.
    static void cancel(QNetworkReply* reply) {
        reply->setProperty(CancelledProperty, true);
        reply->abort();
    }
    static bool wasCancelled(const QNetworkReply* reply) {
        return reply->error() == QNetworkReply::OperationCanceledError &&
               reply->property(CancelledProperty).toBool();
    }
    static bool timedOut(const QNetworkReply* reply) {
        return (reply->error() == QNetworkReply::OperationCanceledError ||
                reply->error() == QNetworkReply::TimeoutError) &&
               !reply->property(CancelledProperty).toBool();
    }
    // What to tell the user of a transfer that failed.
    static QString failureText(const QNetworkReply* reply) {
        return timedOut(reply) ? Message : reply->errorString();
    }

private:
    static constexpr const char* CancelledProperty = "cancelledByItsUser";
};
