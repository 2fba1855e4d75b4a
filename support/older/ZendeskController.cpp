/*
 * Talks to the helpdesk's JSON interface for the support window: it looks up and creates users,
 * lists open tickets, uploads attachments, and creates or updates tickets. Requests go through
 * processRequest, which adds the authorization and hands body, status and error text to a handler;
 * results then reach the delegate. Calls return before their answer arrives, so order matters: a
 * user lookup stores the IDs that the later listing steps and the verification use, and the field
 * options must be fetched before a ticket can carry the matching application and device tags.
 * Listing is a chain in which each answer starts the next request, with mRelatedTickets as the
 * shared result.
 */
#include "support/older/ZendeskController.h"

#include "support/StalledRequest.h"

#include "support/older/HTTPStatusText.h"

#include "platform/AlertPresenter.h"
#include "platform/SystemLog.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>

#include <algorithm>
#include <set>

namespace {
// Passed by the calls that send a JSON body; the attachment upload sets its own content type
// instead.
const ZendeskController::Headers JSONHeaders{{"Content-Type", "application/json"}};

// Text that is not JSON, or whose top level is not an object, gives an empty object. Callers can
// therefore chain value() calls on a bad answer and simply find nothing.
QJsonObject objectOf(const QByteArray& data) {
    return QJsonDocument::fromJson(data).object();
}

// IDs come as JSON numbers but are kept as text. Going through toInteger keeps the digits:
// 360001234567 becomes "360001234567", while formatting it as a double would give "3.60001e+11". A
// string is returned as it is, and null or a missing value gives an empty string.
QString decimal(const QJsonValue& value) {
    return value.isDouble() ? QString::number(value.toInteger()) : value.toString();
}

// The compact form leaves out line breaks and indentation, which the server does not need.
QByteArray json(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}
} // namespace

// The delegate is called without a null test throughout, so it must be given and must stay valid
// while requests are running. The network object is a child of the controller and is deleted with
// it.
ZendeskController::ZendeskController(ZendeskControllerDelegate* delegate, ZendeskSettings settings,
                                     QObject* parent)
    : QObject(parent), mSettings(std::move(settings)), mDelegate(delegate),
      mNetwork(new WatchedNetworkAccess(this)) {}

// Joins plain text, so callers must escape whatever they put into the path or query. With an empty
// argument it yields the base address itself, which addTicketsWithURL uses to compare host and
// scheme.
QUrl ZendeskController::apiURL(const QString& pathAndQuery) const {
    return QUrl(mSettings.baseAddress + pathAndQuery);
}

// Builds the user part of HTTP Basic authorization in the form email/token:apiToken, then encodes
// it. The token is the same for each request, so the address passed in decides whether a request
// acts as the agent or as the customer.
QString ZendeskController::base64AuthorizationStringWithEmailAddress(const QString& email) const {
    return QString::fromLatin1((email + QStringLiteral("/token:") + mSettings.apiToken).toUtf8().toBase64());
}

// The handler runs once the reply has finished and gets body, status and error text. Status 0
// means that no HTTP status is available. The error text is filled only when the transport failed;
// a refusal such as 404 arrives with its status and body and an empty error, so handlers must look
// at the status as well.
void ZendeskController::processRequest(const QUrl& url, const QByteArray& method,
                                       const std::optional<Headers>& headers,
                                       const std::optional<QByteArray>& body,
                                       const QString& authenticationEmail, Handler handler) {
    QNetworkRequest request(url);
    // Answers must show the present state of users and tickets, so the cache is not consulted.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // With both cookie settings on manual, cookies are neither sent nor stored. Agent and customer
    // requests share one network object, and this way the Authorization header alone identifies
    // the account.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    if (headers)
        for (const auto& [name, value] : *headers)
            request.setRawHeader(name, value);
    // Set after the caller's headers because setRawHeader replaces an earlier value of the same
    // name, so a caller cannot override the authorization by accident.
    request.setRawHeader("Authorization",
                         "Basic " +
                             base64AuthorizationStringWithEmailAddress(authenticationEmail).toLatin1());
    // An empty method means GET, and an absent body is sent as an empty one.
    QNetworkReply* reply =
        mNetwork->sendCustomRequest(request, method.isEmpty() ? "GET" : method, body.value_or(QByteArray()));
    // Passing this as the context object drops the connection when the controller is destroyed, so
    // a late answer cannot run a handler that captured a deleted controller.
    connect(reply, &QNetworkReply::finished, this, [reply, handler = std::move(handler)] {
        // Deletion waits for the event loop, so the reply can still be read in the lines below.
        reply->deleteLater();
        // An answer the request rule cut short is no answer, whatever status its head gave.
        const bool cutShort = StalledRequest::endedByTheRule(reply);
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // A status together with a Qt error is an ordinary HTTP refusal. A 404 sets both and does
        // not count as a transport failure; a refused connection has an error but no status, and
        // does.
        const bool transportFailed =
            cutShort || (!status.isValid() && reply->error() != QNetworkReply::NoError);
        // For a reply that was cut short, the partial body is dropped and the status forced to 0,
        // so handlers cannot mistake half an answer for a complete one.
        handler(cutShort ? QByteArray() : reply->readAll(), cutShort ? 0 : status.toInt(),
                transportFailed ? StalledRequest::failureText(reply) : QString());
    });
}

