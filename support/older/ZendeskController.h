// Client of the helpdesk's REST interface (version 2) for the older support window: lists a customer's
// open requests, looks users up, creates and verifies them, uploads attachments, creates requests and
// adds comments. Lives on the main thread, where its requests answer; reports through its delegate.
#pragma once

#include "support/StalledRequest.h"
#include "support/older/ZendeskControllerDelegate.h"
#include "support/older/ZendeskSettings.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QUrl>
#include <QVariantList>

#include <functional>
#include <optional>
#include <vector>

class QNetworkReply;

class ZendeskController : public QObject {
    Q_OBJECT
public:
    struct Ticket {
        bool selected = false;
        QString subject;
        qint64 ticketID = 0;
        QString updatedAt;
        QString zendeskApplicationTag;
    };
    enum UserState { UserVerified = 0, UserNotVerified = 1, UserUnknown = 2 };
    // Data (empty when none came), HTTP status (0 without an answer), transport error text.
    using Handler = std::function<void(const QByteArray& data, int status, const QString& error)>;
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    // The delegate is not owned and must outlive the client.
    explicit ZendeskController(ZendeskControllerDelegate* delegate,
                               ZendeskSettings settings = ZendeskSettings::load(), QObject* parent = nullptr);

    void processRequest(const QUrl& url, const QByteArray& method, const std::optional<Headers>& headers,
                        const std::optional<QByteArray>& body, const QString& authenticationEmail,
                        Handler handler);
    QString base64AuthorizationStringWithEmailAddress(const QString& email) const;

    void getTicketFieldsInfoWithID(const QString& fieldID);
    void getTicketsWithCustomerEmail(const QString& email);
    void getTicketAllowLargeFileUpload(const QString& ticketID);
    void getUserInfoWithEmail(const QString& email);
    void createUserWithEmail(const QString& email, const QString& loginName);
    void verifyUserWithEmail(const QString& email);
    void uploadFilesAtPath(const QString& path);
    void createZendeskTicket(const QString& uploadToken, const QString& name, const QString& email,
                             const QString& title, const QString& description, const QString& company,
                             const QString& endUserCompany, const QString& requesterType);
    void updateZendeskTicket(const QString& uploadToken, const QString& ticketUniqueID,
                             const QString& comment, const QString& email, bool isInternalNote);
    void checkConnectionToZendesk();

    static QString escapeString(const QString& text);
    static QString encodeStringForPost(const std::optional<QString>& text);
    QString zendeskFieldTagForApplicationName(const QString& bundleName) const;
    void setZendeskFieldTagForDeviceModelName(const QString& modelName);
    QString zendeskFieldTagForOSVersion() const;
    static QString valueForCurlKey(const QString& key, const QString& text, QChar endCharacter);

    const std::vector<Ticket>& relatedTickets() const { return mRelatedTickets; }
    std::vector<Ticket>& relatedTickets() { return mRelatedTickets; }
    int zendeskUserState() const { return mZendeskUserState; }
    QString userName() const { return mUserName; }
    QString userID() const { return mUserID; }
    QString zendeskUserID() const { return mZendeskUserID; }
    QString organizationID() const { return mOrganizationID; }
    QString zendeskFieldTagForDeviceModelName() const { return mZendeskFieldTagForDeviceModelName; }
    QHash<QString, QVariantList> ticketFieldsInfoDict() const { return mTicketFieldsInfoDict; }
    void setIsSupportFolderTooLarge(bool tooLarge) { mIsSupportFolderTooLarge = tooLarge; }
    void setDelegate(ZendeskControllerDelegate* delegate) { mDelegate = delegate; }

    // Tests: the window over which a request must progress, or fail as stalled.
    void setStallTimeoutMilliseconds(int milliseconds) {
        StalledRequest::Rule rule = mNetwork->rule();
        rule.windowMilliseconds = milliseconds;
        mNetwork->setRule(rule);
    }
    StalledRequest::Rule progressRule() const { return mNetwork->rule(); }

private:
    QUrl apiURL(const QString& pathAndQuery) const;
    void addTicketsWithURL(const QUrl& url, const QString& email);
    void getTicketsWithCurrentOrganization();
    void getTicketsWithCc();
    void addTicketsFromResponse(const QByteArray& data);
    void updateUserInfoFromJSONData(const QByteArray& data);
    void handleUserAnswer(const QByteArray& data, int status, bool creation);
    void handleTicketAnswer(const QByteArray& data, int status, const QString& error, bool creation);
    QString applicationName() const;
    QString applicationVersion() const;

    const ZendeskSettings mSettings;
    ZendeskControllerDelegate* mDelegate;
    WatchedNetworkAccess* mNetwork;
    std::vector<Ticket> mRelatedTickets;
    QString mZendeskUserID;
    int mZendeskUserState = UserUnknown;
    bool mIsSupportFolderTooLarge = false;
    QString mUserName;
    QString mUserID;
    QString mOrganizationID = QStringLiteral("null");
    QString mZendeskFieldTagForDeviceModelName = QStringLiteral("unknown_device");
    QHash<QString, QVariantList> mTicketFieldsInfoDict;
};
