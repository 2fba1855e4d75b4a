/*
 * Drives ZendeskController against HTTP servers inside the test process and checks what it sends
 * and what it tells its delegate. In the fixture, a test sets `answer`, starts a call on the
 * client, and waits until the recorder holds the expected line; only then does it read the
 * client's state or the server's stored requests. The recorder turns delegate callbacks into
 * strings, so the order of calls can be compared as a list. The last two tests build their own
 * peer, recorder and client, with a short stall timeout, to see how a request ends when the other
 * side misbehaves.
 */
#include "HttpStandIn.h"

#include "common/MisbehavingPeer.h"

#include "RunUntil.h"
#include <QElapsedTimer>

#include "support/older/ZendeskController.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

const QString Token = "0123456789abcdefghij0123456789abcdefghij";

// Writes each callback as one short line into `calls`, in arrival order. The tests compare these
// texts literally, so a changed prefix breaks the waits as well as the comparisons.
struct Recorder : ZendeskControllerDelegate {
    QStringList calls;
    // The expected tags come from these values: 12.4.1 yields osx_12.4, and 1.4.0 goes into the
    // ticket as it stands. Tests may change an entry between calls.
    QVariantMap info{
        {"bundleName", "Velmoria Ombrel 2"}, {"bundleVersion", "1.4.0"}, {"macOSVersionString", "12.4.1"}};
    QVariantMap applicationInfo() const override { return info; }
    void ticketFieldsInfoRetrievedWithFieldUniqueID(const QString& id) override { calls << "fields " + id; }
    void ticketListingRetrieved() override { calls << "listed"; }
    void showUpdateTicketPanel(bool allowed) override { calls << QString("large %1").arg(allowed); }
    void userInfoRetrieved() override { calls << "user"; }
    void userInfoRetrievedFailed() override { calls << "user failed"; }
    void newUserCreated() override { calls << "created"; }
    void setUserID(const QString& id) override { calls << "id " + id; }
    void zendeskTicketSentSuccessFullyWithTicketUniqueID(const QString& id) override {
        calls << "sent " + id;
    }
    void zendeskTicketUpdatedSuccessFullyWithTicketUniqueID(const QString& id) override {
        calls << "updated " + id;
    }
    void creationTicketFailedErrorDescription(const QString& text) override {
        calls << "create failed: " + text;
    }
    void updateTicketFailedErrorDescription(const QString& text) override {
        calls << "update failed: " + text;
    }
};

// Builds one ticket as the helpdesk would list it. An empty status or tag leaves its key out
// entirely, which lets a test send a ticket with no status at all.
QJsonObject entry(qint64 id, const QString& status, const QString& updated, const QString& tag = {}) {
    QJsonObject entry{{"id", id}, {"subject", QString("Ticket %1").arg(id)}, {"updated_at", updated}};
    if (!status.isEmpty())
        entry.insert("status", status);
    // The wanted field comes second, after one with another ID, so a reader that simply takes the
    // first custom field gets "x" and fails.
    if (!tag.isEmpty())
        entry.insert("custom_fields", QJsonArray{QJsonObject{{"id", 1}, {"value", "x"}},
                                                 QJsonObject{{"id", 246855}, {"value", tag}}});
    return entry;
}

QByteArray body(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

class HelpdeskClientTest : public ::testing::Test {
protected:
    ZendeskSettings settings() const {
        ZendeskSettings settings;
        settings.baseAddress = server.baseURL();
        settings.agentEmail = "agent@quintar.example";
        settings.apiToken = Token;
        return settings;
    }
    // The expected Authorization header: base64 of "email/token:token". The token is the same for
    // agent and customer; only the email tells them apart.
    QByteArray basic(const QString& email) const {
        return "Basic " + (email + "/token:" + Token).toUtf8().toBase64();
    }
    // Matches part of a line too, so "update failed" finds the entry with its full error text. Old
    // entries also count: waiting for a text that was already recorded returns at once, so clear
    // `calls` before waiting for the same outcome again.
    bool waitFor(const QString& call) {
        return runUntil(
            [&] { return recorder.calls.contains(call) || recorder.calls.join('\n').contains(call); }, 10000);
    }

    // Must be set before the first request arrives, since calling an empty std::function throws.
    // The server looks it up on each request, so a test can replace it midway.
    std::function<HttpStandIn::Response(const HttpStandIn::Request&)> answer;
    HttpStandIn server{[this](const HttpStandIn::Request& request) { return answer(request); }};
    Recorder recorder;
    // Declared last on purpose: settings() needs the running server's address, and the client
    // holds a pointer to the recorder. Members are destroyed in reverse, so the client goes before
    // both.
    ZendeskController client{&recorder, settings()};
};

} // namespace

