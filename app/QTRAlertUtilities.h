// The maker's modal alerts and errors. Alerts answer 1000 + the index of the pressed button. Main thread
// for alerts; errors on any thread.
#pragma once

#include "app/QTRError.h"

#include <QString>
#include <QStringList>

class QTRAlertUtilities {
public:
    enum Style { WarningStyle = 0, InformationalStyle = 1, CriticalStyle = 2 };
    static constexpr qint64 FirstButtonReturn = 1000;

    static qint64 runAlertPanelWithStyle(int style, const QString& title, const QString& message,
                                         const QStringList& buttonTitles);
    static qint64 runCriticalAlertPanel(const QString& title, const QString& message,
                                        const QStringList& buttonTitles);
    static qint64 runWarningAlertPanel(const QString& title, const QString& message,
                                       const QStringList& buttonTitles);
    static qint64 runInformationalAlertPanel(const QString& title, const QString& message,
                                             const QStringList& buttonTitles);

    // "<bundle identifier>.ErrorDomain"
    static QString errorDomain();
    // A null text is left out of the user info.
    static QTRError errorWithCode(qint64 code, const QString& localizedErrorDescription,
                                  const QString& localizedFailureReason);
    static QTRError errorWithCodeAndDescription(qint64 code, const QString& localizedErrorDescription);
    static QTRError errorWithCodeAndFailureReason(qint64 code, const QString& localizedFailureReason);
};
