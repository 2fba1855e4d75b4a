// An error of the application: domain, code and the user-facing texts. A value; any thread.
#pragma once

#include <QString>
#include <QVariantMap>

struct QTRError {
    static inline const QString LocalizedDescriptionKey = QStringLiteral("NSLocalizedDescription");
    static inline const QString LocalizedFailureReasonKey = QStringLiteral("NSLocalizedFailureReason");

    QString domain;
    qint64 code = 0;
    QVariantMap userInfo;

    QString localizedDescription() const { return userInfo.value(LocalizedDescriptionKey).toString(); }
    QString localizedFailureReason() const { return userInfo.value(LocalizedFailureReasonKey).toString(); }
};
