// Address and credentials of the cloud storage that receives support archives. Kept in the user's
// credentials file (mode 0600), never in the preferences, never logged. Read on any thread.
#pragma once

#include <QString>

struct QTRBackblazeSettings {
    // A host of the service ("https://" is put before it) or a whole base URL with its scheme.
    QString apiAddress = QStringLiteral("api.backblazeb2.com");
    // "<key id>:<key>", used only inside the authorisation header.
    QString applicationKey;
    QString bucketID;

    // "$XDG_CONFIG_HOME/velmoria-ombrel/credentials.ini"
    static QString credentialsFilePath();
    // The stored values over the defaults; a missing file or key keeps the default.
    static QTRBackblazeSettings load();
    static QTRBackblazeSettings load(const QString& credentialsFile);
};