// ---- ticket fields

void ZendeskController::getTicketFieldsInfoWithID(const QString& fieldID) {
    // Stores the options of one ticket field under the ID exactly as passed. The tag lookups later
    // search under the IDs from the settings, so the same text must be used here.
    processRequest(apiURL(QStringLiteral("/api/v2/ticket_fields/%1.json").arg(escapeString(fieldID))), "GET",
                   {}, {}, mSettings.agentEmail,
                   [this, fieldID](const QByteArray& data, int, const QString&) {
                       // Without a body there is nothing to store, and the delegate is not called.
                       if (data.isEmpty())
                           return;
                       const QJsonObject field = objectOf(data).value("ticket_field").toObject();
                       QVariantList options;
                       for (const QJsonValue& option : field.value("custom_field_options").toArray())
                           options.append(option.toObject().toVariantMap());
                       // An error answer can be valid JSON without the field. Leaving here keeps
                       // options fetched earlier instead of replacing them with an empty list.
                       if (!field.contains("id"))
                           return;
                       mTicketFieldsInfoDict.insert(fieldID, options);
                       mDelegate->ticketFieldsInfoRetrievedWithFieldUniqueID(fieldID);
                   });
}

// ---- ticket listing

void ZendeskController::getTicketsWithCustomerEmail(const QString& email) {
    // Without an address the delegate is still told that the listing is done, so a caller waiting
    // for it can go on. mRelatedTickets is not cleared in this case.
    if (email.isEmpty()) {
        platform::SystemLog::write(
            QStringLiteral("Contact Support: ZendeskController: Error no email entered"));
        mDelegate->ticketListingRetrieved();
        return;
    }
    // Cleared once per listing, before the first page, because the later answers append to the
    // same list.
    mRelatedTickets.clear();
    addTicketsWithURL(apiURL(QStringLiteral("/api/v2/requests.json")), email);
}

void ZendeskController::addTicketsWithURL(const QUrl& url, const QString& email) {
    // Fetches one page as the customer and, from the handler, asks for the next. After the last
    // page it moves on to the organization step. A failed page has no next_page, so the chain
    // still continues and the listing comes to an end.
    processRequest(url, "GET", {}, {}, email, [this, email](const QByteArray& data, int, const QString&) {
        const QJsonObject answer = objectOf(data);
        if (!data.isEmpty())
            addTicketsFromResponse(data);
        const QJsonValue next = answer.value("next_page");
        // Only the helpdesk's own pages: a next page elsewhere would get the customer's credentials.
        const QUrl nextURL(next.toString());
        // On the last page next_page is null and therefore not a string. A relative address has no
        // host and does not match either, and http in place of https also ends the paging.
        if (next.isString() && nextURL.host() == apiURL({}).host() &&
            nextURL.scheme() == apiURL({}).scheme()) {
            addTicketsWithURL(nextURL, email);
            return;
        }
        getTicketsWithCurrentOrganization();
    });
}

