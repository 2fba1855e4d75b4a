/*
 * Drives a support window: the contact page leads to a new ticket, to a reply on an existing
 * ticket, or to a saved archive of logs without the helpdesk. Steps set page, button and text
 * members, emit changed(), and hand slow work to the helpdesk controller, the profiler or the
 * object-store uploader, whose answers arrive as calls on this object and pick the next step.
 * Support files go into a folder that is zipped once the folder, the system profile and any needed
 * logs are ready. The later steps read shared members such as mAction, mRow and
 * mAmazonUploadContent, so these must be set before the work starts.
 */
#include "support/older/SupportTicketSession.h"

#include "support/StalledRequest.h"

#include "support/QTRLogController.h"

#include "platform/AlertPresenter.h"
#include "platform/PropertyList.h"
#include "platform/SystemLog.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QRegularExpression>
#include <QTimeZone>
#include <QTimer>

#include <cmath>
#include <limits>

namespace {
// Subfolders are walked and hidden files counted, while directories themselves add nothing. A
// missing or empty folder gives 0.
qint64 folderSize(const QString& folder) {
    qint64 size = 0;
    QDirIterator items(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (items.hasNext())
        size += QFileInfo(items.next()).size();
    return size;
}
// The current offset from UTC, "+0100".
QString timeZoneText() {
    // Whole minutes keep offsets that are not full hours. The sign is written separately and the
    // parts use absolute values, because / and % would otherwise carry the minus: -12600 seconds
    // is -210 minutes and gives "-0330".
    const int offset = QDateTime::currentDateTime().offsetFromUtc() / 60;
    return QString::asprintf("%c%02d%02d", offset < 0 ? '-' : '+', std::abs(offset) / 60,
                             std::abs(offset) % 60);
}
} // namespace

// The session hands itself to the three workers as the receiver of their answers. They are built
// from mServices rather than from the parameter, which has already been moved from when the body
// runs.
SupportTicketSession::SupportTicketSession(Services services, QObject* parent)
    : QObject(parent), mServices(std::move(services)) {
    mZendeskController = new ZendeskController(this, mServices.helpdesk, this);
    mProfiler = new SupportTicketProfiler(this, mServices.application, mServices.environment,
                                          QStringLiteral("com.quintarmedia.VelmoriaOmbrel"), this);
    mAmazonUploaderController = new AmazonUploaderController(this, mServices.objectStore, this);
}

SupportTicketSession::~SupportTicketSession() = default;

// ---- pure rules

QString SupportTicketSession::cleanedEmail(const QString& text) {
    QString cleaned = text;
    for (QChar c : {QChar('\t'), QChar('\n'), QChar('\r'), QChar(' ')})
        cleaned.remove(c);
    return cleaned;
}

bool SupportTicketSession::isValidEmail(const QString& email) {
    const QStringList parts = email.split(QLatin1Char('@'));
    if (parts.size() != 2)
        return false;
    const QStringList domain = parts[1].split(QLatin1Char('.'));
    return domain.size() >= 2 && !domain[0].isEmpty() && !domain[1].isEmpty();
}

QString SupportTicketSession::supportFolderName(const QString& userID, const QDateTime& incident,
                                                const QString& computerName, const QString& fourChar,
                                                const QDateTime& now) {
    // Letters and digits of any script stay and everything else goes, so "Studio Mac-2" becomes
    // "StudioMac2".
    const QString computer =
        QString(computerName).remove(QRegularExpression(QStringLiteral("[^\\p{L}\\p{N}]")));
    // An incident on 5 March 2024 at 14:07, collected that day at 15:00:09 with no user ID and the
    // code "ABCD", gives "240305-1407_StudioMac2_ABCD_240305-150009". The seconds of the
    // collection time keep repeated collections for one incident apart. The C locale keeps the
    // digits the same whatever the user's settings are.
    QString name = QStringLiteral("%1%2_%3_%4_%5")
                       .arg(userID.isEmpty() ? QString() : userID + QLatin1Char('_'),
                            QLocale::c().toString(incident, QStringLiteral("yyMMdd-HHmm")), computer,
                            fourChar, QLocale::c().toString(now, QStringLiteral("yyMMdd-HHmmss")));
    // The computer name is already stripped; this pass catches the same kind of characters coming
    // in through the user ID or the four-character code.
    for (QChar c : {QChar(' '), QChar('\''), QChar('|')})
        name.remove(c);
    return name;
}

// Packs major and minor into one number that can be compared: "10.12.6" gives 1012 and "11.4"
// gives 1104, so later major versions sort higher. The third part is ignored, and text without a
// dot gives 0, which is below every threshold used here.
int SupportTicketSession::systemVersionNumber(const QString& versionString) {
    const QStringList parts = versionString.split(QLatin1Char('.'));
    if (parts.size() < 2)
        return 0;
    return parts[0].toInt() * 100 + parts[1].toInt();
}

// A link wins over an error, and an error over plain text. uploadFailed is written on every path,
// so callers can copy it straight into mAmazonUploadStatus; it becomes true only when there is an
// error and no link. The visible text of the link is the last part of its path.
QString SupportTicketSession::ticketDescription(const QString& text, const QString& link,
                                                const QString& error, bool& uploadFailed) {
    uploadFailed = false;
    if (!link.isEmpty())
        return QStringLiteral("%1<br><br>---------<br>Attachments:<br> <a href='%2'>%3</a>")
            .arg(text, link, QUrl(link).fileName());
    if (error.isEmpty())
        return text;
    uploadFailed = true;
    return text +
           QStringLiteral(
               "<br><br>---------<br>Attachments:<br>The upload of the file(s) threw an error : ") +
           error;
}

QString SupportTicketSession::progressLine(double megabytesWritten, double totalMegabytes,
                                           double secondsRemaining, double kilobytesPerSecond) {
    // The size of the total picks the format for both numbers, so they match: 0.25 of 0.5 reads
    // "0.250 MB of 0.500 MB", and 120 of 500 reads "120 MB of 500 MB".
    const QString total = totalMegabytes < 1 ? QString::asprintf("%.3f", totalMegabytes)
                                             : QString::asprintf("%.0f", totalMegabytes);
    const QString progress = totalMegabytes < 1
                                 ? QString::asprintf("%.3f MB of %s MB", megabytesWritten, qPrintable(total))
                                 : QString::asprintf("%.0f MB of %s MB", megabytesWritten, qPrintable(total));
    // A speed of 0 means no estimate yet; uploadDataReceived passes it on purpose to get the line
    // without time and rate.
    if (kilobytesPerSecond <= 0)
        return progress;
    const QString speed = kilobytesPerSecond > 1000
                              ? QString::asprintf("(%.2f MB/s)", kilobytesPerSecond / 1000)
                              : QString::asprintf("(%.0f KB/s)", kilobytesPerSecond);
    QString remaining;
    // The largest fitting unit is used and fractions are cut off: 7300 seconds reads "About 2 h",
    // 190 seconds reads "3 min". With 120 of 500 MB done at 2000 KB/s, the latter gives "120 MB of
    // 500 MB-  3 min remaining (2.00 MB/s)".
    if (secondsRemaining >= 86400)
        remaining = QStringLiteral("-  About %1 day(s) remaining").arg(int(secondsRemaining / 86400));
    else if (secondsRemaining >= 3600)
        remaining = QStringLiteral("-  About %1 h remaining").arg(int(secondsRemaining / 3600));
    else if (secondsRemaining >= 60)
        remaining = QStringLiteral("-  %1 min remaining").arg(int(secondsRemaining / 60));
    else
        remaining = QStringLiteral("-  %1 s remaining").arg(int(secondsRemaining));
    return progress + remaining + QLatin1Char(' ') + speed;
}

// ---- the window's state

QString SupportTicketSession::pageTitle() const {
    switch (mPage) {
    case Page::contact:
        return QStringLiteral("Welcome");
    case Page::descriptionForm:
    case Page::replyForm:
        return QStringLiteral("Description");
    case Page::ticketList:
        return QStringLiteral("Select the Ticket you want to update");
    case Page::confirmation:
        return QStringLiteral("Confirmation");
    }
    // Reached only for a value outside the cases above. Leaving out a default lets the compiler
    // warn when a new page is added without a title.
    return {};
}

// Text and error mark are replaced together, so a message can't inherit the mark of the one before
// it. An empty text is how callers clear the line.
void SupportTicketSession::setInformation(const QString& text, bool error) {
    mInformationLine = text;
    mInformationIsError = error;
    emit changed();
}

// A counter instead of a flag needs no reset, and a second refusal in a row is still a visible
// change.
void SupportTicketSession::shake() {
    ++mShakes;
    emit changed();
}

// Clearing both flags makes this opening of the window gather a fresh profile and fresh logs,
// since retrieveXMLProfile reuses a profile while its flag is set. The contact page is shown at
// once; the connection answer comes later and may still switch to the logs-only choice.
void SupportTicketSession::showWindow() {
    mSystemProfileRetrieved = false;
    mLogsCollected = false;
    showContactView();
    checkConnection();
}

// Same reset as showWindow, but the current page stays. It is left only if the connection check
// fails, which goes back to the contact page.
void SupportTicketSession::collectingLogsContinue() {
    mSystemProfileRetrieved = false;
    mLogsCollected = false;
    mNextEnabled = true;
    emit changed();
    checkConnection();
}

// Works through FieldOptionIDs one request at a time: it asks for the first ID not yet stored and
// returns, and the answer calls it again through ticketFieldsInfoRetrievedWithFieldUniqueID. An
// answer must be stored before it is reported, or the same ID is asked for again.
void SupportTicketSession::fetchFieldOptions() {
    // Without them every request would name an unknown application and device.
    const auto stored = mZendeskController->ticketFieldsInfoDict();
    for (const QString& id : FieldOptionIDs)
        if (!stored.contains(id)) {
            mZendeskController->getTicketFieldsInfoWithID(id);
            return;
        }
    // The device model comes last because deviceModelNameRetrieved turns it into a field tag,
    // which needs the options fetched above.
    mProfiler->getDeviceModelName();
}

void SupportTicketSession::ticketFieldsInfoRetrievedWithFieldUniqueID(const QString&) {
    fetchFieldOptions();
}

void SupportTicketSession::deviceModelNameRetrieved() {
    mZendeskController->setZendeskFieldTagForDeviceModelName(mProfiler->deviceModelName());
}

void SupportTicketSession::checkConnection() {
    setInformation(QStringLiteral("Trying to connect to zendesk…"));
    // A helpdesk that stops answering is as unreachable as one that refuses.
    auto* network = new WatchedNetworkAccess(this, mZendeskController->progressRule());
    // The request is asynchronous: callers carry on, and the page they set can be replaced when
    // the answer arrives.
    QNetworkReply* reply = network->get(QNetworkRequest(QUrl(mServices.helpdesk.baseAddress + "/home")));
    connect(reply, &QNetworkReply::finished, this, [this, reply, network] {
        // The reply belongs to this access object and is still emitting its signal, so deletion
        // has to wait for the event loop.
        network->deleteLater();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // The status alone is not enough, because a server can send 200 and then stall before the
        // reply ends. A connection that never came about has no status, which reads as 0 and
        // counts as unreachable.
        if (status.toInt() == 200 && !StalledRequest::endedByTheRule(reply)) {
            mConnectedToZendesk = true;
            setInformation(QString());
            return;
        }
        mConnectedToZendesk = false;
        goToCollectLogsChoice();
    });
}

// Row 2, collecting logs only, is the one choice that needs no helpdesk, so it is preselected and
// Next stays usable. This can pull the user back from another page when the check fails late.
void SupportTicketSession::goToCollectLogsChoice() {
    mPage = Page::contact;
    mRow = 2;
    mPreviousEnabled = false;
    mNextEnabled = true;
    mNextForm = NextForm::continueForm;
    setInformation(QStringLiteral("We could not connect to the Quintar Support Desk."), true);
}

// Clears what belongs to one request. The date is dropped so that checkProfilerMissingInfos
// demands a new one, while the chosen row and the typed address stay for a user who steps back.
void SupportTicketSession::showContactView() {
    mNeedToCreateNewUser = false;
    mPage = Page::contact;
    mEmailStatus.clear();
    mProfiler->setOccuredDate(std::nullopt);
    mNextForm = NextForm::continueForm;
    mNextEnabled = true;
    mPreviousEnabled = false;
    emit changed();
}

void SupportTicketSession::contactTypeChose(int row) {
    // Row 0 is a new ticket and row 1 an update; both need the helpdesk. Without a connection the
    // click is ignored and the earlier row stays chosen.
    if (row < 2 && !mConnectedToZendesk)
        return;
    mRow = row;
    mMissingInformationLine.clear();
    mEmailLabelRed = false;
    mNextEnabled = true;
    // Runs after the red mark was cleared, so an address that is still malformed gets its mark
    // back. Row 2 uses no address and skips this.
    if (row < 2)
        checkEmailAddress();
    emit changed();
}

void SupportTicketSession::setEmailText(const QString& text) {
    // The offer to create an account was made for the previous address. Editing the address
    // withdraws it, so the new one is looked up first.
    mNeedToCreateNewUser = false;
    mEmailText = text;
    checkEmailAddress();
}

// An empty address counts as acceptable here so that an untouched field shows no error;
// nextButtonPushed refuses it separately. The profiler is given the address only when it passes,
// so a malformed one never gets there from here.
bool SupportTicketSession::checkEmailAddress() {
    mEmailText = cleanedEmail(mEmailText);
    if (mEmailText.isEmpty() || isValidEmail(mEmailText)) {
        mEmailStatus.clear();
        mEmailLabelRed = false;
        mProfiler->setEmail(mEmailText);
        emit changed();
        return true;
    }
    mEmailStatus = QStringLiteral("Invalid email address.");
    // The label turns red only when there is exactly one '@': "name" gets just the status text,
    // "name@host" gets the red label too.
    mEmailLabelRed = mEmailText.count(QLatin1Char('@')) == 1;
    emit changed();
    return false;
}

void SupportTicketSession::selectTicket(int index) {
    // Must be a reference, since the flags have to land in the controller's own list. Every ticket
    // is rewritten, which keeps at most one selected; an index outside the list, such as -1,
    // clears the selection and turns Next off.
    auto& tickets = mZendeskController->relatedTickets();
    for (size_t i = 0; i < tickets.size(); ++i)
        tickets[i].selected = int(i) == index;
    mNextEnabled = selectedTicket().has_value();
    emit changed();
}

// Returns a copy, so callers can go on using it whatever happens to the controller's list. They
// must handle the empty result.
std::optional<ZendeskController::Ticket> SupportTicketSession::selectedTicket() const {
    for (const auto& ticket : mZendeskController->relatedTickets())
        if (ticket.selected)
            return ticket;
    return std::nullopt;
}

// Works directly on the profiler's list and skips paths already in it. Files over the limit are
// still added; Next then stays off, and false is returned, until removeAttachedFile brings the
// count back to the maximum or below.
bool SupportTicketSession::addAttachedFiles(const QStringList& paths) {
    QStringList& files = mProfiler->filesInvolved();
    for (const QString& path : paths)
        if (!files.contains(path))
            files << path;
    mNextEnabled = files.size() <= MaximumAttachedFiles;
    emit changed();
    return mNextEnabled;
}

void SupportTicketSession::removeAttachedFile(int index) {
    QStringList& files = mProfiler->filesInvolved();
    // An index outside the list changes nothing, but Next is still worked out again from the
    // present count.
    if (index >= 0 && index < files.size())
        files.removeAt(index);
    mNextEnabled = files.size() <= MaximumAttachedFiles;
    emit changed();
}

void SupportTicketSession::nextButtonPushed() {
    switch (mPage) {
    case Page::contact:
        mPreviousEnabled = true;
        // Logs-only needs no address, so it leaves before the address checks.
        if (mRow == 2) {
            mAction = collectLogsOnly;
            showCollectLogsView();
            return;
        }
        if (!checkEmailAddress()) {
            shake();
            return;
        }
        // checkEmailAddress lets an empty address pass, so it has to be caught here before the
        // helpdesk is asked.
        if (mEmailText.isEmpty()) {
            mEmailLabelRed = true;
            mEmailStatus = QStringLiteral("Invalid email address.");
            shake();
            return;
        }
        mEmailStatus.clear();
        // This is the second press of Next: userInfoRetrieved found the address unknown and
        // offered an account. The account itself is created later, in submitNewTicket, once the
        // form is complete.
        if (mNeedToCreateNewUser) {
            showSubmitView();
            return;
        }
        // Both buttons stay off until the helpdesk answers, which prevents a second lookup. The
        // paths that take the answer have to turn them on again.
        mPreviousEnabled = mNextEnabled = false;
        setInformation(QStringLiteral("Validating email address…"));
        mZendeskController->getUserInfoWithEmail(mEmailText);
        return;
    case Page::descriptionForm:
        // The description page serves two forms, and mNextForm, set by showSubmitView or
        // showCollectLogsView, tells them apart.
        if (mNextForm == NextForm::submit)
            submitNewTicket();
        else
            collectAndSave();
        return;
    case Page::ticketList:
        // The page stays on the list while the upload permission is asked for;
        // showUpdateTicketPanel takes that permission and opens the reply form. The subject is
        // filled in last, so a "%1" inside it is not taken for a placeholder.
        if (const auto ticket = selectedTicket()) {
            mReplyTitle = QStringLiteral("#%1 - %2").arg(ticket->ticketID).arg(ticket->subject);
            mZendeskController->getTicketAllowLargeFileUpload(QString::number(ticket->ticketID));
        }
        return;
    case Page::replyForm:
        updateTicketFromRelatedTickets();
        return;
    case Page::confirmation:
        emit closeRequested();
        return;
    }
}

void SupportTicketSession::previousButtonPushed() {
    mConfirmationTitle = QStringLiteral("Thank you!");
    switch (mPage) {
    case Page::contact:
        return;
    case Page::ticketList:
    case Page::descriptionForm:
        // Going back is a chance to notice that the helpdesk came or went. The answer arrives
        // after showContactView has run, so a failure still ends on the logs-only choice.
        checkConnection();
        showContactView();
        return;
    case Page::confirmation:
        // The row chosen on the contact page tells which form to return to. For an update the
        // stored permission is passed again, and the panel starts with an empty file list.
        if (mRow == 0)
            showSubmitView();
        else if (mRow == 1)
            showUpdateTicketPanel(mCanUploadFilesToAmazon);
        else
            showCollectLogsView();
        return;
    case Page::replyForm:
        // The ticket list was not fetched again, so an earlier selection still holds and decides
        // whether Next is on.
        mPage = Page::ticketList;
        mNextForm = NextForm::continueForm;
        mNextEnabled = selectedTicket().has_value();
        emit changed();
        return;
    }
}

void SupportTicketSession::showSubmitView() {
    // The helpdesk's name fills an empty field only; a name the user typed is kept.
    if (!mZendeskController->userName().isEmpty() && mProfiler->yourName().isEmpty())
        mProfiler->setYourName(mZendeskController->userName());
    mPage = Page::descriptionForm;
    mNextForm = NextForm::submit;
    mAction = newTicket;
    mProfiler->setOccuredDate(std::nullopt);
    mNextEnabled = true;
    mPreviousEnabled = true;
    emit changed();
}

// Shows the same page as a new ticket. What differs is mNextForm, which sends Next to
// collectAndSave, and mAction, which ends the run with an archive instead of a ticket.
void SupportTicketSession::showCollectLogsView() {
    mPage = Page::descriptionForm;
    mNextForm = NextForm::collect;
    mAction = collectLogsOnly;
    mNextEnabled = true;
    mPreviousEnabled = true;
    emit changed();
}

// ---- the helpdesk's answers

void SupportTicketSession::userInfoRetrieved() {
    setInformation(QString());
    // An unknown address stops on the contact page, an unverified one triggers verification, and
    // other states move on to the ticket list or the form.
    const int state = mZendeskController->zendeskUserState();
    if (state == ZendeskController::UserUnknown) {
        if (mRow == 1)
            mEmailStatus =
                QStringLiteral("Email does not exist in our support desk.\nPlease verify it and try again.");
        else if (mRow == 0) {
            mEmailStatus =
                QStringLiteral("Email does not exist in our support desk.\nClick on continue to create a "
                               "new account with\nemail address %1")
                    .arg(mEmailText);
            // Only a new ticket may create an account; this makes the next press of Next go on to
            // the form. For an update an unknown address is a dead end, as it can have no tickets.
            mNeedToCreateNewUser = true;
        }
        mNextEnabled = true;
        mPreviousEnabled = false;
        shake();
        return;
    }
    if (state == ZendeskController::UserNotVerified) {
        // The flow pauses here. For an update it goes on in userHasBeenVerified; for a new ticket
        // the user presses Next again.
        mZendeskController->verifyUserWithEmail(mEmailText);
        mNextEnabled = true;
        emit changed();
        return;
    }
    mEmailStatus = QStringLiteral("Email address is valid");
    emit changed();
    // The pause of 1.5 seconds leaves the status readable before the page changes. Passing this as
    // context drops the timer if the session is destroyed first, and mRow is read when the timer
    // fires, not now.
    QTimer::singleShot(1500, this, [this] {
        if (mRow == 1) {
            mPage = Page::ticketList;
            // Next stays off until selectTicket marks a ticket.
            mNextEnabled = false;
            mZendeskController->getTicketsWithCustomerEmail(mEmailText);
        } else {
            mEmailStatus.clear();
            showSubmitView();
        }
        emit changed();
    });
}

void SupportTicketSession::userHasBeenVerified() {
    // Only the update path has a page waiting for verification.
    if (mRow != 1)
        return;
    mPage = Page::ticketList;
    mZendeskController->getTicketsWithCustomerEmail(mEmailText);
    emit changed();
}

void SupportTicketSession::userInfoRetrievedFailed() {
    platform::Alert alert;
    alert.style = platform::Alert::Style::Warning;
    alert.messageText = QStringLiteral("Connection failed !");
    alert.informativeText =
        QStringLiteral(
            "This version of \"Contact Support\" can not connect to the Quintar Support Desk. Thus, you "
            "can only use \"Collect Logs\" and create a ticket from a web browser:\n") +
        mServices.helpdesk.baseAddress +
        QStringLiteral(
            "/\n\nMake sure to update your Quintar application to the latest version if you want to be "
            "able to Submit or Update a ticket online.");
    alert.buttonTitles = {QStringLiteral("OK")};
    // The alert comes first, so the page behind it changes to the logs-only choice after the user
    // has read why.
    platform::AlertPresenter::runModal(alert);
    goToCollectLogsChoice();
}

void SupportTicketSession::ticketListingRetrieved() {
    // nextButtonPushed turned this off for the lookup. Without it a user whose list is empty could
    // not go back and try another address.
    mPreviousEnabled = true;
    if (mZendeskController->relatedTickets().empty())
        mInformationLine =
            QStringLiteral(
                "No Tickets found for this email address:\n%1.\n\nNote that this will work only if you "
                "have \na valid account on our support desk (%2) \nand that your email address has been "
                "verified \n(you should have received a verification email).")
                .arg(mEmailText, QUrl(mServices.helpdesk.baseAddress).host());
    emit changed();
}

// The attachment list lives in the profiler and could still hold files chosen for another ticket,
// so it is emptied. The reply keeps its own incident date, separate from the profiler's, and must
// be given a new one.
void SupportTicketSession::showUpdateTicketPanel(bool allowLargeFileUpload) {
    mProfiler->filesInvolved().clear();
    mCanUploadFilesToAmazon = allowLargeFileUpload;
    mReplyOccuredDate.reset();
    mPage = Page::replyForm;
    mNextForm = NextForm::update;
    mNextEnabled = true;
    mPreviousEnabled = true;
    emit changed();
}

// ---- checks

bool SupportTicketSession::checkProfilerMissingInfos() {
    // Missing names are gathered rather than stopping at the first, so the form can mark them in
    // one go.
    mMissingFields.clear();
    if (!mProfiler->hasOccuredDate())
        mMissingFields << QStringLiteral("occuredDate");
    // The date is needed by both forms; the rest applies to new tickets only. A logs-only run, row
    // 2, is complete with just the date.
    if (mRow == 0) {
        const QString type = mProfiler->requesterType();
        // An end user's company is asked for separately only when someone else writes on their
        // behalf.
        if ((type == QLatin1String("reseller") || type == QLatin1String("third-party")) &&
            mProfiler->endUserCompany().isEmpty())
            mMissingFields << QStringLiteral("endUserCompany");
        // A choice starting with "Select" is the list's prompt, so it counts as nothing chosen.
        if (type.isEmpty() || type.startsWith(QStringLiteral("Select")))
            mMissingFields << QStringLiteral("requesterType");
        if (mProfiler->yourName().isEmpty())
            mMissingFields << QStringLiteral("yourName");
        if (mProfiler->yourCompany().isEmpty())
            mMissingFields << QStringLiteral("yourCompany");
        if (mProfiler->title().isEmpty())
            mMissingFields << QStringLiteral("title");
        if (mProfiler->problemDescription().isEmpty())
            mMissingFields << QStringLiteral("problemDescription");
    }
    mMissingInformationLine = mMissingFields.isEmpty()
                                  ? QString()
                                  : QStringLiteral("Fields marked with an asterisk (*) are mandatory.");
    emit changed();
    return mMissingFields.isEmpty();
}

bool SupportTicketSession::checkUpdateTicketMissingInfo() {
    mMissingFields.clear();
    // Reads the reply's own date and text, not the profiler's, which belong to the new-ticket
    // form.
    if (!mReplyOccuredDate)
        mMissingFields << QStringLiteral("occuredDate");
    if (mReplyText.isEmpty())
        mMissingFields << QStringLiteral("replyText");
    mMissingInformationLine = mMissingFields.isEmpty()
                                  ? QString()
                                  : QStringLiteral("Fields marked with an asterisk (*) are mandatory.");
    emit changed();
    return mMissingFields.isEmpty();
}

// ---- submitting

QString SupportTicketSession::company() const {
    // For an end user the company is sent as the end-user company, which submitNewTicket fills in
    // from yourCompany. Returning nothing here avoids naming it twice.
    return mProfiler->requesterType() == QLatin1String("end-user") ? QString() : mProfiler->yourCompany();
}

// Can run twice for one ticket: with an unknown address it first creates the account and returns,
// and newUserCreated then calls it again to send the ticket.
void SupportTicketSession::submitNewTicket() {
    if (!checkProfilerMissingInfos()) {
        shake();
        return;
    }
    if (mProfiler->requesterType() == QLatin1String("end-user"))
        mProfiler->setEndUserCompany(mProfiler->yourCompany());
    if (mNeedToCreateNewUser) {
        mZendeskController->createUserWithEmail(mEmailText, mProfiler->yourName());
        return;
    }
    mAction = newTicket;
    if (!mAttachLogs) {
        submitTheTicketToZendesk();
        return;
    }
    mNextEnabled = mPreviousEnabled = false;
    // The folder is built before the profile is asked for, but either may finish last;
    // zipWhenReady waits for both.
    setLogsCollectionLocationPath();
    retrieveXMLProfile();
}

void SupportTicketSession::newUserCreated() {
    // Must be cleared before submitNewTicket is called, or that would ask for the account a second
    // time. mNewUserCreated remembers it for the confirmation text.
    mNeedToCreateNewUser = false;
    mNewUserCreated = true;
    submitNewTicket();
}

void SupportTicketSession::collectAndSave() {
    if (!checkProfilerMissingInfos()) {
        mTriedToSend = true;
        shake();
        return;
    }
    // Set before the folder is built, since createSupportFolderAtPath uses it to pick the incident
    // date and to leave out the user ID.
    mAction = collectLogsOnly;
    // A missing chooser is treated like a cancelled one: the buttons come back and nothing is
    // written.
    const std::optional<QString> location =
        mServices.chooseLocation ? mServices.chooseLocation() : std::nullopt;
    if (!location) {
        mNextEnabled = mPreviousEnabled = true;
        emit changed();
        return;
    }
    mNextEnabled = mPreviousEnabled = false;
    createSupportFolderAtPath(*location);
    retrieveXMLProfile();
}

void SupportTicketSession::retrieveXMLProfile() {
    // A profile gathered earlier is reused until showWindow or collectingLogsContinue clears the
    // flag. createSupportFolderAtPath may already have started the zip by now; it has then cleared
    // mFolderBuilt, so this call does nothing.
    if (mSystemProfileRetrieved) {
        zipWhenReady();
        return;
    }
    setInformation(QStringLiteral("Retrieving System Profile. This may take a while..."));
    mProfiler->gatherXmlSystemProfileThread();
}

void SupportTicketSession::systemProfileRetrieved() {
    mSystemProfileRetrieved = true;
    setInformation(QString());
    zipWhenReady();
}

void SupportTicketSession::setLogsCollectionLocationPath() {
    createSupportFolderAtPath(mServices.defaultLocation);
}

QString SupportTicketSession::supportFolderPath() const {
    return QDir(mLogsCollectionLocationPath).filePath(mFolderNameWithUserInfo);
}

void SupportTicketSession::createSupportFolderAtPath(const QString& location) {
    // An update uses the date from the reply form and falls back to the profiler's date. The
    // result goes into the folder name, the customer file and the log collection, so these agree.
    const QDateTime incident = mAction == updateTicket || mAction == undecidedUpdate
                                   ? mReplyOccuredDate.value_or(mProfiler->occuredDate())
                                   : mProfiler->occuredDate();
    if (mAction == collectLogsOnly)
        mUserID.clear();
    mLogsCollectionLocationPath = location;
    mFolderNameWithUserInfo = supportFolderName(
        mUserID, incident, mServices.environment.givenOrOwnComputerName(),
        mServices.applicationInformation.value("fourChar").toString(), QDateTime::currentDateTime());
    const QString folder = supportFolderPath();
    // A failure is written to the system log and the collection carries on.
    if (!QDir().mkpath(folder))
        platform::SystemLog::write(
            QStringLiteral("Contact Quintar Support: Create Quintar Support Folder error: %1").arg(folder));
    // The folder is about to hold customer details and logs, so access is cut down to the owner
    // before the first file is written.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    platform::PropertyList::writeFile(
        QDir(folder).filePath("Application Info.plist"),
        QVariantMap{{"ApplicationName", mProfiler->applicationName()}, {"Version", mProfiler->version()}});
    platform::PropertyList::writeFile(
        QDir(folder).filePath("Customer Infos.plist"),
        QVariantMap{
            {"yourName", mProfiler->yourName()},
            {"yourCompany", mProfiler->yourCompany()},
            {"requesterType", mProfiler->requesterType()},
            {"endUserCompagny", mProfiler->endUserCompany()},
            {"email", mProfiler->email()},
            {"title", mProfiler->title()},
            {"problemDescription", mProfiler->problemDescription()},
            {"occuredDate", incident},
            {"timeZone", timeZoneText()},
            {"locale", QLocale().name()},
            {"alreadySearched", mProfiler->alreadySearchedInDB() ? "YES" : "NO"},
            {"contactSupportVersion", mServices.applicationInformation.value("contactSupportVersion")}});
    mProfiler->copyApplicationSpecificFilesFolderToPath(folder);
    mProfiler->copyStreamDeckFolderToPath(folder);
    mProfiler->copyStreamingPresetsFolderToPath(folder);
    mProfiler->copyUserQuintarPreferencesFolderToPath(folder);
    mProfiler->copyCrashLogToPath(folder);
    mProfiler->copySystemLogsToPath(folder);
    // The paths depend on the incident date, so they have to be set before copySupportFilesAtPath
    // reads them.
    if (mServices.application.supportFilePathsWithDate)
        mProfiler->setSupportFilesPath(mServices.application.supportFilePathsWithDate(incident));
    mProfiler->copySupportFilesAtPath(folder);
    mProfiler->copyCrashReporterFolderToPath(folder);
    // The archive lies beside the folder, not inside it, so removing the folder after zipping
    // leaves the archive in place.
    mZippedSupportFolderPath = folder + QStringLiteral(".zip");
    // These flags have to be settled before the log collection starts. Clearing mLogsCollected
    // afterwards could wipe out an answer that came quickly, and the zip would then never start.
    mFolderBuilt = true;
    mLogsCollected = false;
    // 1012 stands for 10.12. On earlier systems, or with an unreadable version, which gives 0, no
    // logs are collected or waited for.
    mLogsNeeded =
        systemVersionNumber(mServices.applicationInformation.value("macOSVersionString").toString()) >= 1012;
    if (mLogsNeeded) {
        mActivityText = QStringLiteral("Collecting Logs...");
        mSheet = Sheet::activity;
        // For an update the incident date came from the reply form, so the profiler is given it
        // before it collects.
        mProfiler->setOccuredDate(incident);
        mProfiler->collectLogsToPath(folder);
    }
    emit changed();
    // Covers the case where nothing is left to wait for, such as a reused profile with no logs
    // needed.
    zipWhenReady();
}

