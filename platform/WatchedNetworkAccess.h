// A network access whose every request keeps to the request rule of its link: a link of its own, or
// one shared with other accesses whose requests go over the same connection to the world. Main thread.
#pragma once

#include "platform/RequestLink.h"

#include <QNetworkAccessManager>

namespace platform {

class WatchedNetworkAccess : public QNetworkAccessManager {
public:
    explicit WatchedNetworkAccess(QObject* parent = nullptr, RequestRule rule = {});
    WatchedNetworkAccess(QObject* parent, RequestLink* link);

    void setRule(const RequestRule& rule) { mLink->setRule(rule); }
    RequestRule rule() const { return mLink->rule(); }
    RequestLink* link() const { return mLink; }

protected:
    QNetworkReply* createRequest(Operation operation, const QNetworkRequest& request,
                                 QIODevice* outgoingData) override;

private:
    QPointer<RequestLink> mLink;
};

} // namespace platform
