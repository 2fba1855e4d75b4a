// Stream login passwords of the configured outputs, keyed by output unique ID: in the desktop's credential
// store (Secret Service, through QtKeychain), or where none runs in a file readable only by the user in the
// configuration folder, with one technical-log warning. Main thread. Passwords are never logged.
#pragma once

#include <QString>
#include <QVariantMap>

class OutputPasswordStore {
public:
    // Beside the other service credentials, outside the "com.quintarmedia*" files that support archives
    // collect.
    static inline const QString FallbackFileName = QStringLiteral("velmoria-ombrel/stream-passwords.plist");

    OutputPasswordStore();

    QString passwordForOutput(const QString& uniqueID);
    // An empty password removes the entry.
    bool setPasswordForOutput(const QString& uniqueID, const QString& password);

    bool usesFallbackFile() const { return !mUseKeychain; }
    static QString fallbackFilePath();

private:
    QVariantMap readFallback() const;
    bool writeFallback(const QVariantMap& passwords) const;
    void warnOnce() const;

    bool mUseKeychain = false;
};