void SupportTicketSession::logsCollected() {
    mLogsCollected = true;
    zipWhenReady();
}

// Gives up on this collection: the partial folder goes, and mFolderBuilt is cleared so that a
// profile arriving later cannot zip it. The buttons return, and a new attempt can reuse a profile
// that was already retrieved.
void SupportTicketSession::retrieveLogsFailed() {
    mLogsCollected = false;
    mFolderBuilt = false;
    mNextEnabled = mPreviousEnabled = true;
    QDir(supportFolderPath()).removeRecursively();
    mActivityText.clear();
    mSheet = Sheet::none;
    emit changed();
}

// Each step that finishes calls this, and whichever is last starts the zip, so their order does
// not matter. For example, with the folder built and the logs in, nothing happens until
// systemProfileRetrieved.
void SupportTicketSession::zipWhenReady() {
    if (mFolderBuilt && mSystemProfileRetrieved && (!mLogsNeeded || mLogsCollected))
        zipSupportFolder();
}

void SupportTicketSession::zipSupportFolder() {
    // Cleared first, so a later call of zipWhenReady cannot zip the same folder twice.
    mFolderBuilt = false;
    // Written this late because the profile may arrive after the other files were copied.
    platform::PropertyList::writeFile(QDir(supportFolderPath()).filePath("System Profiler.spx"),
                                      mProfiler->xmlSystemProfile());
    mActivityText = QStringLiteral("Zipping Log files...");
    mSheet = Sheet::activity;
    emit changed();
    mProfiler->zipFolderAtPath(mZippedSupportFolderPath, false);
}

