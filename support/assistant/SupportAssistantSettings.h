// Addresses the support assistant sends the user to: the helpdesk, the maker's manuals, videos and upload
// page, the request-form field that takes the logs link and the download host of uploaded archives.
// Settings of the support service (the service settings file); read on any thread.
#pragma once

#include <QString>

struct SupportAssistantSettings {
    // A host, with a port where needed: "https://" or "http://" is put before it.
    QString helpdeskAddress = QStringLiteral("support.quintarmedia.com");
    QString userManualsAddress = QStringLiteral("https://www.quintarmedia.com/downloads");
    QString videoChannelAddress = QStringLiteral("https://www.youtube.com/@quintarmedia");
    QString makerAddress = QStringLiteral("https://www.quintarmedia.com");
    QString logsLinkField = QStringLiteral("tf_18700102735772");
    QString downloadHost = QStringLiteral("f003.backblazeb2.com");

    QString uploadPageAddress() const { return makerAddress + QStringLiteral("/support/upload-files"); }
    // "https://<download host>/file/quintar-logs/": an archive's link is this followed by its file name.
    QString baseDownloadURLString() const;

    // The stored values over the defaults, from the groups "Helpdesk" and "SupportUpload".
    static SupportAssistantSettings load();
    static SupportAssistantSettings load(const QString& settingsFile);
};
