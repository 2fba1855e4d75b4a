// The older support path's tests: a helpdesk and an object store on 127.0.0.1 with a session's services
// pointed at them and at a fixture home.
#pragma once

#include "FixtureFiles.h"
#include "HttpStandIn.h"
#include "RunUntil.h"

#include "support/older/SupportTicketSession.h"

#include <gtest/gtest.h>

#include <functional>

class OlderSupportTest : public ::testing::Test {
protected:
    HttpStandIn::Response helpdeskAnswer(const HttpStandIn::Request& request) {
        const QByteArray path = request.path();
        if (onHelpdeskRequest)
            onHelpdeskRequest(request);
        if (path.startsWith("/api/v2/ticket_fields/")) {
            const QByteArray id = path.mid(22).chopped(5);
            const QByteArray option = id == "tf_246855"
                                          ? R"({"name":"Velmoria Ombrel","value":"velmoria_ombrel"})"
                                      : id == "tf_263331" ? R"({"name":"Mac Pro","value":"mac_pro"})"
                                                          : R"({"name":"12","value":"os_12"})";
            return {200, R"({"ticket_field":{"id":1,"custom_field_options":[)" + option + "]}}", {}};
        }
        if (path == "/home")
            return {reachable ? 200 : 503, "", {}, homeStalls};
        if (path == "/api/v2/users/search.json")
            return {200,
                    userKnown ? R"({"users":[{"id":42,"verified":true,"name":"Ann","organization_id":null}]})"
                              : R"({"users":[]})",
                    {}};
        if (path == "/api/v2/users.json")
            return {201, R"({"users":[{"id":43,"verified":true,"name":"Ann","organization_id":null}]})", {}};
        if (path == "/api/v2/uploads.json")
            return {201, R"({"upload":{"token":"tok-1"}})", {}};
        if (path == "/api/v2/requests.json" && request.method == "POST")
            return {201, R"({"request":{"id":9001}})", {}};
        if (path == "/api/v2/requests.json")
            return {
                200,
                R"({"requests":[{"id":5,"status":"open","subject":"Crackle","updated_at":"2024-01-01T10:00:00Z"}]})",
                {}};
        if (path == "/api/v2/tickets/5.json" && request.method == "GET")
            return {200, R"({"ticket":{"tags":["allowlargefileupload"]}})", {}};
        if (path == "/api/v2/requests/5.json" || path == "/api/v2/tickets/5.json")
            return {200, R"({"request":{"id":5}})", {}};
        return {404, "{}", {}};
    }
    HttpStandIn::Response storeAnswer(const HttpStandIn::Request& request) {
        if (failStore)
            return {403, "", {}};
        if (request.query().startsWith("partNumber=") && failPartsLeft > 0) {
            --failPartsLeft;
            return {500, "", {}};
        }
        if (request.query() == "uploads")
            return {200, "<R><UploadId>U1</UploadId></R>", {}};
        if (request.query().startsWith("partNumber="))
            return {200, "", {{"ETag", "\"e\""}}};
        return {200, "", {}};
    }

    SupportTicketSession::Services services() {
        SupportTicketSession::Services services;
        services.helpdesk.baseAddress = helpdesk.baseURL();
        services.helpdesk.agentEmail = "agent@quintar.example";
        services.helpdesk.apiToken = "token";
        services.objectStore = {store.baseURL(), "AKID", "SECRET", "quintar-support"};
        services.environment = fixtureEnvironment(home);
        services.environment.journalctlPath = writeFixtureTool(home, "journalctl", "echo journal\n");
        services.environment.computerName = "Studio 1";
        services.environment.systemProfile = [] { return QVariantList{QVariantMap{{"_dataType", "SP"}}}; };
        services.environment.hardwareProfile = [] {
            return QVariantList{
                QVariantMap{{"_items", QVariantList{QVariantMap{{"machine_name", "Mac Pro"}}}}}};
        };
        services.application.applicationBundleName = "Velmoria Ombrel";
        services.application.applicationSpecificFilesSearchPath = home.filePath("shared") + "/";
        services.applicationInformation = {{"bundleName", "Velmoria Ombrel"},
                                           {"bundleVersion", "1.4.0"},
                                           {"macOSVersionString", "12.5"},
                                           {"fourChar", "VOmb"},
                                           {"contactSupportVersion", "2.0"}};
        services.defaultLocation = home.filePath("support");
        services.chooseLocation = [this]() -> std::optional<QString> { return location; };
        return services;
    }
    // From the contact page of a reachable helpdesk to the new-ticket form of a known user.
    void openNewTicketForm(SupportTicketSession& session) {
        ASSERT_TRUE(runUntil([&] { return session.rowsZeroAndOneEnabled(); }, 10000));
        session.contactTypeChose(0);
        session.setEmailText("ann@studio.example");
        session.nextButtonPushed();
        ASSERT_TRUE(
            runUntil([&] { return session.nextForm() == SupportTicketSession::NextForm::submit; }, 10000));
    }
    void fillForm(SupportTicketSession& session) {
        SupportTicketProfiler& form = session.profiler();
        form.setYourName("Ann");
        form.setYourCompany("Studio");
        form.setRequesterType("end-user");
        form.setTitle("No sound");
        form.setProblemDescription("It stops");
        form.setOccuredDate(QDateTime::currentDateTime().addSecs(-600));
    }
    std::vector<HttpStandIn::Request> to(const HttpStandIn& server, const QByteArray& path) const {
        std::vector<HttpStandIn::Request> found;
        for (const auto& request : server.requests)
            if (request.path() == path)
                found.push_back(request);
        return found;
    }
    bool onConfirmation(SupportTicketSession& session) {
        return runUntil([&] { return session.page() == SupportTicketSession::Page::confirmation; }, 30000);
    }

    TestHome home;
    bool reachable = true;
    bool homeStalls = false;
    bool userKnown = true;
    bool failStore = false;
    int failPartsLeft = 0; // object-store parts refused before they are taken
    std::function<void(const HttpStandIn::Request&)> onHelpdeskRequest;
    std::optional<QString> location;
    HttpStandIn helpdesk{[this](const HttpStandIn::Request& request) { return helpdeskAnswer(request); }};
    HttpStandIn store{[this](const HttpStandIn::Request& request) { return storeAnswer(request); }};
};