TEST(HelpdeskClientTexts, PostEncodingAndFieldTags) {
    struct Case {
        QString in, out;
    };
    for (const Case& c : std::vector<Case>{{"say \"hi\"", "say 'hi'"},
                                           {"a\tb\nc", "a b<br>c"},
                                           {"C:\\Users\\n\\t\\", "C:|Users\\n\\t\\"},
                                           {"", ""}})
        EXPECT_EQ(ZendeskController::encodeStringForPost(c.in), c.out) << c.in.toStdString();
    EXPECT_EQ(ZendeskController::encodeStringForPost(std::nullopt), "");
    // The key includes the opening quote of the value, so the result runs from there to the next
    // terminator: abc. A key that isn't found gives an empty string.
    EXPECT_EQ(ZendeskController::valueForCurlKey("\"token\":\"", "{\"token\":\"abc\",\"x\":1}", '"'), "abc");
    EXPECT_EQ(ZendeskController::valueForCurlKey("missing", "text", '"'), "");

    Recorder recorder;
    // No ticket fields have been fetched here, so application and device lookups have no options
    // to match and give their fallback tags.
    ZendeskController client(&recorder, ZendeskSettings());
    EXPECT_EQ(client.zendeskFieldTagForOSVersion(), "osx_12.4");
    // Without a minor version there is no tag to build. This also shows that the delegate is asked
    // again on each call, as a kept value would still give osx_12.4.
    recorder.info["macOSVersionString"] = "12";
    EXPECT_EQ(client.zendeskFieldTagForOSVersion(), "unknown_os");
    EXPECT_EQ(client.zendeskFieldTagForApplicationName("Velmoria Ombrel 2"), "unknown_application");
    client.setZendeskFieldTagForDeviceModelName("Mac Pro");
    EXPECT_EQ(client.zendeskFieldTagForDeviceModelName(), "unknown_device");
}

