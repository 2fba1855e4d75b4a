// A network access whose every request keeps to the request rule of its link: a link of its own, or
// one shared with other accesses whose requests go over the same connection to the world. A request with
// a body that goes in full to an HTTP proxy whose address gives credentials carries them from its first
// send. Main thread.
#pragma once

#include "platform/RequestLink.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>

namespace platform {

class WatchedNetworkAccess : public QNetworkAccessManager {
public:
    explicit WatchedNetworkAccess(QObject* parent = nullptr, RequestRule rule = {});
    WatchedNetworkAccess(QObject* parent, RequestLink* link);

    void setRule(const RequestRule& rule) { mLink->setRule(rule); }
    RequestRule rule() const { return mLink->rule(); }
    RequestLink* link() const { return mLink; }

    // The proxies the network layer picks from for a request to the address, asked as it asks for each
    // request it sends: the access's own factory or proxy, else the application's.
    static QList<QNetworkProxy> proxiesFor(const QNetworkAccessManager* access, const QUrl& url);
    // The one it sends the request through (the first that suits it); NoProxy when it goes straight.
    static QNetworkProxy proxyFor(const QNetworkAccessManager* access, const QUrl& url);
    // The same for a reply, on the address it went to last.
    static QNetworkProxy proxyOf(const QNetworkReply* reply);
    // "host:port" of a proxy, never its credentials.
    static QString proxyName(const QNetworkProxy& proxy);

protected:
    QNetworkReply* createRequest(Operation operation, const QNetworkRequest& request,
                                 QIODevice* outgoingData) override;

private:
    QPointer<RequestLink> mLink;
};

} // namespace platform
