// Endpoint, credentials and bucket of the object store that the older support path uploads to. Kept in
// the user's credentials file (mode 0600), never logged. Read on any thread.
#pragma once

#include <QString>

struct ObjectStoreSettings {
    // A path-style endpoint: the bucket is the first path segment.
    QString endpoint = QStringLiteral("https://s3.amazonaws.com");
    QString accessKey;
    QString secretKey;
    QString bucketName = QStringLiteral("quintar-support");

    // The stored values over the defaults, from the group "ObjectStore" of the credentials file.
    static ObjectStoreSettings load();
    static ObjectStoreSettings load(const QString& credentialsFile);
};
