/*
 * Lays out the assistant's first page: a title, a text with links, three large buttons and a line
 * shown while a check runs. Clicks go straight to the model, and the view keeps no state of its
 * own. The model's running signal comes back to switch the line and the buttons that depend on the
 * check.
 */
#include "support/assistant/ContactSupportView.h"

#include "support/assistant/ContactSupportModel.h"
#include "support/assistant/CustomButton.h"

#include <QDesktopServices>
#include <QLabel>
#include <QVBoxLayout>

ContactSupportView::ContactSupportView(ContactSupportModel& model, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setSpacing(22);
    column->setContentsMargins(0, 0, 0, 10);
    auto* title = new QLabel(QStringLiteral("Looking for Assistance?"));
    QFont titleFont = title->font();
    titleFont.setBold(true);
    // Relative to the default font, so a 10 point default gives a 16 point title.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.6);
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignHCenter);
    column->addWidget(title);

    auto* body = new QLabel(model.bodyMarkdown());
    body->setTextFormat(Qt::MarkdownText);
    body->setWordWrap(true);
    // The label opens clicked links itself, so these do not pass through the model or its
    // reachability check.
    body->setOpenExternalLinks(true);
    body->setMinimumHeight(130);
    body->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    body->setForegroundRole(QPalette::PlaceholderText);
    body->setContentsMargins(24, 0, 24, 0);
    column->addWidget(body);

    auto* choices = new QVBoxLayout;
    choices->setSpacing(15);
    choices->setContentsMargins(24, 0, 24, 0);
    const CustomButton::Frame frame{418, 75, true};
    mHelpCenter =
        new CustomButton(QStringLiteral("book.circle"), 24, QStringLiteral("Check Help Center"), frame);
    mContactSupport = new CustomButton(QStringLiteral("paperplane.circle"), 24,
                                       QStringLiteral("Contact Quintar Support"), frame);
    mCollectLogs =
        new CustomButton(QStringLiteral("folder.circle"), 24, QStringLiteral("Collect Logs Locally"), frame);
    for (CustomButton* button : {mHelpCenter, mContactSupport, mCollectLogs})
        choices->addWidget(button, 0, Qt::AlignHCenter);
    column->addLayout(choices);
    // The helpdesk check can take up to a minute: the choices that wait for it say so.
    mCheckingLabel = new QLabel(QStringLiteral("Checking that the Quintar Support Desk answers…"));
    mCheckingLabel->setObjectName(QStringLiteral("checking"));
    mCheckingLabel->setAlignment(Qt::AlignHCenter);
    mCheckingLabel->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(mCheckingLabel);
    column->addStretch();
    // mCollectLogs is left out on purpose: a local collection needs no check and stays available
    // during one.
    const auto showCheck = [this](bool running) {
        mCheckingLabel->setVisible(running);
        mHelpCenter->setEnabled(!running);
        mContactSupport->setEnabled(!running);
    };
    // The signal tells only of changes, so the present state is applied once by hand. This hides
    // the line at the start, or shows it if the page is built while a check runs.
    showCheck(model.checkRunning());
    connect(&model, &ContactSupportModel::checkRunningChanged, this, showCheck);

    // The first two slots return at once while a check runs, so a click that still gets through
    // starts no second request.
    connect(mHelpCenter, &CustomButton::clicked, &model, &ContactSupportModel::openHelpCenter);
    connect(mContactSupport, &CustomButton::clicked, &model, &ContactSupportModel::contactQuintarSupport);
    connect(mCollectLogs, &CustomButton::clicked, &model, &ContactSupportModel::collectLogsLocally);
}
