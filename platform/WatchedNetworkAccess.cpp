#include "platform/WatchedNetworkAccess.h"

#include <QNetworkReply>

namespace platform {

WatchedNetworkAccess::WatchedNetworkAccess(QObject* parent, RequestRule rule)
    : QNetworkAccessManager(parent), mLink(new RequestLink(this, rule)) {}

WatchedNetworkAccess::WatchedNetworkAccess(QObject* parent, RequestLink* link)
    : QNetworkAccessManager(parent), mLink(link) {}

QNetworkReply* WatchedNetworkAccess::createRequest(Operation operation, const QNetworkRequest& request,
                                                   QIODevice* outgoingData) {
    QNetworkReply* reply = QNetworkAccessManager::createRequest(operation, request, outgoingData);
    if (mLink)
        mLink->watch(reply);
    return reply;
}

} // namespace platform
