// The helpdesk REST interface of the older support path: its base address, the agent account and API
// token, and the custom-field identifiers of its request form. The token lives in the user's credentials
// file (mode 0600) and is never logged. Read on any thread.
#pragma once

#include <QString>

struct ZendeskSettings {
    QString baseAddress = QStringLiteral("https://quintar.zendesk.com");
    QString agentEmail = QStringLiteral("support@quintarmedia.com");
    QString apiToken;

    QString applicationField = QStringLiteral("tf_246855");
    qint64 applicationFieldNumber = 246855;
    QString operatingSystemField = QStringLiteral("tf_254783");
    QString deviceModelField = QStringLiteral("tf_263331");
    QString versionField = QStringLiteral("tf_246856");
    QString requesterTypeField = QStringLiteral("263141");
    QString videoDeviceField = QStringLiteral("246871");
    QString salesChannelField = QStringLiteral("20566173");
    QString endUserCompanyField = QStringLiteral("265394");
    QString companyField = QStringLiteral("465067");

    // The stored values over the defaults, from the group "HelpdeskAPI" of the credentials file.
    static ZendeskSettings load();
    static ZendeskSettings load(const QString& credentialsFile);
};