void SupportTicketSession::supportFolderZipped() {
    mActivityText.clear();
    mSheet = Sheet::none;
    // Measured before the folder is removed below, and taken from the unpacked files rather than
    // the archive.
    const qint64 size = folderSize(supportFolderPath());
    mIsSupportFolderTooLarge = size > TooLargeFolderSize;
    mIsUsingZendeskUpload = !mIsSupportFolderTooLarge;
    // Passes true either for an oversized folder or for any system from 10.12 on, whatever the
    // size; mIsSupportFolderTooLarge itself goes by size alone.
    mZendeskController->setIsSupportFolderTooLarge(
        systemVersionNumber(mServices.applicationInformation.value("macOSVersionString").toString()) >=
            1012 ||
        mIsSupportFolderTooLarge);
    QDir(supportFolderPath()).removeRecursively();
    // Logs-only ends here: the user is told where the archive is and what to do with it. The other
    // actions go on to upload it.
    if (mAction == collectLogsOnly) {
        showConfirmation(
            QStringLiteral("You're almost done!"),
            QStringLiteral(
                "All necessary support files have been gathered and compressed into a single archive:\n%1"
                "\n\nPlease upload this file using our file sharing service:\n %2.\n\nAfter uploading, "
                "kindly create or update a support ticket on our support desk, and copy and paste the link "
                "to the file in the ticket. You can reach our support desk at: %3")
                .arg(mZippedSupportFolderPath, mServices.fileSharingAddress, mServices.helpdesk.baseAddress),
            {mServices.helpdesk.baseAddress});
        return;
    }
    if (mAction == newTicket)
        submitTheTicketToZendesk();
    else
        uploadLogs();
}

