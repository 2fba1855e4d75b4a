#include "support/assistant/NextStepsModel.h"

namespace {
QString encodedQueryPart(const QString& text) {
    // Delimiters of a query ("&", "=", "+", "#") are encoded so that a value arrives whole.
    return QString::fromLatin1(QUrl::toPercentEncoding(text, "/:@!$'()*,;?"));
}
} // namespace

NextStepsModel::NextStepsModel(SupportOption supportOption, std::optional<ContactSupportOption> ticketAction,
                               std::optional<Profile> userZendeskProfile, std::optional<QUrl> logsURL,
                               SupportAssistantSettings settings, SupportAssistantServices& services)
    : mSupportOption(supportOption), mTicketAction(ticketAction),
      mUserZendeskProfile(std::move(userZendeskProfile)), mLogsURL(std::move(logsURL)),
      mSettings(std::move(settings)), mServices(services) {}

QString NextStepsModel::symbolName() const {
    return mSupportOption == SupportOption::contactSupport ? QStringLiteral("square.and.pencil.circle.fill")
                                                           : QStringLiteral("checkmark.circle.fill");
}

QString NextStepsModel::title() const {
    return mSupportOption == SupportOption::contactSupport ? QStringLiteral("You’re Almost Done!")
                                                           : QStringLiteral("Logs Collected");
}

QString NextStepsModel::linkText() const {
    return mLogsURL ? mLogsURL->toString(QUrl::FullyEncoded) : QString();
}

std::optional<NextStepsModel::TextBlock> NextStepsModel::textBlock() const {
    // Said on either path: the logs are complete only when nothing was left out.
    const QString leftOut =
        mLeftOutFiles.isEmpty()
            ? QString()
            : QStringLiteral("These files could not be included in the logs:\n") + mLeftOutFiles.join('\n');
    if (mSupportOption == SupportOption::collectLogs) {
        TextBlock block;
        block.leftOutText = leftOut;
        if (mLogsURL && !mLogsURL->toLocalFile().isEmpty())
            block.savedPath = mLogsURL->toLocalFile();
        block.secondText =
            QStringLiteral(
                "Click the button below to reveal them in Finder. To send them to Quintar Support, "
                "upload the file to a file-sharing service and share the link with us. You can "
                "also use our [Upload Service](%1).")
                .arg(mSettings.uploadPageAddress());
        return block;
    }
    if (!mTicketAction)
        return std::nullopt;
    TextBlock block;
    block.leftOutText = leftOut;
    if (*mTicketAction == ContactSupportOption::updateTicket) {
        if (hasLink()) {
            block.text =
                QStringLiteral("The logs were uploaded. Please include the link in your support "
                               "ticket. To do so, click the icon below to copy the link to your logs:");
            block.copyButton = true;
            block.secondText = QStringLiteral("Then, click on the button below to open the Quintar Support "
                                              "Desk, log in, and paste the link into the ticket with your "
                                              "comments.");
        } else {
            block.text = QStringLiteral("Click on the button below to open the Quintar Support Desk, log in, "
                                        "and update your ticket.");
        }
    } else if (hasLink()) {
        block.text = QStringLiteral("Next we will need you to submit a request to Quintar Support. Please "
                                    "include a description of the issue, date, time, affected files, and the "
                                    "steps to reproduce. And here’s the link to the log files that were "
                                    "uploaded.");
        block.copyButton = true;
        block.secondText =
            QStringLiteral("Your browser should have automatically opened this page, otherwise click the "
                           "button below.");
    } else {
        block.text = QStringLiteral("We have opened the Quintar Support Desk in your browser to help you "
                                    "create a ticket.\n\nIf the page didn’t open, click on the button below "
                                    "to open the Quintar Support Desk, log in, and create your ticket.");
    }
    return block;
}

std::optional<NextStepsModel::Button> NextStepsModel::button() const {
    if (mSupportOption == SupportOption::collectLogs)
        return Button{QStringLiteral("folder"), QStringLiteral("Reveal in Finder"),
                      Action::revealLogsInFinder};
    if (!mTicketAction)
        return std::nullopt;
    if (*mTicketAction == ContactSupportOption::updateTicket)
        return Button{QStringLiteral("doc.text.magnifyingglass"), QStringLiteral("Update Ticket"),
                      Action::openRequestList};
    return Button{QStringLiteral("doc.badge.plus"), QStringLiteral("Open Create Ticket Form"),
                  Action::openCreateTicketForm};
}

QList<NextStepsModel::QueryItem> NextStepsModel::queryItemsForProfile(const Profile& profile) {
    QList<QueryItem> items;
    for (auto entry = profile.cbegin(); entry != profile.cend(); ++entry)
        items.append({entry.key(), entry.value()});
    return items;
}

QUrl NextStepsModel::createTicketFormURL() const {
    QUrl url(QStringLiteral("https://") + mSettings.helpdeskAddress +
                 QStringLiteral("/hc/en-us/requests/new"),
             QUrl::StrictMode);
    if (!url.isValid())
        return {};
    QList<QueryItem> items;
    if (mUserZendeskProfile)
        items = queryItemsForProfile(*mUserZendeskProfile);
    if (mLogsURL)
        items.append({mSettings.logsLinkField, linkText()});
    if (!items.isEmpty()) {
        QStringList parts;
        for (const QueryItem& item : items)
            parts << encodedQueryPart(item.first) + QLatin1Char('=') + encodedQueryPart(item.second);
        url.setQuery(parts.join(QLatin1Char('&')), QUrl::StrictMode);
    }
    return url;
}

QUrl NextStepsModel::requestListURL() const {
    return QUrl(QStringLiteral("https://") + mSettings.helpdeskAddress +
                QStringLiteral("/hc/en-us/requests"));
}

void NextStepsModel::perform(Action action) {
    switch (action) {
    case Action::openRequestList:
        openRequestList();
        break;
    case Action::openCreateTicketForm:
        openCreateTicketForm();
        break;
    case Action::revealLogsInFinder:
        revealLogsInFinder();
        break;
    }
}

void NextStepsModel::openCreateTicketForm() {
    const QUrl url = createTicketFormURL();
    if (url.isValid() && !url.isEmpty())
        mServices.openURL(url);
}

void NextStepsModel::openRequestList() {
    mServices.openURL(requestListURL());
}

void NextStepsModel::revealLogsInFinder() {
    // Only a saved archive can be shown in a file manager.
    if (mLogsURL && mLogsURL->isLocalFile())
        mServices.revealInFileManager(mLogsURL->toLocalFile());
}

void NextStepsModel::openTicketFormOnAppear() {
    if (mSupportOption != SupportOption::contactSupport || mAutoTriggered || !mTicketAction)
        return;
    mAutoTriggered = true;
    if (*mTicketAction == ContactSupportOption::newTicket)
        openCreateTicketForm();
}