TEST_F(HelpdeskClientTest, ListingReadsEveryPageTheOrganisationAndCopiesOnceNewestFirst) {
    answer = [this](const HttpStandIn::Request& request) -> HttpStandIn::Response {
        const QByteArray target = request.target;
        // The plus sign must arrive as %2B, because a bare plus in a query may be read as a space.
        // An unencoded address would match no branch and get the 404.
        if (target == "/api/v2/users/search.json?query=ann%2Bx@studio.example")
            return {200,
                    body({{"users",
                           QJsonArray{QJsonObject{
                               {"id", 42}, {"verified", true}, {"name", "Ann"}, {"organization_id", 7}}}}}),
                    {}};
        if (target == "/api/v2/requests.json")
            return {200,
                    body({{"requests", QJsonArray{entry(1, "open", "2024-01-01T10:00:00Z", "ombrel"),
                                                  entry(2, "solved", "2024-03-01T10:00:00Z")}},
                          {"next_page", server.baseURL() + "/api/v2/requests.json?page=2"}}),
                    {}};
        if (target == "/api/v2/requests.json?page=2")
            return {200,
                    body({{"requests", QJsonArray{entry(3, "", "2024-03-01T10:00:00Z")}},
                          {"next_page", server.baseURL() + "/api/v2/requests.json?page=3"}}),
                    {}};
        // A null next_page ends the paging; the organisation and ccd answers end it by having no
        // such key.
        if (target == "/api/v2/requests.json?page=3")
            return {200,
                    body({{"requests", QJsonArray{entry(4, "pending", "2024-02-01T10:00:00Z")}},
                          {"next_page", QJsonValue()}}),
                    {}};
        if (target == "/api/v2/organizations/7/tickets.json")
            return {200,
                    body({{"requests", QJsonArray{entry(5, "closed", "2024-05-01T10:00:00Z"),
                                                  entry(6, "new", "2024-04-01T10:00:00Z")}}}),
                    {}};
        if (target == "/api/v2/users/42/tickets/ccd.json")
            return {200, body({{"requests", QJsonArray{entry(1, "open", "2024-01-01T10:00:00Z")}}}), {}};
        return {404, "{}", {}};
    };
    client.getUserInfoWithEmail("ann+x@studio.example");
    ASSERT_TRUE(waitFor("user"));
    EXPECT_EQ(recorder.calls, (QStringList{"id 42", "user"}));
    EXPECT_EQ(client.zendeskUserState(), ZendeskController::UserVerified);
    EXPECT_EQ(client.organizationID(), "7");
    EXPECT_EQ(server.requests.back().header("Authorization"), basic("agent@quintar.example"));

    // Needs the finished user lookup above: the 7 and 42 in the organisation and ccd paths come
    // from its reply.
    client.getTicketsWithCustomerEmail("ann+x@studio.example");
    ASSERT_TRUE(waitFor("listed"));
    std::vector<qint64> ids;
    for (const auto& ticket : client.relatedTickets())
        ids.push_back(ticket.ticketID);
    // Of the seven entries sent, 2 (solved), 5 (closed) and 3 (no status) drop out, and ticket 1
    // comes twice but is listed once. The rest sort by updated_at: April, February, January.
    EXPECT_EQ(ids, (std::vector<qint64>{6, 4, 1}));
    // The ccd copy of ticket 1 has no custom fields, so the tag must survive the duplicate.
    EXPECT_EQ(client.relatedTickets().back().zendeskApplicationTag, "ombrel");
    EXPECT_EQ(client.relatedTickets().back().subject, "Ticket 1");
    const auto customer = std::find_if(server.requests.begin(), server.requests.end(), [](const auto& r) {
        return r.target == "/api/v2/requests.json?page=3";
    });
    // The user search is signed as the agent, but the customer's own pages as the customer. The
    // third page is checked because it shows that followed links keep that identity.
    ASSERT_NE(customer, server.requests.end());
    EXPECT_EQ(customer->header("Authorization"), basic("ann+x@studio.example"));
}

TEST_F(HelpdeskClientTest, UserSearchAnswersAndAPageElsewhereIsNotFollowed) {
    answer = [](const HttpStandIn::Request& request) -> HttpStandIn::Response {
        if (request.path() == "/api/v2/users/search.json")
            return request.query().contains("lost") ? HttpStandIn::Response{404, "{}", {}}
                                                    : HttpStandIn::Response{200, R"({"users":[]})", {}};
        if (request.path() == "/api/v2/requests.json")
            return {200,
                    R"({"requests":[],"next_page":"https://elsewhere.example/api/v2/requests.json?page=2"})",
                    {}};
        return {404, "{}", {}};
    };
    client.getUserInfoWithEmail("nobody@studio.example");
    ASSERT_TRUE(waitFor("user"));
    // An empty result is a successful answer with an unknown user; only the 404 below counts as a
    // failed lookup.
    EXPECT_EQ(client.zendeskUserState(), ZendeskController::UserUnknown);
    client.getUserInfoWithEmail("lost@studio.example");
    ASSERT_TRUE(waitFor("user failed"));
    // A user without organisation or ID: the listing ends after the customer's own pages.
    client.getTicketsWithCustomerEmail("nobody@studio.example");
    ASSERT_TRUE(waitFor("listed"));
    // Two user searches and one page of requests; an organisation or ccd query would raise the
    // count.
    EXPECT_EQ(server.requests.size(), 3u);
}