void ZendeskController::getTicketsWithCurrentOrganization() {
    // The organization ID comes from the last user lookup. An empty ID or the text "null" means
    // that there is no organization, and the listing finishes here without the copied-ticket
    // request.
    if (mOrganizationID == QLatin1String("null") || mOrganizationID.isEmpty()) {
        mDelegate->ticketListingRetrieved();
        return;
    }
    processRequest(
        apiURL(QStringLiteral("/api/v2/organizations/%1/tickets.json").arg(escapeString(mOrganizationID))),
        "GET", {}, {}, mSettings.agentEmail, [this](const QByteArray& data, int, const QString&) {
            if (!data.isEmpty())
                addTicketsFromResponse(data);
            // Runs whether or not the organization request brought a body, so a failure there does
            // not leave the delegate waiting.
            getTicketsWithCc();
        });
}

void ZendeskController::getTicketsWithCc() {
    // Last step of the chain; it too needs the ID stored by the user lookup.
    if (mZendeskUserID.isEmpty()) {
        mDelegate->ticketListingRetrieved();
        return;
    }
    processRequest(
        apiURL(QStringLiteral("/api/v2/users/%1/tickets/ccd.json").arg(escapeString(mZendeskUserID))), "GET",
        {}, {}, mSettings.agentEmail, [this](const QByteArray& data, int, const QString&) {
            if (!data.isEmpty())
                addTicketsFromResponse(data);
            // One ticket can turn up in several answers. insert().second is false for an ID
            // already seen, so a repeat is removed: IDs 7, 9, 7 become 7, 9. The set is captured
            // by reference so that copies of the predicate share it.
            std::set<qint64> seen;
            std::erase_if(mRelatedTickets,
                          [&seen](const Ticket& ticket) { return !seen.insert(ticket.ticketID).second; });
            mDelegate->ticketListingRetrieved();
        });
}

