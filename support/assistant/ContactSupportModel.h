// The assistant's first page: opens the help centre, or leads to the incident page for a helpdesk request
// (after the warning and a check that the helpdesk answers) or for a local collection (after the warning).
// Main thread only; the check's answer is judged and delivered on the main thread.
#pragma once

#include "support/QTRTaskError.h"
#include "support/assistant/SupportAssistantServices.h"
#include "support/assistant/SupportAssistantSettings.h"
#include "support/assistant/SupportAssistantState.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <optional>

class QNetworkReply;
namespace platform {
class WatchedNetworkAccess;
}

class ContactSupportModel : public QObject {
    Q_OBJECT
public:
    using Reachability = std::function<void(bool success, std::optional<QTRTaskError> error)>;
    static constexpr int RequestTimeoutMilliseconds = 60000;

    ContactSupportModel(SupportAssistantState& state, SupportAssistantSettings settings,
                        SupportAssistantServices& services, QObject* parent = nullptr);

    // The body text in inline markdown, its three links live.
    QString bodyMarkdown() const;
    QUrl helpCenterURL() const;

    // The three choices.
    void openHelpCenter();
    void contactQuintarSupport();
    void collectLogsLocally();

    // One check at a time: the choices that need one wait for it while it runs. Leaving the page drops
    // the answer of the one running.
    void checkHelpCenterReachability(Reachability result);
    bool checkRunning() const;
    // Whether the user confirmed; false without asking when there is no main window.
    bool showLogCollectionWarning();
    static void showErrorAlert(const QTRTaskError& error);
    // Tests: the request's time-out.
    void setRequestTimeoutMilliseconds(int milliseconds) { mTimeoutMilliseconds = milliseconds; }

signals:
    void checkRunningChanged(bool running);

private:
    SupportAssistantState& mState;
    const SupportAssistantSettings mSettings;
    SupportAssistantServices& mServices;
    platform::WatchedNetworkAccess* mNetwork;
    QPointer<QNetworkReply> mCheck;
    int mTimeoutMilliseconds = RequestTimeoutMilliseconds;
};
