/*
 * Builds the application's alerts and error values. The three named alert methods only choose a
 * style and pass through runAlertPanelWithStyle, which fills in the alert and turns the pressed
 * button's index into a return code. The error methods likewise meet in errorWithCode, so domain
 * and user info are put together in one place.
 */
#include "QTRAlertUtilities.h"

#include "app/ApplicationBundle.h"
#include "platform/AlertPresenter.h"

qint64 QTRAlertUtilities::runAlertPanelWithStyle(int style, const QString& title, const QString& message,
                                                 const QStringList& buttonTitles) {
    platform::Alert alert;
    switch (style) {
    case InformationalStyle:
        alert.style = platform::Alert::Style::Informational;
        break;
    case CriticalStyle:
        alert.style = platform::Alert::Style::Critical;
        break;
    // WarningStyle lands here together with any number that is not in the enum, so an unknown
    // style still shows an alert.
    default:
        alert.style = platform::Alert::Style::Warning;
        break;
    }
    alert.messageText = title;
    alert.informativeText = message;
    alert.buttonTitles = buttonTitles;
    // The presenter counts buttons from 0 in the order of buttonTitles: with OK, No and Later,
    // pressing No gives 1001. Reordering the titles changes what callers' comparisons mean.
    return FirstButtonReturn + platform::AlertPresenter::runModal(alert);
}

qint64 QTRAlertUtilities::runCriticalAlertPanel(const QString& title, const QString& message,
                                                const QStringList& buttonTitles) {
    return runAlertPanelWithStyle(CriticalStyle, title, message, buttonTitles);
}

qint64 QTRAlertUtilities::runWarningAlertPanel(const QString& title, const QString& message,
                                               const QStringList& buttonTitles) {
    return runAlertPanelWithStyle(WarningStyle, title, message, buttonTitles);
}

qint64 QTRAlertUtilities::runInformationalAlertPanel(const QString& title, const QString& message,
                                                     const QStringList& buttonTitles) {
    return runAlertPanelWithStyle(InformationalStyle, title, message, buttonTitles);
}

QString QTRAlertUtilities::errorDomain() {
    return ApplicationBundle::bundleIdentifier() + QStringLiteral(".ErrorDomain");
}

QTRError QTRAlertUtilities::errorWithCode(qint64 code, const QString& localizedErrorDescription,
                                          const QString& localizedFailureReason) {
    QTRError error{errorDomain(), code, {}};
    // The test is for null, not empty: an empty but non-null text still gets its entry. QTRError's
    // getters return an empty string either way, so only userInfo shows the difference.
    if (!localizedErrorDescription.isNull())
        error.userInfo.insert(QTRError::LocalizedDescriptionKey, localizedErrorDescription);
    if (!localizedFailureReason.isNull())
        error.userInfo.insert(QTRError::LocalizedFailureReasonKey, localizedFailureReason);
    return error;
}

QTRError QTRAlertUtilities::errorWithCodeAndDescription(qint64 code,
                                                        const QString& localizedErrorDescription) {
    // The default-constructed QString is null, which keeps the failure reason's key out of
    // userInfo; an empty literal would add it.
    return errorWithCode(code, localizedErrorDescription, QString());
}

QTRError QTRAlertUtilities::errorWithCodeAndFailureReason(qint64 code,
                                                          const QString& localizedFailureReason) {
    return errorWithCode(code, QString(), localizedFailureReason);
}