void SupportTicketSession::submitTheTicketToZendesk() {
    // A link left from an earlier upload would otherwise end up in this ticket's text.
    mLogsFileDownloadLinkPath.clear();
    mNextEnabled = mPreviousEnabled = false;
    // With logs, the upload goes first and the ticket is created from its answer:
    // filesUploadedWithToken for the helpdesk route, sendTicketToZendesk for the object store.
    if (mAttachLogs) {
        uploadLogs();
        return;
    }
    mZendeskController->createZendeskTicket(QString(), mProfiler->yourName(), mProfiler->email(),
                                            mProfiler->title(), mProfiler->problemDescription(), company(),
                                            mProfiler->endUserCompany(), mProfiler->requesterType());
}

void SupportTicketSession::uploadLogs() {
    // 1 marks a log upload and 0 attached files. The uploader's answers look at this to decide
    // which flow they belong to.
    mAmazonUploadContent = 1;
    // The extremes are set the wrong way round on purpose, so the first measured speed replaces
    // both. Values still at these extremes later mean that no speed was measured.
    mAmazonUploadMaxSpeed = -std::numeric_limits<double>::max();
    mAmazonUploadMinSpeed = std::numeric_limits<double>::max();
    // An archive below the limit goes to the helpdesk and comes back as a token; one exactly at
    // the limit or above goes to the object store and comes back as a link.
    if (QFileInfo(mZippedSupportFolderPath).size() < HelpdeskUploadLimit) {
        mSheet = Sheet::smallUpload;
        emit changed();
        mZendeskController->uploadFilesAtPath(mZippedSupportFolderPath);
        return;
    }
    mActivityText = QStringLiteral("Uploading Logs...");
    mProgressText = QStringLiteral("Estimating time...");
    showUploadProgress();
    mAmazonUploadFileStartTime = QDateTime::currentDateTime();
    // An invalid date makes the first progress report of this upload skip its time step, so the
    // pause since an earlier upload is not counted.
    mPreviousUploadInfoRetrievedDate = QDateTime();
    emit changed();
    mAmazonUploaderController->uploadFileToAmazon(mZippedSupportFolderPath, QStringLiteral("logs/"));
}