void ZendeskController::addTicketsFromResponse(const QByteArray& data) {
    for (const QJsonValue& value : objectOf(data).value("requests").toArray()) {
        const QJsonObject request = value.toObject();
        const QJsonValue status = request.value("status");
        // Solved and closed tickets are left out, as are entries whose status is missing or not
        // text.
        if (!status.isString() || status.toString() == QLatin1String("solved") ||
            status.toString() == QLatin1String("closed"))
            continue;
        Ticket ticket;
        ticket.subject = request.value("subject").toString();
        ticket.ticketID = request.value("id").toInteger();
        ticket.updatedAt = request.value("updated_at").toString();
        // Finds the application tag by the numeric field ID and stops at the first match. Without
        // a match the ticket keeps its default tag.
        for (const QJsonValue& field : request.value("custom_fields").toArray())
            if (field.toObject().value("id").toInteger() == mSettings.applicationFieldNumber) {
                ticket.zendeskApplicationTag = field.toObject().value("value").toString();
                break;
            }
        mRelatedTickets.push_back(ticket);
    }
    // The quoted T and Z are matched as plain characters, so Z does not mark the result as UTC.
    // The value serves only to compare tickets with one another.
    const auto date = [](const Ticket& ticket) {
        return QDateTime::fromString(ticket.updatedAt, QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
    };
    // Sorts the whole list again after each answer, newest first, so the order holds across pages.
    // Tickets with equal times keep the order in which they arrived.
    std::stable_sort(mRelatedTickets.begin(), mRelatedTickets.end(),
                     [&](const Ticket& a, const Ticket& b) { return date(a) > date(b); });
}

void ZendeskController::getTicketAllowLargeFileUpload(const QString& ticketID) {
    // Without an ticket ID nothing is sent and the delegate is not called.
    if (ticketID.isEmpty())
        return;
    processRequest(apiURL(QStringLiteral("/api/v2/tickets/%1.json").arg(escapeString(ticketID))), "GET", {},
                   {}, mSettings.agentEmail, [this](const QByteArray& data, int, const QString&) {
                       if (data.isEmpty())
                           return;
                       const QJsonArray tags =
                           objectOf(data).value("ticket").toObject().value("tags").toArray();
                       // The tag must match exactly. An answer with a body but without this tag,
                       // or without any tags, reports false.
                       mDelegate->showUpdateTicketPanel(tags.contains(QJsonValue("allowlargefileupload")));
                   });
}

// ---- users

void ZendeskController::getUserInfoWithEmail(const QString& email) {
    // Looks the user up as the agent. An empty address is only logged, with no call to the
    // delegate. In the query just "@" stays unescaped beyond the plain characters; a "+" becomes
    // %2B, since servers commonly read a bare plus in a query as a space.
    if (email.isEmpty()) {
        platform::SystemLog::write(
            QStringLiteral("Contact Support: ZendeskController: Error no email entered"));
        return;
    }
    // The address goes in as one query value, so that it cannot add to the query.
    processRequest(apiURL(QStringLiteral("/api/v2/users/search.json?query=") +
                          QString::fromLatin1(QUrl::toPercentEncoding(email, "@"))),
                   "GET", {}, {}, mSettings.agentEmail,
                   [this](const QByteArray& data, int status, const QString&) {
                       handleUserAnswer(data, status, false);
                   });
}

void ZendeskController::createUserWithEmail(const QString& email, const QString& loginName) {
    // Both values are required, because the login name is sent as the user's name. If either is
    // empty the call is logged and dropped without telling the delegate.
    if (email.isEmpty() || loginName.isEmpty()) {
        platform::SystemLog::write(
            QStringLiteral("Contact Support: ZendeskController: Error no email or login entered"));
        return;
    }
    const QJsonObject body{{"user", QJsonObject{{"name", loginName}, {"email", email}, {"verified", true}}}};
    processRequest(
        apiURL(QStringLiteral("/api/v2/users.json")), "POST", JSONHeaders, json(body), mSettings.agentEmail,
        [this](const QByteArray& data, int status, const QString&) { handleUserAnswer(data, status, true); });
}

void ZendeskController::handleUserAnswer(const QByteArray& data, int status, bool creation) {
    // Shared by lookup and creation. A status from 400 to 499 counts as failure before the body is
    // read, so an error body cannot change the stored user.
    if (status >= 400 && status <= 499) {
        mDelegate->userInfoRetrievedFailed();
        return;
    }
    if (data.isEmpty())
        return;
    // Must come before the delegate calls, so that the state and IDs are current when the delegate
    // reacts. A search without a match is not a failure: the state becomes UserUnknown and
    // userInfoRetrieved still follows.
    updateUserInfoFromJSONData(data);
    if (creation)
        mDelegate->newUserCreated();
    else
        mDelegate->userInfoRetrieved();
}

void ZendeskController::updateUserInfoFromJSONData(const QByteArray& data) {
    const QJsonArray users = objectOf(data).value("users").toArray();
    if (users.isEmpty()) {
        mZendeskUserState = UserUnknown;
        return;
    }
    // If the search matches several users, the first one is used.
    const QJsonObject user = users.first().toObject();
    mUserID = decimal(user.value("id"));
    mZendeskUserID = mUserID;
    mZendeskUserState = user.value("verified").toBool() ? UserVerified : UserNotVerified;
    // Null becomes an empty string here, and a missing value does so through decimal(). The
    // listing reads an empty ID as having no organization.
    mOrganizationID =
        user.value("organization_id").isNull() ? QString() : decimal(user.value("organization_id"));
    mUserName = user.value("name").toString();
    // The delegate gets the ID here, before handleUserAnswer reports the lookup or creation.
    mDelegate->setUserID(mUserID);
}

void ZendeskController::verifyUserWithEmail(const QString& email) {
    // The address is only tested for being empty. The request itself names mZendeskUserID, so a
    // user lookup must have filled that in first.
    if (email.isEmpty()) {
        platform::SystemLog::write(
            QStringLiteral("Contact Support: ZendeskController: Error no email entered"));
        return;
    }
    const QJsonObject body{{"user", QJsonObject{{"verified", true}}}};
    processRequest(apiURL(QStringLiteral("/api/v2/users/%1.json").arg(escapeString(mZendeskUserID))), "PUT",
                   JSONHeaders, json(body), mSettings.agentEmail,
                   [this](const QByteArray& data, int, const QString&) {
                       if (!data.isEmpty())
                           mDelegate->userHasBeenVerified();
                   });
}

// ---- attachments, requests and comments

void ZendeskController::uploadFilesAtPath(const QString& path) {
    // Reads the whole file into memory before sending. If it cannot be opened, nothing is sent and
    // the delegate is not called.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    // Sends just the file name, not the local path.
    processRequest(
        apiURL(QStringLiteral("/api/v2/uploads.json?filename=") + escapeString(QFileInfo(path).fileName())),
        "POST", Headers{{"Content-Type", "application/binary"}}, file.readAll(), mSettings.agentEmail,
        [this](const QByteArray& data, int, const QString&) {
            if (data.isEmpty())
                return;
            const QJsonObject upload = objectOf(data).value("upload").toObject();
            // Takes the token from the upload object and falls back to the top level of the
            // answer. A ticket or comment later names the attachment by this token.
            const QString token = upload.contains("token") ? upload.value("token").toString()
                                                           : objectOf(data).value("token").toString();
            mDelegate->filesUploadedWithToken(token);
        });
}

void ZendeskController::createZendeskTicket(const QString& uploadToken, const QString&, const QString& email,
                                            const QString& title, const QString& description,
                                            const QString& company, const QString& endUserCompany,
                                            const QString& requesterType) {
    // Sends a numeric ID as a JSON number and anything else as text: "123" becomes 123, while
    // "abc" stays "abc".
    const auto field = [](const QString& id, const QString& value) {
        bool numeric = false;
        const qint64 number = id.toLongLong(&numeric);
        return QJsonObject{{"id", numeric ? QJsonValue(number) : QJsonValue(id)}, {"value", value}};
    };
    // The application tag depends on field options fetched earlier, and the device tag on an
    // earlier call to setZendeskFieldTagForDeviceModelName. Empty company names go out as "-", so
    // these fields are not sent blank.
    const QJsonArray customFields{
        field(mSettings.applicationField, zendeskFieldTagForApplicationName(applicationName())),
        field(mSettings.deviceModelField, mZendeskFieldTagForDeviceModelName),
        field(mSettings.videoDeviceField, QStringLiteral("unknown_video_device")),
        field(mSettings.requesterTypeField, requesterType),
        field(mSettings.salesChannelField, QStringLiteral("unknow_saleschannel")),
        field(mSettings.endUserCompanyField, endUserCompany.isEmpty() ? QStringLiteral("-") : endUserCompany),
        field(mSettings.companyField, company.isEmpty() ? QStringLiteral("-") : company),
        field(mSettings.operatingSystemField, zendeskFieldTagForOSVersion()),
        field(mSettings.versionField, applicationVersion()),
    };
    QJsonObject comment{{"html_body", encodeStringForPost(description)}};
    // The uploads key is added only when there is a token, so a ticket without an attachment does
    // not carry an empty one.
    if (!uploadToken.isEmpty())
        comment.insert("uploads", QJsonArray{uploadToken});
    // Tells the helpdesk staff through a tag that the logs were too large; otherwise the tag list
    // is sent empty.
    QJsonArray tags;
    if (mIsSupportFolderTooLarge)
        tags.append(QStringLiteral("logstoolarge"));
    const QJsonObject body{{"request", QJsonObject{{"subject", title},
                                                   {"custom_fields", customFields},
                                                   {"comment", comment},
                                                   {"tags", tags}}}};
    // Sent with the customer's address, so the request is made in the customer's name rather than
    // the agent's.
    processRequest(apiURL(QStringLiteral("/api/v2/requests.json")), "POST", JSONHeaders, json(body), email,
                   [this](const QByteArray& data, int status, const QString& error) {
                       handleTicketAnswer(data, status, error, true);
                   });
}

void ZendeskController::updateZendeskTicket(const QString& uploadToken, const QString& ticketUniqueID,
                                            const QString& comment, const QString& email,
                                            bool isInternalNote) {
    QJsonObject body{{"html_body", encodeStringForPost(comment)}};
    if (!uploadToken.isEmpty())
        body.insert("uploads", QJsonArray{uploadToken});
    // An internal note goes to the tickets address, wrapped as "ticket" and marked as not public.
    // Its answer is ignored, so the delegate hears neither success nor failure and a caller must
    // not wait for one.
    if (isInternalNote) {
        body.insert("public", false);
        processRequest(apiURL(QStringLiteral("/api/v2/tickets/%1.json").arg(escapeString(ticketUniqueID))),
                       "PUT", JSONHeaders, json(QJsonObject{{"ticket", QJsonObject{{"comment", body}}}}),
                       email, [](const QByteArray&, int, const QString&) {});
        return;
    }
    // A public reply goes to the requests address, wrapped as "request", and its result is
    // reported through handleTicketAnswer.
    processRequest(apiURL(QStringLiteral("/api/v2/requests/%1.json").arg(escapeString(ticketUniqueID))),
                   "PUT", JSONHeaders, json(QJsonObject{{"request", QJsonObject{{"comment", body}}}}), email,
                   [this](const QByteArray& data, int status, const QString& error) {
                       handleTicketAnswer(data, status, error, false);
                   });
}

void ZendeskController::handleTicketAnswer(const QByteArray& data, int status, const QString& error,
                                           bool creation) {
    // Sorts the outcome by status: 0 is no answer, 200 to 399 success, 400 to 499 a refusal, and
    // anything else falls to the last message. The creation flag picks the verb and which pair of
    // delegate methods is used.
    const QString verb = creation ? QStringLiteral("create") : QStringLiteral("update");
    const auto fail = [&](const QString& text) {
        if (creation)
            mDelegate->creationTicketFailedErrorDescription(text);
        else
            mDelegate->updateTicketFailedErrorDescription(text);
    };
    // Without any answer the window would wait for ever: it hears of the failure as of any other.
    if (status == 0) {
        // The error text is filled in last. Each arg() call searches the result of the one before,
        // so a percent sign followed by a digit in that text could otherwise be taken for a
        // placeholder.
        fail(QStringLiteral(
                 "We could not %1 your support ticket.\n\nError Code:%2 %3\n\nPlease try again later or "
                 "choose \"Collect Logs\" and send us the logs by email.")
                 .arg(verb)
                 .arg(0)
                 .arg(error));
        return;
    }
    // A refusal without a body is still a refusal; only a success needs the body for its ID.
    if (data.isEmpty() && status >= 200 && status <= 399)
        return;
    const QString statusText = HTTPStatusText::localizedStringForStatusCode(status);
    if (status >= 200 && status <= 399) {
        const QJsonValue id = objectOf(data).value("request").toObject().value("id");
        if (creation) {
            // A created ticket is reported only with an ID, because the delegate is given that ID
            // as the result.
            if (!id.isUndefined() && !id.isNull())
                mDelegate->zendeskTicketSentSuccessFullyWithTicketUniqueID(decimal(id));
        } else {
            // An update is reported even if the answer names no ID; the delegate then receives an
            // empty string.
            mDelegate->zendeskTicketUpdatedSuccessFullyWithTicketUniqueID(decimal(id));
        }
        return;
    }
    if (status >= 400 && status <= 499) {
        const QString code = creation ? QStringLiteral("HTTP Error Code: %1 %2").arg(status).arg(statusText)
                                      : QStringLiteral("Error Code: %1 %2").arg(status).arg(statusText);
        // Passing the three texts in one arg() call fills them in a single pass, so a
        // placeholder-like sequence inside one of them is left alone.
        fail(QStringLiteral(
                 "We could not %1 your support ticket.\n\n%2\n\nPlease try again or manually create a "
                 "ticket on our support desk.\n%3.")
                 .arg(verb, code, mSettings.baseAddress));
        return;
    }
    // Reached by server errors such as 503, and by any other status outside the ranges above.
    fail(QStringLiteral(
             "We could not %1 your support ticket.\n\nError Code:%2 %3\n\nPlease try again later or choose "
             "\"Collect Logs\" and send us the logs by email.")
             .arg(verb)
             .arg(status)
             .arg(statusText));
}

void ZendeskController::checkConnectionToZendesk() {
    // Sends no request and tests nothing: it shows the connection error and then reports the
    // failure. The delegate is called after runModal returns.
    platform::Alert alert;
    alert.style = platform::Alert::Style::Warning;
    alert.messageText = QStringLiteral("Error");
    alert.informativeText = QStringLiteral("We could not connect to the Quintar Support Desk. Check your "
                                           "Internet connection and your Firewall.");
    alert.buttonTitles = {QStringLiteral("OK")};
    platform::AlertPresenter::runModal(alert);
    mDelegate->zendeskConnectionDidFail();
}

// ---- texts

QString ZendeskController::escapeString(const QString& text) {
    // Escapes text for use as one path segment. The listed characters stay as they are, while a
    // slash, question mark, number sign or space is encoded: "a/b c" becomes "a%2Fb%20c". The
    // result is pure ASCII, so fromLatin1 loses nothing.
    return QString::fromLatin1(QUrl::toPercentEncoding(text, "!$&'()*+,;=:@"));
}

QString ZendeskController::encodeStringForPost(const std::optional<QString>& text) {
    // An absent text gives an empty string, as an empty text does.
    if (!text)
        return QString();
    QString result;
    result.reserve(text->size());
    for (qsizetype i = 0; i < text->size(); ++i) {
        const QChar c = text->at(i);
        // Turns double quotes into single ones, tabs into spaces and line breaks into <br>, since
        // the result is sent as html_body. A backslash becomes "|" unless n or t follows or it is
        // the last character: C:\dir turns into C:|dir, while C:\new stays unchanged.
        if (c == QLatin1Char('"'))
            result += QLatin1Char('\'');
        else if (c == QLatin1Char('\t'))
            result += QLatin1Char(' ');
        else if (c == QLatin1Char('\n'))
            result += QStringLiteral("<br>");
        else if (c == QLatin1Char('\\') && i + 1 < text->size() && text->at(i + 1) != QLatin1Char('n') &&
                 text->at(i + 1) != QLatin1Char('t'))
            result += QLatin1Char('|');
        else
            result += c;
    }
    return result;
}

QString ZendeskController::zendeskFieldTagForApplicationName(const QString& bundleName) const {
    // Digits at either end of the name are removed and then the spaces left over, so "App 12" is
    // looked up as "App"; digits inside the name stay. The expression is static so that it is
    // compiled once.
    static const QRegularExpression edgeDigits(QStringLiteral("^\\d+|\\d+$"));
    const QString name = QString(bundleName).remove(edgeDigits).trimmed();
    for (const QVariant& option : mTicketFieldsInfoDict.value(mSettings.applicationField))
        if (option.toMap().value("name").toString() == name)
            return option.toMap().value("value").toString();
    // Also the result when the options of the application field have not been fetched yet.
    return QStringLiteral("unknown_application");
}

void ZendeskController::setZendeskFieldTagForDeviceModelName(const QString& modelName) {
    // Lower case with underscores is the form compared with the option values: "MacBook Pro" is
    // looked up as "macbook_pro". The application lookup compares option names instead.
    const QString tag = modelName.toLower().replace(QLatin1Char(' '), QLatin1Char('_'));
    // Set before the search so that a tag from an earlier call does not survive when the new model
    // has no match. The field options must already be there, or this value stays.
    mZendeskFieldTagForDeviceModelName = QStringLiteral("unknown_device");
    for (const QVariant& option : mTicketFieldsInfoDict.value(mSettings.deviceModelField))
        if (option.toMap().value("value").toString() == tag) {
            mZendeskFieldTagForDeviceModelName = tag;
            return;
        }
}

QString ZendeskController::zendeskFieldTagForOSVersion() const {
    // Keeps the first two parts of the version: "14.5.1" gives "osx_14.5". A missing version
    // splits into one empty part and "14" into one part, so both give unknown_os.
    const QStringList parts =
        mDelegate->applicationInfo().value("macOSVersionString").toString().split(QLatin1Char('.'));
    if (parts.size() < 2)
        return QStringLiteral("unknown_os");
    return QStringLiteral("osx_%1.%2").arg(parts[0], parts[1]);
}

QString ZendeskController::applicationName() const {
    // Read from the delegate at each call and not stored here, so a change in its information
    // shows up in the next ticket.
    return mDelegate->applicationInfo().value("bundleName").toString();
}

QString ZendeskController::applicationVersion() const {
    return mDelegate->applicationInfo().value("bundleVersion").toString();
}

QString ZendeskController::valueForCurlKey(const QString& key, const QString& text, QChar endCharacter) {
    // Returns the text between the first occurrence of the key and the end character. With key
    // "token=" and end character ";", the text "a;token=xy;b" gives "xy". Without an end character
    // the rest of the text is returned, and a key that is not found gives an empty string.
    const qsizetype start = text.indexOf(key);
    if (start < 0)
        return QString();
    QString value;
    for (qsizetype i = start + key.size(); i < text.size() && text[i] != endCharacter; ++i) {
        // The limit applies to the position in the whole text, not to the length of the value.
        // Past it, what has been gathered so far is returned.
        if (i > 100000) {
            platform::SystemLog::write(
                QStringLiteral("Contact Support: ZendeskController: Avoid infinite loop"));
            break;
        }
        value += text[i];
    }
    return value;
}
