// What the assistant's last page says and does: its texts and button by path and ticket action, the
// helpdesk's new-request form with the profile fields and the logs link in its query, the request list,
// and revealing a locally saved archive. Main thread only.
#pragma once

#include "support/assistant/SupportAssistantServices.h"
#include "support/assistant/SupportAssistantSettings.h"
#include "support/assistant/SupportViewState.h"

#include <QMap>
#include <QPair>
#include <QString>
#include <QUrl>

#include <optional>

class NextStepsModel {
public:
    using Profile = QMap<QString, QString>;
    using QueryItem = QPair<QString, QString>;
    enum class Action { openRequestList, openCreateTicketForm, revealLogsInFinder };
    struct Button {
        QString symbol;
        QString title;
        Action action;
    };
    // The case's text: a first text, then the copy button of the link when there is one, then a second.
    struct TextBlock {
        QString text;
        bool copyButton = false;
        QString secondText;
        // Local collection: the saved archive's path, shown selectable above the texts.
        QString savedPath;
        // The additional files that the archive lacks, and why; empty when it has them all.
        QString leftOutText;
    };

    NextStepsModel(SupportOption supportOption, std::optional<ContactSupportOption> ticketAction,
                   std::optional<Profile> userZendeskProfile, std::optional<QUrl> logsURL,
                   SupportAssistantSettings settings, SupportAssistantServices& services);

    // The additional files that could not be included, each named with the reason.
    void setLeftOutFiles(QStringList lines) { mLeftOutFiles = std::move(lines); }

    QString symbolName() const;
    bool symbolIsGreen() const { return mSupportOption == SupportOption::collectLogs; }
    QString title() const;
    // None on the helpdesk path without a ticket action.
    std::optional<TextBlock> textBlock() const;
    std::optional<Button> button() const;
    // The absolute text of the logs link or archive; empty without one.
    QString linkText() const;
    bool hasLink() const { return !linkText().isEmpty(); }

    QUrl createTicketFormURL() const;
    QUrl requestListURL() const;
    void perform(Action action);
    void openCreateTicketForm();
    void openRequestList();
    void revealLogsInFinder();
    // Each time the page comes on screen: opens the new-request form by itself once.
    void openTicketFormOnAppear();
    bool autoTriggered() const { return mAutoTriggered; }

    static QList<QueryItem> queryItemsForProfile(const Profile& profile);

private:
    const SupportOption mSupportOption;
    const std::optional<ContactSupportOption> mTicketAction;
    const std::optional<Profile> mUserZendeskProfile;
    const std::optional<QUrl> mLogsURL;
    const SupportAssistantSettings mSettings;
    SupportAssistantServices& mServices;
    QStringList mLeftOutFiles;
    bool mAutoTriggered = false;
};