TEST_F(HelpdeskClientTest, NewRequestCarriesTheApplicationFieldsAndFailuresAreReported) {
    answer = [](const HttpStandIn::Request& request) -> HttpStandIn::Response {
        if (request.target == "/api/v2/ticket_fields/tf_246855.json")
            return {
                200,
                R"({"ticket_field":{"id":246855,"custom_field_options":[{"name":"Velmoria Ombrel","value":"ombrel"}]}})",
                {}};
        if (request.target == "/api/v2/ticket_fields/tf_263331.json")
            return {
                200,
                R"({"ticket_field":{"id":263331,"custom_field_options":[{"name":"Mac Pro","value":"mac_pro"}]}})",
                {}};
        if (request.target == "/api/v2/requests.json")
            return {201, R"({"request":{"id":9001}})", {}};
        if (request.target == "/api/v2/requests/9001.json")
            return {422, R"({"error":"invalid"})", {}};
        return {404, "{}", {}};
    };
    client.getTicketFieldsInfoWithID("tf_246855");
    client.getTicketFieldsInfoWithID("tf_263331");
    // Counts the callbacks rather than naming them, as the two replies may come in either order.
    // Both must be in before the tags are looked up.
    ASSERT_TRUE(runUntil([&] { return recorder.calls.size() == 2; }, 10000));
    // The option is called "Velmoria Ombrel", without the 2, so the match can't demand equal
    // names.
    EXPECT_EQ(client.zendeskFieldTagForApplicationName("Velmoria Ombrel 2"), "ombrel");
    client.setZendeskFieldTagForDeviceModelName("Mac Pro");
    EXPECT_EQ(client.zendeskFieldTagForDeviceModelName(), "mac_pro");

    client.setIsSupportFolderTooLarge(true);
    client.createZendeskTicket("", "Ann", "ann@studio.example", "No sound", "It \"stops\"\nat 3", "", "",
                               "end-user");
    ASSERT_TRUE(waitFor("sent 9001"));
    // A copy, because the server's list grows with later requests.
    const HttpStandIn::Request sent = server.requests.back();
    EXPECT_EQ(sent.header("Authorization"), basic("ann@studio.example"));
    EXPECT_EQ(sent.header("Content-Type"), "application/json");
    const QJsonObject ticket = QJsonDocument::fromJson(sent.body).object().value("request").toObject();
    EXPECT_EQ(ticket.value("subject"), "No sound");
    EXPECT_EQ(ticket.value("comment").toObject().value("html_body"), "It 'stops'<br>at 3");
    EXPECT_EQ(ticket.value("tags").toArray(), QJsonArray{"logstoolarge"});
    QStringList fields;
    // Going through QVariant gives text for numeric and string IDs alike; QJsonValue::toString()
    // would return an empty string for a number.
    for (const QJsonValue& field : ticket.value("custom_fields").toArray())
        fields << field.toObject().value("id").toVariant().toString() + "=" +
                      field.toObject().value("value").toString();
    EXPECT_EQ(fields, (QStringList{"tf_246855=ombrel", "tf_263331=mac_pro", "246871=unknown_video_device",
                                   "263141=end-user", "20566173=unknow_saleschannel", "265394=-", "465067=-",
                                   "tf_254783=osx_12.4", "tf_246856=1.4.0"}));

    client.updateZendeskTicket("tok", "9001", "more", "ann@studio.example", false);
    ASSERT_TRUE(waitFor("update failed"));
    EXPECT_TRUE(recorder.calls.last().contains("Error Code: 422 unprocessable entity"));
    EXPECT_EQ(QJsonDocument::fromJson(server.requests.back().body)["request"]["comment"]["uploads"].toArray(),
              QJsonArray{"tok"});

    // A refusal without a body, and no helpdesk at all: the window still hears that the request failed.
    recorder.calls.clear();
    answer = [](const HttpStandIn::Request&) { return HttpStandIn::Response{503, "", {}}; };
    client.createZendeskTicket("", "", "ann@studio.example", "t", "d", "", "", "end-user");
    ASSERT_TRUE(waitFor("create failed"));
    // The create text has no space after the colon, unlike the update text checked above.
    EXPECT_TRUE(recorder.calls.last().contains("Error Code:503 service unavailable"));
    // Needed because the 503 already left a "create failed" line, which would satisfy the next
    // wait before the offline client had reported anything.
    recorder.calls.clear();
    ZendeskSettings gone = settings();
    gone.baseAddress = "http://127.0.0.1:1";
    ZendeskController offline(&recorder, gone);
    offline.createZendeskTicket("", "", "ann@studio.example", "t", "d", "", "", "end-user");
    ASSERT_TRUE(waitFor("create failed"));
    EXPECT_TRUE(recorder.calls.last().contains("Please try again later"));
}

