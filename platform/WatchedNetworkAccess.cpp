#include "platform/WatchedNetworkAccess.h"

#include <QNetworkReply>

namespace platform {

namespace {

// The request goes whole to the proxy, its head read by it, rather than through a tunnel.
bool goesInFullTo(const QNetworkProxy& proxy, const QUrl& url) {
    return url.scheme() == QLatin1String("http") &&
           (proxy.type() == QNetworkProxy::HttpProxy || proxy.type() == QNetworkProxy::HttpCachingProxy) &&
           (proxy.capabilities() & QNetworkProxy::CachingCapability);
}

} // namespace

WatchedNetworkAccess::WatchedNetworkAccess(QObject* parent, RequestRule rule)
    : QNetworkAccessManager(parent), mLink(new RequestLink(this, rule)) {}

WatchedNetworkAccess::WatchedNetworkAccess(QObject* parent, RequestLink* link)
    : QNetworkAccessManager(parent), mLink(link) {}

QList<QNetworkProxy> WatchedNetworkAccess::proxiesFor(const QNetworkAccessManager* access, const QUrl& url) {
    QNetworkProxyQuery query(url);
    if (access && access->proxyFactory())
        return access->proxyFactory()->queryProxy(query);
    if (access && access->proxy().type() != QNetworkProxy::DefaultProxy)
        return {access->proxy()};
    return QNetworkProxyFactory::proxyForQuery(query);
}

QNetworkProxy WatchedNetworkAccess::proxyFor(const QNetworkAccessManager* access, const QUrl& url) {
    for (const QNetworkProxy& proxy : proxiesFor(access, url)) {
        if (proxy.type() == QNetworkProxy::NoProxy || proxy.type() == QNetworkProxy::DefaultProxy)
            break;
        if (goesInFullTo(proxy, url) || proxy.isTransparentProxy())
            return proxy;
    }
    return QNetworkProxy(QNetworkProxy::NoProxy);
}

QNetworkProxy WatchedNetworkAccess::proxyOf(const QNetworkReply* reply) {
    // While its access makes it, a reply knows that access only as its parent.
    const QNetworkAccessManager* access =
        reply->manager() ? reply->manager() : qobject_cast<const QNetworkAccessManager*>(reply->parent());
    return proxyFor(access, reply->url());
}

QString WatchedNetworkAccess::proxyName(const QNetworkProxy& proxy) {
    return proxy.hostName() + QLatin1Char(':') + QString::number(proxy.port());
}

QNetworkReply* WatchedNetworkAccess::createRequest(Operation operation, const QNetworkRequest& original,
                                                   QIODevice* outgoingData) {
    QNetworkRequest request = original;
    // A proxy that asks for credentials may close the connection as soon as it has a request's head,
    // while the body still goes: a request with a body that waits to be asked never gets through, and
    // one on a connection it keeps sends its body twice. What the proxy's address gives goes with such a
    // request's first send, to that proxy only: its redirects keep to the same origin, so to the same
    // proxy. A request without a body is asked, and answers, as the network layer does by itself.
    const QNetworkProxy proxy = proxyFor(this, request.url());
    if (outgoingData && goesInFullTo(proxy, request.url()) && !proxy.user().isEmpty() &&
        !request.hasRawHeader("Proxy-Authorization")) {
        request.setRawHeader("Proxy-Authorization",
                             "Basic " +
                                 (proxy.user() + QLatin1Char(':') + proxy.password()).toUtf8().toBase64());
        const QVariant policy = request.attribute(QNetworkRequest::RedirectPolicyAttribute);
        if (!policy.isValid() || policy.toInt() != QNetworkRequest::ManualRedirectPolicy)
            request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                 QNetworkRequest::SameOriginRedirectPolicy);
    }
    QNetworkReply* reply = QNetworkAccessManager::createRequest(operation, request, outgoingData);
    if (mLink)
        mLink->watch(reply);
    return reply;
}

} // namespace platform
