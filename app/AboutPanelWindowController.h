// The about panel: icon, name, version, the credits of the libraries used and the copyright. Main thread.
#pragma once

#include "platform/WindowController.h"

#include <QPoint>
#include <QString>

class QLabel;

class AboutPanelWindowController : public platform::WindowController {
    Q_OBJECT
public:
    static constexpr int Width = 420;
    static constexpr int HeightWithLicenseInfo = 380;
    static constexpr int LicenseInfoHeight = 32;

    // An empty version shows "0.0.0"; an empty licence text hides its field and shortens the panel.
    AboutPanelWindowController(QString applicationName, QString shortVersionString,
                               QString additionalLicenseInfo, QObject* parent = nullptr);

    void displayPanel();

    QString versionText() const;
    QPoint copyrightPosition() const;

protected:
    QWidget* makeWindow() override;
    void windowDidLoad() override;

private:
    QString mApplicationName;
    QString mShortVersionString;
    QString mAdditionalLicenseInfo;
    QWidget* mPanel = nullptr;
    QLabel* mIcon = nullptr;
    QLabel* mName = nullptr;
    QLabel* mVersion = nullptr;
    QLabel* mLicenseInfo = nullptr;
    QLabel* mCopyright = nullptr;
};