// A helpdesk that takes the request and never answers: the request fails after the stall timeout and the
// window hears why.
TEST_F(HelpdeskClientTest, AHelpdeskThatStopsAnsweringFailsTheRequestWithTheReason) {
    // Connections to the listening port succeed, but nothing here reads or writes on them, so only
    // the client's own timeout can end the request.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    ZendeskSettings stalled = settings();
    stalled.baseAddress = QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort());
    // Declared before the client that points to it, so it outlives that client.
    Recorder heard;
    ZendeskController stalledClient(&heard, stalled);
    stalledClient.setStallTimeoutMilliseconds(300);
    stalledClient.createZendeskTicket("", "", "ann@studio.example", "t", "d", "", "", "end-user");
    ASSERT_TRUE(runUntil([&] { return !heard.calls.isEmpty(); }, 10000));
    EXPECT_TRUE(heard.calls.last().contains("The support server stopped answering."))
        << heard.calls.join('\n').toStdString();
}

// A helpdesk or proxy that floods its answer or a head line, trickles or stalls fails the request within
// a window of the bound being passed, with the reason, and the connection ends.
TEST_F(HelpdeskClientTest, ABrokenHelpdeskFailsTheRequestWithinItsBounds) {
    struct Case {
        const char* name;
        MisbehavingPeer::Kind kind;
        const char* reason;
    };
    for (const Case& c : {Case{"answer without end", MisbehavingPeer::FloodsTheBody, "larger than"},
                          // On a busy machine Qt's reading of the head may fall below the minimum
                          // rate, or pause for a window, before it passes the bound: any ending is
                          // the rule's.
                          Case{"head line without end", MisbehavingPeer::FloodsAHeadLine, ""},
                          Case{"one byte at a time", MisbehavingPeer::Trickles, "too slow"},
                          Case{"no answer", MisbehavingPeer::Stalls, "stopped answering"}}) {
        SCOPED_TRACE(c.name);
        MisbehavingPeer peer(c.kind);
        ZendeskSettings broken = settings();
        // Drops the URL's last character, as the base addresses used elsewhere here have no
        // trailing slash.
        broken.baseAddress = peer.baseURL().chopped(1);
        Recorder heard;
        ZendeskController brokenClient(&heard, broken);
        brokenClient.setStallTimeoutMilliseconds(300);
        QElapsedTimer clock;
        clock.start();
        brokenClient.createZendeskTicket("", "", "ann@studio.example", "t", "d", "", "", "end-user");
        ASSERT_TRUE(runUntil([&] { return !heard.calls.isEmpty(); }, 20000));
        // Tighter than the wait above, so a failure that comes but comes late is still caught.
        EXPECT_LT(clock.elapsed(), 10000);
        const QString told = heard.calls.last();
        // An empty reason has '\0' as its first character, which selects the check that accepts
        // any of the three endings.
        EXPECT_TRUE(*c.reason ? told.contains(c.reason)
                              : told.contains("larger than") || told.contains("too slow") ||
                                    told.contains("stopped answering"))
            << heard.calls.join('\n').toStdString();
        // A sanitizer build on a busy machine may take some seconds to see the reset.
        EXPECT_TRUE(runUntil([&] { return peer.connectionsEnded == peer.requests; }, 15000));
    }
}