// The token stands for the uploaded archive and ties it to the ticket created or updated here. An
// update without a selected ticket sends nothing.
void SupportTicketSession::filesUploadedWithToken(const QString& token) {
    if (mAction == updateTicket || mAction == undecidedUpdate) {
        if (const auto ticket = selectedTicket())
            mZendeskController->updateZendeskTicket(token, QString::number(ticket->ticketID), mReplyText,
                                                    mEmailText, false);
        return;
    }
    mZendeskController->createZendeskTicket(token, mProfiler->yourName(), mProfiler->email(),
                                            mProfiler->title(), mProfiler->problemDescription(), company(),
                                            mProfiler->endUserCompany(), mProfiler->requesterType());
}

// Runs after the object store has answered and also for a reply whose files follow later. A failed
// upload does not hold the ticket back: the error goes into its text, and mAmazonUploadStatus then
// makes the confirmation ask for a manual upload.
void SupportTicketSession::sendTicketToZendesk(const QString& error) {
    bool failed = false;
    if (mAction == newTicket) {
        const QString description =
            ticketDescription(mProfiler->problemDescription(), mLogsFileDownloadLinkPath, error, failed);
        mAmazonUploadStatus = failed ? 1 : 0;
        mZendeskController->createZendeskTicket(QString(), mProfiler->yourName(), mProfiler->email(),
                                                mProfiler->title(), description, company(),
                                                mProfiler->endUserCompany(), mProfiler->requesterType());
        return;
    }
    const QString reply = ticketDescription(mReplyText, mLogsFileDownloadLinkPath, error, failed);
    mAmazonUploadStatus = failed ? 1 : 0;
    if (const auto ticket = selectedTicket())
        mZendeskController->updateZendeskTicket(QString(), QString::number(ticket->ticketID), reply,
                                                mEmailText, false);
}

