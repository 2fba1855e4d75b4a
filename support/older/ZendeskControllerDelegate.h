// What the helpdesk client tells the older support window; every call comes on the main thread, and a
// delegate answers only the calls it overrides.
#pragma once

#include <QString>
#include <QVariantMap>

class ZendeskControllerDelegate {
public:
    virtual ~ZendeskControllerDelegate() = default;
    // "bundleName", "bundleVersion", "macOSVersionString" of the running application.
    virtual QVariantMap applicationInfo() const { return {}; }
    virtual void ticketFieldsInfoRetrievedWithFieldUniqueID(const QString& /*fieldID*/) {}
    virtual void ticketListingRetrieved() {}
    virtual void showUpdateTicketPanel(bool /*allowLargeFileUpload*/) {}
    virtual void userInfoRetrieved() {}
    virtual void userInfoRetrievedFailed() {}
    virtual void newUserCreated() {}
    virtual void setUserID(const QString& /*userID*/) {}
    virtual void userHasBeenVerified() {}
    virtual void filesUploadedWithToken(const QString& /*token*/) {}
    virtual void zendeskTicketSentSuccessFullyWithTicketUniqueID(const QString& /*ticketID*/) {}
    virtual void zendeskTicketUpdatedSuccessFullyWithTicketUniqueID(const QString& /*ticketID*/) {}
    virtual void creationTicketFailedErrorDescription(const QString& /*text*/) {}
    virtual void updateTicketFailedErrorDescription(const QString& /*text*/) {}
    virtual void zendeskConnectionDidFail() {}
};
