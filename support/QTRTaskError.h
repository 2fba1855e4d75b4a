// The error a support job reports: a domain, a code (an HTTP status for refusals), a readable description
// and the details the peer sent. A plain value, copied across threads.
#pragma once

#include <QString>
#include <QVariantMap>

struct QTRTaskError {
    QString domain;
    qint64 code = 0;
    QString localizedDescription;
    QVariantMap userInfo;

    bool operator==(const QTRTaskError&) const = default;
};
