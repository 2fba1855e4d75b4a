// How the support requests (cloud storage, object store, helpdesk) end when their server stops answering
// or only trickles: a request fails when it moves too few bytes over a window, and the one message for
// it. A request that its user cancels is marked so, to be told apart from one the rule ended: both end as
// cancelled. Main thread.
#pragma once

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QString>

// A request moves at least minimumBytesPerSecond over every window, counting the bytes it sends and
// receives, or it fails. The body's last bytes wait in the socket buffers once Qt has handed them
// over, where no progress shows: they get the time they need at the rate the request was sending at
// (at least the minimum rate), before the windows start again.
struct RequestProgressRule {
    int windowMilliseconds = 30000;
    qint64 minimumBytesPerSecond = 8 * 1024;
    // The most a socket takes before the peer has read it; none: the system's largest send buffer.
    qint64 sendBufferBytes = 0;
};

class StalledRequest {
public:
    static constexpr int DefaultTimeoutMilliseconds = 30000;
    static inline const QString Message = QStringLiteral("The support server stopped answering.");

    using Rule = RequestProgressRule;

    // Watches the reply under the rule; ends it when it breaks the rule.
    static void watch(QNetworkReply* reply, const Rule& rule = {});
    // The system's largest TCP send buffer.
    static qint64 systemSendBufferBytes();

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

// A network access whose every request is watched under one rule.
class WatchedNetworkAccess : public QNetworkAccessManager {
public:
    explicit WatchedNetworkAccess(QObject* parent = nullptr, StalledRequest::Rule rule = {})
        : QNetworkAccessManager(parent), mRule(rule) {}
    void setRule(const StalledRequest::Rule& rule) { mRule = rule; }
    StalledRequest::Rule rule() const { return mRule; }

protected:
    QNetworkReply* createRequest(Operation operation, const QNetworkRequest& request,
                                 QIODevice* outgoingData) override {
        QNetworkReply* reply = QNetworkAccessManager::createRequest(operation, request, outgoingData);
        StalledRequest::watch(reply, mRule);
        return reply;
    }

private:
    StalledRequest::Rule mRule;
};
