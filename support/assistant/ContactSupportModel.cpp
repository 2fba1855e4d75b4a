/*
 * Carries out the choices of the assistant's first page. Opening the help centre and contacting
 * support both go through one asynchronous HEAD request, and its answer decides between going on
 * and an error alert; collecting logs needs no request. mCheck holds the running request: it
 * blocks a second one, drives checkRunningChanged(), and is what gets cancelled when the page
 * changes. Moving on means setting the option and then the page in the shared state.
 */
#include "support/assistant/ContactSupportModel.h"

#include "support/StalledRequest.h"

#include "platform/AlertPresenter.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

ContactSupportModel::ContactSupportModel(SupportAssistantState& state, SupportAssistantSettings settings,
                                         SupportAssistantServices& services, QObject* parent)
    : QObject(parent), mState(state), mSettings(std::move(settings)), mServices(services),
      mNetwork(new WatchedNetworkAccess(this)) {
    // Once the page is left, the answer of its check is no longer wanted.
    connect(&mState, &SupportAssistantState::supportViewStateChanged, this, [this](SupportViewState page) {
        // Cancelling still leads to the finished handler below, which resets the running state and
        // then drops the answer.
        if (page != SupportViewState::contactSupport && mCheck)
            StalledRequest::cancel(mCheck);
    });
}

// mCheck is a QPointer, so a reply that was destroyed also counts as no longer running.
bool ContactSupportModel::checkRunning() const {
    return !mCheck.isNull();
}

QString ContactSupportModel::bodyMarkdown() const {
    // An empty line between paragraphs, as the text was written.
    const QString separator = QStringLiteral("\n\t\t\t\t\t\t\n");
    return QStringLiteral("We’re sorry you’re experiencing issues with our software. Before contacting "
                          "support, please check our [Help Center](https://%1), [User Manuals](%2) or "
                          "[YouTube Channel](%3) for solutions.")
               .arg(mSettings.helpdeskAddress, mSettings.userManualsAddress, mSettings.videoChannelAddress) +
           separator +
           QStringLiteral("If you’re using an older software version, update to the latest version as your "
                          "issue may already be resolved.") +
           separator + QStringLiteral("Still need help? Click “Contact Quintar Support”.");
}

QUrl ContactSupportModel::helpCenterURL() const {
    return QUrl(QStringLiteral("https://") + mSettings.helpdeskAddress + QStringLiteral("/hc/en-us"));
}

// Calls result later from the event loop, once, or not at all if the check is cancelled or the
// model is destroyed first. It does not turn away a second check itself: callers look at
// checkRunning() first.
void ContactSupportModel::checkHelpCenterReachability(Reachability result) {
    const QUrl url(QStringLiteral("http://") + mSettings.helpdeskAddress + QStringLiteral("/"),
                   QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) {
        // Deferred even though the failure is known already, so that callers get result after this
        // method has returned in this case too.
        QTimer::singleShot(0, this, [result] {
            result(false, QTRTaskError{QStringLiteral("Invalid URL"),
                                       400,
                                       QStringLiteral("The operation couldn’t be completed. (Invalid URL "
                                                      "error 400.)"),
                                       {}});
        });
        return;
    }
    StalledRequest::Rule rule;
    rule.windowMilliseconds = mTimeoutMilliseconds;
    mNetwork->setRule(rule);
    QNetworkReply* reply = mNetwork->head(QNetworkRequest(url));
    mCheck = reply;
    emit checkRunningChanged(true);
    connect(reply, &QNetworkReply::finished, this, [this, reply, result] {
        reply->deleteLater();
        // Only the current check's reply may clear the running state. This comes before the cancel
        // test, so the choices are enabled again after a cancelled check, and before result runs,
        // so its handler finds no check running.
        if (mCheck == reply) {
            mCheck = nullptr;
            emit checkRunningChanged(false);
        }
        if (StalledRequest::wasCancelled(reply))
            return;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // Stays empty only for status 200. Any other status, such as 404 or 503, becomes the same
        // "Unexpected server response." error, and so does a reply with neither status nor error,
        // since an invalid status converts to 0.
        std::optional<QTRTaskError> error;
        // An answer with a status is judged by it, whatever Qt calls an error. Only the progress rule
        // ends this request otherwise.
        const bool timedOut = reply->error() == QNetworkReply::OperationCanceledError ||
                              reply->error() == QNetworkReply::TimeoutError;
        // An end by the rule for a reason other than a stall brings its own text. The remaining
        // time-outs name the window in seconds: 60000 reads as 60, 1500 as 1.5.
        if (!status.isValid() && timedOut && StalledRequest::endedByTheRule(reply) &&
            platform::RequestLink::ending(reply) != platform::RequestLink::Ending::Stalled)
            error = QTRTaskError{QStringLiteral("NSURLErrorDomain"),
                                 qint64(reply->error()),
                                 StalledRequest::failureText(reply),
                                 {}};
        else if (!status.isValid() && timedOut)
            error = QTRTaskError{QStringLiteral("NSURLErrorDomain"),
                                 qint64(reply->error()),
                                 QStringLiteral("The helpdesk did not answer within %1 seconds.")
                                     .arg(QString::number(mTimeoutMilliseconds / 1000.0)),
                                 {}};
        else if (!status.isValid() && reply->error() != QNetworkReply::NoError)
            error = QTRTaskError{
                // Other failures without a status, such as a host that is not found, carry Qt's
                // own text.
                QStringLiteral("NSURLErrorDomain"), qint64(reply->error()), reply->errorString(), {}};
        else if (status.toInt() != 200)
            error = QTRTaskError{
                QStringLiteral("HTTPError"), 500, QStringLiteral("Unexpected server response."), {}};
        // result may open a modal alert. Run from a zero timer, it does so after the reply's
        // finished handler has returned. With this as the context, the call is dropped if the
        // model goes first.
        QTimer::singleShot(0, this, [result, error] { result(!error, error); });
    });
}

