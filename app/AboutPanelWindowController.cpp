#include "AboutPanelWindowController.h"

#include "app/ApplicationBundle.h"
#include "platform/ContentScrollArea.h"

#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QScreen>

AboutPanelWindowController::AboutPanelWindowController(QString applicationName, QString shortVersionString,
                                                       QString additionalLicenseInfo, QObject* parent)
    : platform::WindowController(parent), mApplicationName(std::move(applicationName)),
      mShortVersionString(std::move(shortVersionString)),
      mAdditionalLicenseInfo(std::move(additionalLicenseInfo)) {}

QWidget* AboutPanelWindowController::makeWindow() {
    // The panel scrolls on a screen with less room than it takes (twice the scale on a 768-line screen).
    auto* window = new platform::ContentScrollArea;
    window->setWindowFlags(Qt::Dialog);
    window->setWindowTitle(tr("About %1").arg(mApplicationName));
    window->setFixedSize(Width, HeightWithLicenseInfo);
    mPanel = new QWidget;
    mPanel->setFixedSize(Width, HeightWithLicenseInfo);
    window->setWidget(mPanel);
    QWidget* panel = mPanel;
    mIcon = new QLabel(panel);
    mIcon->setGeometry((Width - 96) / 2, 16, 96, 96);
    mName = new QLabel(panel);
    mName->setGeometry(17, 120, Width - 34, 28);
    mName->setAlignment(Qt::AlignCenter);
    QFont nameFont = mName->font();
    nameFont.setBold(true);
    nameFont.setPointSizeF(nameFont.pointSizeF() * 1.4);
    mName->setFont(nameFont);
    mVersion = new QLabel(panel);
    mVersion->setGeometry(17, 150, Width - 34, 20);
    mVersion->setAlignment(Qt::AlignCenter);
    mLicenseInfo = new QLabel(panel);
    mLicenseInfo->setGeometry(17, 178, Width - 34, HeightWithLicenseInfo - 178 - 44);
    mLicenseInfo->setWordWrap(true);
    mLicenseInfo->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    mLicenseInfo->setTextInteractionFlags(Qt::TextBrowserInteraction);
    mLicenseInfo->setOpenExternalLinks(true);
    mCopyright = new QLabel(tr("Copyright © Quintar Media. All rights reserved."), panel);
    mCopyright->setGeometry(17, HeightWithLicenseInfo - 38, Width - 34, 32);
    mCopyright->setAlignment(Qt::AlignCenter);
    return window;
}

void AboutPanelWindowController::windowDidLoad() {
    const QIcon icon = ApplicationBundle::applicationIcon();
    if (!icon.isNull())
        mIcon->setPixmap(icon.pixmap(96, 96));
    if (!mAdditionalLicenseInfo.isEmpty()) {
        mLicenseInfo->setText(mAdditionalLicenseInfo);
    } else {
        mLicenseInfo->clear();
        mLicenseInfo->hide();
        window()->setFixedSize(Width, HeightWithLicenseInfo - LicenseInfoHeight);
        mPanel->setFixedSize(window()->size());
        // (17, 6) from the bottom-left corner, as the panel's layout measures it.
        mCopyright->move(17, mPanel->height() - 6 - mCopyright->height());
    }
    mName->setText(mApplicationName);
    mVersion->setText(versionText());
}

QString AboutPanelWindowController::versionText() const {
    return QStringLiteral("version %1")
        .arg(mShortVersionString.isEmpty() ? QStringLiteral("0.0.0") : mShortVersionString);
}

QPoint AboutPanelWindowController::copyrightPosition() const {
    return mCopyright ? mCopyright->pos() : QPoint();
}

void AboutPanelWindowController::displayPanel() {
    QWidget* panel = window();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        panel->move(screen->availableGeometry().center() - panel->rect().center());
    showWindow(this);
}