// ---- updating a ticket

void SupportTicketSession::updateTicketFromRelatedTickets() {
    if (!checkUpdateTicketMissingInfo()) {
        shake();
        return;
    }
    mNextEnabled = mPreviousEnabled = false;
    // The counts, lists and indexes may still hold values from an earlier reply and would mix its
    // files into this one.
    mAmazonUploadFilesSize = 0;
    mLogsFileDownloadLinkPath.clear();
    mLargeFilesIncluded.clear();
    mLargeFilesToZip.clear();
    mLargeFilesAlreadyUploaded.clear();
    mFilesIndex = mFilesToZipIndex = 0;
    if (mCanUploadFilesToAmazon) {
        for (const QString& path : mProfiler->filesInvolved()) {
            const QFileInfo item(path);
            // A file that has vanished since it was chosen is left out without a message.
            if (!item.exists())
                continue;
            // Folders travel as archives next to the original. Choosing "a.log" and the folder
            // "shots" gives the upload list "a.log", "shots.zip" and the zip list "shots.zip". The
            // size of an archive is not known yet, so largeFolderZipped adds it.
            if (item.isDir()) {
                mLargeFilesIncluded << path + QStringLiteral(".zip");
                mLargeFilesToZip << path + QStringLiteral(".zip");
            } else {
                mLargeFilesIncluded << path;
                mAmazonUploadFilesSize += item.size();
            }
        }
    }
    if (!mLargeFilesToZip.isEmpty()) {
        mProfiler->zipFolderAtPath(mLargeFilesToZip.first(), true);
        return;
    }
    startUpload();
}

// Zips the folders one after another, since each answer starts the next. With two folders the
// index goes from 0 to 1 and zips the second, then to 2, which ends the list and starts the
// upload.
void SupportTicketSession::largeFolderZipped() {
    mAmazonUploadFilesSize += QFileInfo(mLargeFilesToZip.value(mFilesToZipIndex)).size();
    if (++mFilesToZipIndex < mLargeFilesToZip.size()) {
        mProfiler->zipFolderAtPath(mLargeFilesToZip[mFilesToZipIndex], true);
        return;
    }
    startUpload();
}

void SupportTicketSession::startUpload() {
    mAction = undecidedUpdate;
    const auto ticket = selectedTicket();
    // Logs go first. Attached files are not forgotten:
    // zendeskTicketUpdatedSuccessFullyWithTicketUniqueID uploads them once the helpdesk has
    // accepted the reply.
    if (mAttachLogs) {
        mAction = updateTicket;
        setLogsCollectionLocationPath();
        retrieveXMLProfile();
        return;
    }
    if (mCanUploadFilesToAmazon && !mLargeFilesIncluded.isEmpty()) {
        // Over the limit nothing is sent and a warning is shown, with mAction still undecided. A
        // total exactly at the limit passes.
        if (mAmazonUploadFilesSize > MaximumAttachedSize) {
            mActivityText = QStringLiteral("Too much data");
            mSheet = Sheet::largeUpload;
            mUploadContent = UploadContent::warning;
            mNextEnabled = mPreviousEnabled = false;
            emit changed();
            return;
        }
        mAction = updateTicket;
        // The reply goes out before its files. With neither link nor error the text is sent
        // unchanged.
        sendTicketToZendesk(QString());
        return;
    }
    mAction = updateTicket;
    if (ticket)
        mZendeskController->updateZendeskTicket(QString(), QString::number(ticket->ticketID), mReplyText,
                                                mEmailText, false);
}

void SupportTicketSession::zendeskTicketUpdatedSuccessFullyWithTicketUniqueID(const QString& ticketID) {
    mCurrentUpdateTicketId = ticketID;
    // Files are uploaded only after the reply was accepted, so a refused reply leaves no stray
    // uploads.
    if (mCanUploadFilesToAmazon && !mLargeFilesIncluded.isEmpty()) {
        mActivityText = QStringLiteral("Uploading Files...");
        mProgressText = QStringLiteral("Estimating time...");
        showUploadProgress();
        emit changed();
        uploadNextAttachedFile();
        return;
    }
    showUpdateConfirmation();
}