void ContactSupportModel::openHelpCenter() {
    if (checkRunning())
        return; // its answer is on the way
    // The callback outlives this call, so it holds a guarded pointer and does nothing once the
    // model is gone.
    QPointer<ContactSupportModel> self(this);
    checkHelpCenterReachability([self](bool success, std::optional<QTRTaskError> error) {
        if (!self)
            return;
        if (success)
            self->mServices.openURL(self->helpCenterURL());
        else if (error)
            showErrorAlert(*error);
    });
}

void ContactSupportModel::contactQuintarSupport() {
    // The order matters: during a running check the user is not asked at all, and without an OK no
    // request is sent.
    if (checkRunning() || !showLogCollectionWarning())
        return;
    QPointer<ContactSupportModel> self(this);
    checkHelpCenterReachability([self](bool success, std::optional<QTRTaskError> error) {
        if (!self)
            return;
        if (success) {
            // The option is set before the page, so that slots of the page change already find the
            // new option. mCheck is null by now, so leaving the page cancels nothing here.
            self->mState.setSupportOption(SupportOption::contactSupport);
            self->mState.setSupportViewState(SupportViewState::incidentInfo);
        } else if (error) {
            showErrorAlert(*error);
        }
    });
}

// Does not wait for a running check. If there is one, the page change cancels it through the slot
// set up in the constructor, and its result does not come in later to move the page again.
void ContactSupportModel::collectLogsLocally() {
    if (!showLogCollectionWarning())
        return;
    mState.setSupportOption(SupportOption::collectLogs);
    mState.setSupportViewState(SupportViewState::incidentInfo);
}

bool ContactSupportModel::showLogCollectionWarning() {
    if (!mServices.hasMainWindow())
        return false;
    platform::Alert alert;
    alert.style = platform::Alert::Style::Warning;
    alert.messageText = QStringLiteral("Warning!");
    alert.informativeText =
        QStringLiteral("Collecting logs may use significant resources on your Mac. To avoid performance "
                       "issues, we recommend running this process only when you are not recording or playing "
                       "out, if possible.");
    alert.buttonTitles = {QStringLiteral("OK"), QStringLiteral("Cancel")};
    // The answer is the index of the button in buttonTitles: 0 is OK, and anything else counts as
    // not confirmed.
    return platform::AlertPresenter::runModal(alert) == 0;
}

// Static, so callbacks can use it without the model. Shows only the description; the error's
// domain and code do not appear.
void ContactSupportModel::showErrorAlert(const QTRTaskError& error) {
    platform::Alert alert;
    alert.style = platform::Alert::Style::Critical;
    alert.messageText = QStringLiteral("Error!");
    alert.informativeText = error.localizedDescription;
    alert.buttonTitles = {QStringLiteral("OK")};
    platform::AlertPresenter::runModal(alert);
}