void SupportTicketSession::uploadNextAttachedFile() {
    // Has to be set before the upload starts, because a log upload for the same reply may have
    // left it at 1.
    mAmazonUploadContent = 0;
    if (mFilesIndex >= mLargeFilesIncluded.size())
        return;
    const QString path = mLargeFilesIncluded[mFilesIndex];
    if (!QFileInfo::exists(path)) {
        // A missing file is reported like a failed upload, which lets the user skip it with Next
        // or Done instead of losing the rest.
        amazonSegmentFileUploadError(QStringLiteral("File not found : %1").arg(QFileInfo(path).fileName()));
        return;
    }
    mAmazonUploaderController->uploadFileToAmazon(path,
                                                  QStringLiteral("files/%1/").arg(mFolderNameWithUserInfo));
}

// Lists the links in the order the files were chosen. Files the user skipped have no entry in
// mLargeFilesAlreadyUploaded and are left out. The last argument is true here and false for the
// customer's own replies.
void SupportTicketSession::sendPrivateNote() {
    QString note = QStringLiteral("The user has uploaded following files:");
    for (const QString& path : mLargeFilesIncluded)
        if (mLargeFilesAlreadyUploaded.contains(path))
            note += QStringLiteral("<a href='%1'>%2</a>")
                        .arg(mLargeFilesAlreadyUploaded[path], QFileInfo(path).fileName());
    if (const auto ticket = selectedTicket())
        mZendeskController->updateZendeskTicket(QString(), QString::number(ticket->ticketID), note,
                                                mServices.supportEmail, true);
}

// ---- object store

void SupportTicketSession::amazonFileUploadedSuccessfully(const QString& address, const QUrl& fileUrl,
                                                          const QString& bucket) {
    if (mAmazonUploadContent == 1) {
        // The size has to be read before the next line deletes the archive.
        const qint64 size = QFileInfo(fileUrl.toLocalFile()).size();
        QFile::remove(fileUrl.toLocalFile());
        // At least one second, because it divides the size below. 25,000,000 bytes in 50 seconds
        // log as 25 MB, 00:00:50 and 500.00 KB/s. Extremes that were never replaced are logged as
        // 0.
        const qint64 elapsed =
            std::max<qint64>(1, mAmazonUploadFileStartTime.secsTo(QDateTime::currentDateTime()));
        QTRLogController::sharedLogController().logMessage(
            QString::asprintf(
                "Contact Quintar Support: Logs file uploaded to: '%s'. File Size: %.0f MB. Upload "
                "Duration: %02d:%02d:%02d. Average Upload Speed: %.2f KB/s. Minimum Upload Speed: "
                "%.2f KB/s. Maximum Upload Speed: %.2f KB/s.",
                qPrintable(bucket), double(size) / 1000000, int(elapsed / 3600), int(elapsed / 60 % 60),
                int(elapsed % 60), double(size) / 1000 / double(elapsed),
                mAmazonUploadMinSpeed == std::numeric_limits<double>::max() ? 0 : mAmazonUploadMinSpeed,
                mAmazonUploadMaxSpeed < 0 ? 0 : mAmazonUploadMaxSpeed),
            2, false);
        mLogsFileDownloadLinkPath = address;
        sendTicketToZendesk(QString());
        return;
    }
    const QString path = mLargeFilesIncluded.value(mFilesIndex);
    // Sizes of finished files are added up so that uploadDataReceived can show progress across the
    // whole list instead of starting over with every file.
    mAmazonUploadFilesAlreadyUploadedSize += QFileInfo(path).size();
    mLargeFilesAlreadyUploaded.insert(path, address);
    // Only archives made for this upload are deleted; files the user chose stay.
    if (mLargeFilesToZip.contains(path))
        QFile::remove(path);
    ++mFilesIndex;
    if (mFilesIndex < mLargeFilesIncluded.size()) {
        uploadNextAttachedFile();
        return;
    }
    mActivityText.clear();
    sendPrivateNote();
    showUpdateConfirmation();
}

// Ends the upload: the ticket is sent with the error in its text. amazonSegmentFileUploadError
// differs in that it stops and lets the user decide.
void SupportTicketSession::amazonFileUploadError(const QString& description) {
    sendTicketToZendesk(description);
}

void SupportTicketSession::amazonSegmentFileUploadError(const QString& description) {
    mActivityText = mAmazonUploadContent == 1 ? QStringLiteral("Error: Could not upload logs")
                                              : QStringLiteral("Error: Could not upload files");
    mSheet = Sheet::largeUpload;
    mUploadContent = UploadContent::error;
    const bool skippable = description == QLatin1String("cancelled") ||
                           description.startsWith(QStringLiteral("File not found :"));
    // resumeMultiPartUpload reads this title to choose its path, so a change here must be made
    // there too. With three files, a missing second one offers "Next" and a missing third one
    // "Done"; a skippable log upload offers "Done".
    mResumeButtonTitle = !skippable ? QStringLiteral("Resume")
                         : mAmazonUploadContent == 0 && mFilesIndex + 1 < mLargeFilesIncluded.size()
                             ? QStringLiteral("Next")
                             : QStringLiteral("Done");
    // Anything from the first " -" on is dropped, so a second error replaces the first:
    // "Estimating time... -  cancelled" does not grow with each failure.
    mProgressText =
        QStringLiteral("%1 -  %2").arg(mProgressText.section(QStringLiteral(" -"), 0, 0), description);
    emit changed();
}

void SupportTicketSession::resumeMultiPartUpload() {
    if (mResumeButtonTitle == QLatin1String("Resume")) {
        mActivityText = mAmazonUploadContent == 1 ? QStringLiteral("Uploading Logs...")
                                                  : QStringLiteral("Uploading Files...");
        mUploadContent = UploadContent::progress;
        emit changed();
        mAmazonUploaderController->resumeMultiPartUpload();
        return;
    }
    mUploadContent = UploadContent::progress;
    if (mAmazonUploadContent == 0)
        mActivityText = QStringLiteral("Uploading Files...");
    emit changed();
    // Giving up on the logs still sends the ticket, with neither a link nor an error in its text.
    if (mAmazonUploadContent == 1) {
        sendTicketToZendesk(QString());
        return;
    }
    // Moves past the failed file without recording a link, so sendPrivateNote will not mention it.
    if (++mFilesIndex < mLargeFilesIncluded.size()) {
        uploadNextAttachedFile();
        return;
    }
    sendPrivateNote();
    showUpdateConfirmation();
}

void SupportTicketSession::uploadDataReceived(qint64 bytesSent, qint64 totalBytesWritten, qint64 expected) {
    const QDateTime now = QDateTime::currentDateTime();
    // Sizes are decimal megabytes. For attached files the finished ones are counted in, and the
    // total below covers the whole list, so the bar runs once from start to end.
    const double written = mAmazonUploadContent == 1
                               ? double(totalBytesWritten) / 1000000
                               : double(totalBytesWritten + mAmazonUploadFilesAlreadyUploadedSize) / 1000000;
    const double total =
        mAmazonUploadContent == 1 ? double(expected) / 1000000 : double(mAmazonUploadFilesSize) / 1000000;
    // Such a report would push the bar past its end, so it is not shown. Its time is kept so that
    // the next interval is measured from here.
    if (written > total) {
        mPreviousUploadInfoRetrievedDate = now;
        return;
    }
    if (mPreviousUploadInfoRetrievedDate.isValid())
        mTimeIntervalInSeconds += double(mPreviousUploadInfoRetrievedDate.msecsTo(now)) / 1000;
    mTotalKiloBytesWritten = qint64(double(mTotalKiloBytesWritten) + double(bytesSent) / 1000);
    QString line = progressLine(written, total, 0, 0);
    // Speed is averaged over more than two seconds, as single reports jump about. 5000 KB in 2.5
    // seconds is 2000 KB/s, and with 60,000,000 bytes to go that leaves 30 seconds. The remaining
    // time is for the current file alone.
    if (mTimeIntervalInSeconds > 2) {
        const double speed = double(mTotalKiloBytesWritten) / mTimeIntervalInSeconds;
        const double remaining = speed > 0 ? double(expected - totalBytesWritten) / 1000 / speed : 0;
        line = progressLine(written, total, remaining, speed);
        if (speed > 0) {
            mAmazonUploadMinSpeed = std::min(mAmazonUploadMinSpeed, speed);
            mAmazonUploadMaxSpeed = std::max(mAmazonUploadMaxSpeed, speed);
        }
        // Starts a new measuring interval, so the next speed reflects recent traffic and not the
        // whole upload.
        mTotalKiloBytesWritten = 0;
        mTimeIntervalInSeconds = 0;
    }
    mProgressText = line;
    // Stays between 0 and 1, since larger values returned above, and a total of 0 is not divided
    // by.
    mUploadProgress = total > 0 ? written / total : 0;
    mPreviousUploadInfoRetrievedDate = now;
    emit changed();
}

void SupportTicketSession::cancelMultipartUploadSuccessfully() {
    closeUploadSheet();
}

void SupportTicketSession::closeUploadSheet() {
    mNextEnabled = mPreviousEnabled = true;
    // The window's line shows these too: a closed sheet leaves no progress of an upload that ended.
    mActivityText.clear();
    mProgressText.clear();
    mSheet = Sheet::none;
    emit changed();
}

// Does not emit changed(); callers do so once they have set their texts.
void SupportTicketSession::showUploadProgress() {
    mSheet = Sheet::largeUpload;
    mUploadContent = UploadContent::progress;
    mUploadProgress = 0;
}

void SupportTicketSession::cancelUpload() {
    cancelMultipartUploadSuccessfully();
}

// ---- confirmations

QString SupportTicketSession::ticketAddress(const QString& ticketID) const {
    return mServices.helpdesk.baseAddress + QStringLiteral("/tickets/") + ticketID;
}

// The common end of the flows: it closes any sheet, and Next now leads to closeRequested. It turns
// Previous off even if the caller has just turned it on.
void SupportTicketSession::showConfirmation(const QString& title, const QString& text,
                                            const QStringList& links) {
    mActivityText.clear();
    mProgressText.clear();
    mSheet = Sheet::none;
    mPage = Page::confirmation;
    mNextForm = NextForm::done;
    mPreviousEnabled = false;
    mNextEnabled = true;
    mConfirmationTitle = title;
    mConfirmationText = text;
    mConfirmationLinks = links;
    emit changed();
}

void SupportTicketSession::zendeskTicketSentSuccessFullyWithTicketUniqueID(const QString& ticketID) {
    showNewTicketConfirmation(ticketID);
}

void SupportTicketSession::showNewTicketConfirmation(const QString& ticketID) {
    const QString address = ticketAddress(ticketID);
    // Checked before the new-account text, because the user still has something to do. The archive
    // is still on disk: it is deleted only after a successful upload.
    if (mAmazonUploadStatus == 1) {
        showConfirmation(
            QStringLiteral("You're almost done!"),
            QStringLiteral("Your support ticket has been updated but some files could not be uploaded.\n"
                           "We have collected and compressed all of them in one file that you can find "
                           "here:\n%1\n\nTo complete the process, upload this file to our file sharing "
                           "service (%2) and send us the link through the support desk:\n%3")
                .arg(mZippedSupportFolderPath, mServices.fileSharingAddress, address),
            {mZippedSupportFolderPath, address});
        return;
    }
    if (mNewUserCreated) {
        // Cleared so that a second ticket in the same session gets the ordinary text.
        mNewUserCreated = false;
        const QString access = mServices.helpdesk.baseAddress + QStringLiteral("/access/help");
        showConfirmation(
            QStringLiteral("Thank you!"),
            QStringLiteral(
                "We have now created a new Account and a new Ticket in our support desk\nusing the email "
                "address that you provided %1.\n\nClick on the link below to set a password for your new "
                "account.\n%2\n\nOnce set, you will be able to review the status of your request and\nadd "
                "additional comments to your ticket %3\n\nHere is the url to your ticket if needed (login "
                "required):\n%4\n\nWe have also sent you an email with the confirmation ticket.\nYou can "
                "simply reply to that email to update your ticket.\n\nWe will get back to you shortly!")
                .arg(mEmailText, access, ticketID, address),
            {access, address});
        return;
    }
    showConfirmation(
        QStringLiteral("Thank you!"),
        QStringLiteral("A new support ticket (#%1) has now been created.\nYou can review the status of "
                       "your ticket and add additional comments\n by following this link:\n%2\n\nA "
                       "confirmation email has been sent to this address: %3.\n\nWe will get back to you "
                       "shortly!")
            .arg(ticketID, address, mEmailText),
        {address});
}

void SupportTicketSession::showUpdateConfirmation() {
    // Set before the ticket is looked up, so the window stays usable if none is selected and the
    // method returns early.
    mNextEnabled = mPreviousEnabled = true;
    const auto ticket = selectedTicket();
    if (!ticket)
        return;
    const QString address = ticketAddress(QString::number(ticket->ticketID));
    if (mAmazonUploadStatus == 1) {
        QString text =
            QStringLiteral("Your support ticket has been updated but some files could not be uploaded.\n");
        // A reply without logs may have no archive at all; the sentence that names its location is
        // then left out.
        if (!mZippedSupportFolderPath.isEmpty())
            text +=
                QStringLiteral("We have collected and compressed all of them in one file that you can find "
                               "here:\n%1\n")
                    .arg(mZippedSupportFolderPath);
        text += QStringLiteral(
                    "\nTo complete the process, upload this file to our file sharing service (%1) and send "
                    "us the link through the support desk:\n%2")
                    .arg(mServices.fileSharingAddress, address);
        showConfirmation(QStringLiteral("You're almost done!"), text, {mZippedSupportFolderPath, address});
        return;
    }
    showConfirmation(
        QStringLiteral("Thank you!"),
        QStringLiteral("Your ticket (#%1 - %2) has been updated.\n\nTo review the status of the ticket "
                       "and add additional comments, follow the link below:\n%3\n\nAn email has been sent "
                       "to this address: %4.\n\nWe will get back to you shortly!")
            .arg(QString::number(ticket->ticketID), ticket->subject, address, mEmailText),
        {address});
}

// The helpdesk's text is shown as it came on the last page, so Next closes the window.
void SupportTicketSession::creationTicketFailedErrorDescription(const QString& text) {
    showConfirmation(QStringLiteral("Error!"), text, {mServices.helpdesk.baseAddress});
}

void SupportTicketSession::updateTicketFailedErrorDescription(const QString& text) {
    showConfirmation(QStringLiteral("Error!"), text, {mServices.helpdesk.baseAddress});
}
