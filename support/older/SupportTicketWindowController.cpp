/*
 * Builds the support window from Qt widgets and keeps it in step with a session object that holds
 * the state and does the work. User input goes from the widgets to the session or its profiler,
 * and the session answers with one change signal, upon which the whole window is redrawn from its
 * getters. Because of that loop, values written back into widgets must not be reported as input
 * again, which is why some signals are blocked and others are chosen to react to typing alone.
 * Widgets and sheets have to be built before the first redraw, and the session before the widgets.
 * Opening the window leads to a warning that must be accepted before the session goes on to
 * collecting.
 */
#include "support/older/SupportTicketWindowController.h"

#include "support/DiagnosticsCollectors.h"

#include "platform/AlertPresenter.h"
#include "platform/SystemLog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTextBrowser>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

// Completes the services before the session is created, because the session takes them over for
// good. Values supplied by the caller for the folder and the folder question are kept.
SupportTicketWindowController::SupportTicketWindowController(QVariantMap applicationInfo,
                                                             SupportTicketSession::Services services,
                                                             QObject* parent)
    : platform::WindowController(parent), mApplicationInfo(std::move(applicationInfo)) {
    // Replaces whatever map the caller put there, so the version label and the session work from
    // the same application information.
    services.applicationInformation = mApplicationInfo;
    // The support folder waits in the user's private support folder, not in a shared one.
    if (services.defaultLocation.isEmpty()) {
        // The private folder is created only on this path. A location supplied by the caller is
        // used as it stands, and nothing here creates it.
        services.defaultLocation = services.environment.resolved().privateArchiveParent;
        DiagnosticsCollectors::makePrivateFolder(services.defaultLocation);
    }
    if (!services.chooseLocation)
        services.chooseLocation = [this]() -> std::optional<QString> {
            // Runs when the session asks, not now, so mWindow is read at that moment and the panel
            // opens over the window that exists then.
            QFileDialog panel(mWindow, QStringLiteral("Where do you want to save your logs?"));
            panel.setFileMode(QFileDialog::Directory);
            panel.setLabelText(QFileDialog::Accept, QStringLiteral("Save"));
            if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty())
                return std::nullopt;
            // The check above guarantees at least one entry. Cancelling and accepting without a
            // selection both end as an empty optional, which the session treats as cancelled.
            return panel.selectedFiles().constFirst();
        };
    // Last step, since services is moved from here on. The session becomes a child of this
    // controller and is deleted with it.
    mSession = new SupportTicketSession(std::move(services), this);
}

// The warning is posted with a zero timer, so it runs after this method has returned to the event
// loop. Passing this as the receiver drops the call if the controller is destroyed first.
void SupportTicketWindowController::showWindow() {
    platform::WindowController::showWindow();
    mSession->showWindow();
    // Over the window, once it is up.
    QTimer::singleShot(0, this, &SupportTicketWindowController::showWarning);
}

// Holds the session back until the user agrees. Continue leads on to collecting, while any other
// answer closes the window without calling the session.
void SupportTicketWindowController::showWarning() {
    platform::Alert alert;
    alert.style = platform::Alert::Style::Warning;
    alert.messageText = QStringLiteral("Contact Quintar Support");
    alert.informativeText =
        QStringLiteral("Collecting logs may use significant resources. We recommend running "
                       "this process only when you are not recording or playing out.");
    alert.buttonTitles = {QStringLiteral("Continue"), QStringLiteral("Cancel")};
    // The result is compared with the position in buttonTitles, where 0 is Continue. Reordering
    // the titles would swap the meaning of the two buttons.
    if (platform::AlertPresenter::runModal(alert) != 0) {
        close();
        return;
    }
    mSession->collectingLogsContinue();
}

// The order matters: refresh() touches widgets of all pages and all sheets, so it may run only
// after makeSheets(). The field options are fetched last, when changed() is already connected and
// the answers can be drawn.
QWidget* SupportTicketWindowController::makeWindow() {
    mWindow = new QWidget(nullptr, Qt::Window);
    mWindow->setWindowTitle(QStringLiteral("Contact Quintar Support"));
    auto* column = new QVBoxLayout(mWindow);
    mTitle = new QLabel;
    QFont titleFont = mTitle->font();
    titleFont.setBold(true);
    // Scales the platform's own font size instead of fixing one: a 10 point label font becomes 14
    // points.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    mTitle->setFont(titleFont);
    column->addWidget(mTitle);
    mVersion = new QLabel(
        QStringLiteral("Version %1").arg(mApplicationInfo.value("contactSupportVersion").toString()));
    mVersion->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(mVersion);
    mPages = new QStackedWidget;
    // Pages are added in the order of SupportTicketSession::Page, because refresh() selects them
    // by the enum's number: contact is 0, the confirmation is 4.
    mPages->addWidget(makeContactPage());
    mPages->addWidget(makeDescriptionPage());
    mPages->addWidget(makeTicketPage());
    mPages->addWidget(makeReplyPage());
    mConfirmation = new QTextBrowser;
    // Sends clicked links to the system's browser; otherwise the text browser would try to load
    // the address as its own document.
    mConfirmation->setOpenExternalLinks(true);
    mPages->addWidget(mConfirmation);
    // Stretch 1 gives the pages all spare height, so the lines and buttons below keep their
    // natural size.
    column->addWidget(mPages, 1);
    mInformation = new QLabel;
    mInformation->setWordWrap(true);
    column->addWidget(mInformation);
    mActivity = new QLabel;
    column->addWidget(mActivity);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    mPrevious = new QPushButton(QStringLiteral("Previous"));
    mNext = new QPushButton(QStringLiteral("Continue"));
    buttons->addWidget(mPrevious);
    buttons->addWidget(mNext);
    column->addLayout(buttons);
    connect(mNext, &QPushButton::clicked, mSession, &SupportTicketSession::nextButtonPushed);
    connect(mPrevious, &QPushButton::clicked, mSession, &SupportTicketSession::previousButtonPushed);
    // The window is the context object here, so the connection ends when the window is destroyed
    // and refresh() is not called on deleted widgets, even though the session may live longer.
    connect(mSession, &SupportTicketSession::changed, mWindow, [this] { refresh(); });
    connect(mSession, &SupportTicketSession::closeRequested, this, &SupportTicketWindowController::close);
    makeSheets();
    refresh();
    mSession->fetchFieldOptions();
    return mWindow;
}

// Creates the three sheets once and leaves them hidden; refreshSheets() later decides which one
// shows. All are children of the window and are deleted with it.
void SupportTicketWindowController::makeSheets() {
    // The rejected signal is queued so that the refresh runs after the dialog has finished
    // closing. By then it counts as hidden, and refreshSheets() shows it again if the session
    // still wants it.
    const auto sheet = [this] {
        auto* dialog = new QDialog(mWindow, Qt::Sheet);
        // Blocks input to this window alone, so the rest of the application stays usable during a
        // long upload.
        dialog->setWindowModality(Qt::WindowModal);
        // Escape does not dismiss a sheet that the session still shows.
        connect(dialog, &QDialog::rejected, this, &SupportTicketWindowController::refreshSheets,
                Qt::QueuedConnection);
        return dialog;
    };
    const auto busyBar = [] {
        auto* bar = new QProgressBar;
        // An empty range from 0 to 0 makes Qt draw a moving busy bar, for work whose length is not
        // known.
        bar->setRange(0, 0);
        return bar;
    };
    mActivitySheet = sheet();
    auto* activity = new QVBoxLayout(mActivitySheet);
    mActivityText = new QLabel;
    activity->addWidget(mActivityText);
    activity->addWidget(busyBar());

    mSmallUploadSheet = sheet();
    (new QVBoxLayout(mSmallUploadSheet))->addWidget(busyBar());

    mLargeUploadSheet = sheet();
    mUploadContents = new QStackedWidget;
    (new QVBoxLayout(mLargeUploadSheet))->addWidget(mUploadContents);
    // The progress and the error contents: a message, a status line, the bar and one button.
    const auto content = [](QLabel*& message, QLabel*& status, QProgressBar*& bar, QPushButton* button) {
        // The first three parameters are references to member pointers, so the widgets made here
        // end up in the members that refreshSheets() writes to. The button comes from the caller
        // and gets this page as its parent through the layout.
        auto* page = new QWidget;
        auto* column = new QVBoxLayout(page);
        message = new QLabel;
        status = new QLabel;
        status->setWordWrap(true);
        bar = new QProgressBar;
        // A thousand steps instead of a hundred, so a large file moves the bar at every tenth of a
        // percent.
        bar->setRange(0, 1000);
        bar->setTextVisible(false);
        column->addWidget(message);
        column->addWidget(status);
        column->addWidget(bar);
        column->addWidget(button, 0, Qt::AlignRight);
        return page;
    };
    mCancelUpload = new QPushButton(QStringLiteral("Cancel"));
    QWidget* progress = content(mUploadMessage, mUploadProgressText, mUploadBar, mCancelUpload);
    mResume = new QPushButton(QStringLiteral("Resume"));
    QWidget* error = content(mErrorText, mErrorStatus, mErrorBar, mResume);
    mErrorText->setStyleSheet(QStringLiteral("color: red"));
    auto* warning = new QWidget;
    auto* warningColumn = new QVBoxLayout(warning);
    auto* tooMuch = new QLabel(QStringLiteral("Too much data\n\nThe attached files come to more than 100 GB. "
                                              "Remove some of them and try again."));
    tooMuch->setWordWrap(true);
    mWarningCancel = new QPushButton(QStringLiteral("Cancel"));
    warningColumn->addWidget(tooMuch);
    warningColumn->addWidget(mWarningCancel, 0, Qt::AlignRight);
    // In the order of SupportTicketSession::UploadContent.
    mUploadContents->addWidget(progress);
    // This index is what uploadContent() selects: progress 0, error 1, warning 2.
    mUploadContents->addWidget(error);
    mUploadContents->addWidget(warning);
    connect(mCancelUpload, &QPushButton::clicked, mSession, &SupportTicketSession::cancelAmazonUpload);
    connect(mResume, &QPushButton::clicked, mSession, &SupportTicketSession::resumeMultiPartUpload);
    connect(mWarningCancel, &QPushButton::clicked, mSession, &SupportTicketSession::closeUploadSheet);
}

// Writes the texts and values into all sheets whether shown or not, then shows the one that the
// session names. It also runs on its own when a sheet is dismissed, so it must not depend on the
// rest of refresh() having run.
void SupportTicketWindowController::refreshSheets() {
    const SupportTicketSession& session = *mSession;
    // Touches the dialog only when its visibility has to change, as this runs at each change
    // signal and progress arrives often.
    const auto showIf = [](QDialog* dialog, bool shown) {
        if (dialog->isVisible() != shown)
            dialog->setVisible(shown);
    };
    mActivityText->setText(session.activityText());
    mUploadContents->setCurrentIndex(int(session.uploadContent()));
    mUploadMessage->setText(session.activityText());
    mUploadProgressText->setText(session.progressText());
    mErrorText->setText(session.activityText());
    mErrorStatus->setText(session.progressText());
    // Maps the fraction to the bars' range: 0.4567 gives 456.7 and rounds to 457. The clamp keeps
    // a value slightly outside, such as 1.02, at 1000, since a progress bar ignores values beyond
    // its range.
    const int progress = int(std::lround(std::clamp(session.uploadProgress(), 0.0, 1.0) * 1000));
    mUploadBar->setValue(progress);
    mErrorBar->setValue(progress);
    mResume->setText(session.resumeButtonTitle().isEmpty() ? QStringLiteral("Resume")
                                                           : session.resumeButtonTitle());
    // No sheet counts as wanted while the window is hidden, which covers the first refresh, made
    // before the window is shown. As the session names a single sheet, two can't be wanted
    // together.
    const SupportTicketSession::Sheet shown =
        mWindow->isVisible() ? session.sheet() : SupportTicketSession::Sheet::none;
    showIf(mActivitySheet, shown == SupportTicketSession::Sheet::activity);
    showIf(mSmallUploadSheet, shown == SupportTicketSession::Sheet::smallUpload);
    showIf(mLargeUploadSheet, shown == SupportTicketSession::Sheet::largeUpload);
}

// The rows' positions carry meaning: they go to the session as numbers, and refresh() locks the
// first two without a connection and hides the e-mail field for the third.
QWidget* SupportTicketWindowController::makeContactPage() {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    mRows = new QListWidget;
    mRows->addItems({QStringLiteral("Submit a new ticket"), QStringLiteral("Update a ticket"),
                     QStringLiteral("Collect logs")});
    column->addWidget(mRows);
    auto* emailRow = new QHBoxLayout;
    emailRow->addWidget(new QLabel(QStringLiteral("Email:")));
    mEmail = new QLineEdit;
    emailRow->addWidget(mEmail);
    auto* refreshButton = new QPushButton(QStringLiteral("Refresh"));
    emailRow->addWidget(refreshButton);
    column->addLayout(emailRow);
    mEmailStatus = new QLabel;
    mEmailStatus->setWordWrap(true);
    column->addWidget(mEmailStatus);
    connect(mRows, &QListWidget::currentRowChanged, mSession, &SupportTicketSession::contactTypeChose);
    // textEdited fires for typing but not for setText(), so the address that refresh() writes into
    // the field does not come back as input.
    connect(mEmail, &QLineEdit::textEdited, mSession, &SupportTicketSession::setEmailText);
    connect(refreshButton, &QPushButton::clicked, mSession, &SupportTicketSession::checkConnection);
    return page;
}

// Turns the menu and the picker into one optional date. Entry 0 gives none, entry 1 the present
// moment, and entries from 2 on the picker's value. The result goes to the session for a reply and
// to the profiler for a new ticket.
void SupportTicketWindowController::occuredChosen(QComboBox* menu, QDateTimeEdit* picker, bool reply) {
    std::optional<QDateTime> date;
    // The time is taken when the entry is chosen, not when the form is sent, so a user who writes
    // for ten minutes afterwards still reports the earlier moment.
    if (menu->currentIndex() == 1)
        date = QDateTime::currentDateTime();
    else if (menu->currentIndex() >= 2)
        date = picker->dateTime();
    // The picker is shown just for the entries that read it, so a visible date is the one that
    // counts.
    picker->setVisible(menu->currentIndex() >= 2);
    if (reply)
        mSession->setReplyOccuredDate(date);
    else
        mSession->profiler().setOccuredDate(date);
}

// Most fields write directly into the profiler as the user types, without going through the
// session. Checking happens later, when the Next button is pushed.
QWidget* SupportTicketWindowController::makeDescriptionPage() {
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    // The lambdas below capture this reference by reference. That binds them to the profiler
    // object and not to the local name, so they stay valid after this method returns.
    SupportTicketProfiler& profiler = mSession->profiler();
    mName = new QLineEdit;
    mCompany = new QLineEdit;
    mRequesterType = new QComboBox;
    mRequesterType->addItems(RequesterTypes);
    mEndUserCompany = new QLineEdit;
    mEndUserCompanyLabel = new QLabel(QStringLiteral("End-user company *"));
    mTicketTitle = new QLineEdit;
    mDescription = new QPlainTextEdit;
    QHBoxLayout* incidentRow = makeIncidentRow(false);
    auto* searched = new QCheckBox(QStringLiteral("I already searched the knowledge base"));
    mAgree = new QCheckBox(QStringLiteral("I agree to send these files to Quintar Support"));
    mAttachLogs = new QCheckBox(QStringLiteral("Attach logs"));
    // Set before the signal is connected, so the session is not called; its own flag already
    // starts as true.
    mAttachLogs->setChecked(true);
    mFiles = new QListWidget;
    auto* add = new QPushButton(QStringLiteral("+"));
    auto* remove = new QPushButton(QStringLiteral("-"));
    mMissing = new QLabel;
    mMissing->setStyleSheet(QStringLiteral("color: red"));
    form->addRow(QStringLiteral("Name *"), mName);
    form->addRow(QStringLiteral("Company *"), mCompany);
    form->addRow(QStringLiteral("Requester *"), mRequesterType);
    form->addRow(mEndUserCompanyLabel, mEndUserCompany);
    form->addRow(QStringLiteral("Title *"), mTicketTitle);
    form->addRow(QStringLiteral("Description *"), mDescription);
    form->addRow(QStringLiteral("Incident *"), incidentRow);
    form->addRow(searched);
    form->addRow(mAgree);
    form->addRow(mAttachLogs);
    auto* filesRow = new QHBoxLayout;
    filesRow->addWidget(mFiles);
    filesRow->addWidget(add);
    filesRow->addWidget(remove);
    form->addRow(QStringLiteral("Files"), filesRow);
    auto* help =
        new QLabel(QStringLiteral("<a href=\"%1/hc\">Help Center</a>").arg(mSession->helpdeskAddress()));
    help->setOpenExternalLinks(true);
    form->addRow(help);
    form->addRow(mMissing);
    connect(mName, &QLineEdit::textEdited, mSession,
            [&profiler](const QString& text) { profiler.setYourName(text); });
    connect(mCompany, &QLineEdit::textEdited, mSession,
            [&profiler](const QString& text) { profiler.setYourCompany(text); });
    connect(mEndUserCompany, &QLineEdit::textEdited, mSession,
            [&profiler](const QString& text) { profiler.setEndUserCompany(text); });
    connect(mTicketTitle, &QLineEdit::textEdited, mSession,
            [&profiler](const QString& text) { profiler.setTitle(text); });
    // This editor has no signal limited to typing, and textChanged carries no text, so the whole
    // text is read again. refresh() does not write to this field, which avoids a loop.
    connect(mDescription, &QPlainTextEdit::textChanged, mSession,
            [this, &profiler] { profiler.setProblemDescription(mDescription->toPlainText()); });
    connect(mRequesterType, &QComboBox::currentIndexChanged, mSession, [this, &profiler](int index) {
        // Entry 0 is stored as an empty string, so a form left on it counts as having no requester
        // type and its caption does not end up as an answer.
        profiler.setRequesterType(index == 0 ? QString() : RequesterTypes[index]);
        // The end-user company is asked for from the third entry on; for entries 0 and 1 the field
        // and its label are hidden together.
        const bool endUserCompany = index >= 2;
        mEndUserCompany->setVisible(endUserCompany);
        mEndUserCompanyLabel->setVisible(endUserCompany);
    });
    // Needed as a separate step: filling the menu selected entry 0 before the handler above was
    // connected, so it has not run yet.
    mEndUserCompany->setVisible(false);
    mEndUserCompanyLabel->setVisible(false);
    connect(searched, &QCheckBox::toggled, mSession,
            [&profiler](bool on) { profiler.setAlreadySearchedInDB(on); });
    connect(mAgree, &QCheckBox::toggled, mSession, [&profiler](bool on) { profiler.setAgree(on); });
    connect(mAttachLogs, &QCheckBox::toggled, mSession, &SupportTicketSession::setAttachLogs);
    // A cancelled file dialog passes an empty list. The list widget is not touched here; it is
    // filled from the session in refresh().
    connect(add, &QPushButton::clicked, mSession, [this] {
        mSession->addAttachedFiles(QFileDialog::getOpenFileNames(mWindow, QStringLiteral("Select")));
    });
    connect(remove, &QPushButton::clicked, mSession,
            [this] { mSession->removeAttachedFile(mFiles->currentRow()); });
    return page;
}

// Shared by the new-ticket and the reply form. The reply flag sets the upper limit of the picker
// and travels on to occuredChosen(), where it decides who receives the date.
QHBoxLayout* SupportTicketWindowController::makeIncidentRow(bool reply) {
    auto* incident = new QComboBox;
    incident->addItems(IncidentItems);
    // A month back at most; a reply may be dated up to an hour ahead.
    auto* picker = new QDateTimeEdit(QDateTime::currentDateTime());
    // 2678400 seconds are 31 days of 86400 seconds. The limits are worked out once, when the page
    // is built.
    picker->setMinimumDateTime(QDateTime::currentDateTime().addSecs(-2678400));
    if (reply)
        picker->setMaximumDateTime(QDateTime::currentDateTime().addSecs(3600));
    picker->setVisible(false);
    // Captures by value, because the handler outlives this method; a reference to the local
    // pointers would dangle.
    const auto chosen = [this, incident, picker, reply] { occuredChosen(incident, picker, reply); };
    // Both signals lead to the same handler. Choosing a picker entry must set a date even if the
    // picker is left as it is, and changing the picker must replace that date.
    connect(incident, &QComboBox::currentIndexChanged, mSession, chosen);
    connect(picker, &QDateTimeEdit::dateTimeChanged, mSession, chosen);
    auto* row = new QHBoxLayout;
    row->addWidget(incident);
    row->addWidget(picker);
    return row;
}

QWidget* SupportTicketWindowController::makeTicketPage() {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    // Starts without rows; refresh() fills the table once the helpdesk client has related tickets.
    mTickets = new QTableWidget(0, 2);
    mTickets->setHorizontalHeaderLabels({QStringLiteral("tickets"), QStringLiteral("links")});
    mTickets->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    // Whole rows and one at a time, so the current row number alone identifies the ticket.
    mTickets->setSelectionBehavior(QAbstractItemView::SelectRows);
    mTickets->setSelectionMode(QAbstractItemView::SingleSelection);
    mTickets->setEditTriggers(QAbstractItemView::NoEditTriggers);
    column->addWidget(mTickets);
    // The signal passes four numbers, of which the lambda takes just the first, the new current
    // row. It is -1 when no cell is current.
    connect(mTickets, &QTableWidget::currentCellChanged, mSession,
            [this](int row) { mSession->selectTicket(row); });
    return page;
}

// Unlike the description page, the reply's text and date go to the session itself and not to the
// profiler.
QWidget* SupportTicketWindowController::makeReplyPage() {
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    mReplyTitle = new QLabel;
    mReply = new QPlainTextEdit;
    QHBoxLayout* incidentRow = makeIncidentRow(true);
    mReplyAttachLogs = new QCheckBox(QStringLiteral("Attach logs"));
    mReplyAttachLogs->setChecked(true);
    form->addRow(mReplyTitle);
    form->addRow(QStringLiteral("Reply *"), mReply);
    form->addRow(QStringLiteral("Incident *"), incidentRow);
    form->addRow(mReplyAttachLogs);
    connect(mReply, &QPlainTextEdit::textChanged, mSession,
            [this] { mSession->setReplyText(mReply->toPlainText()); });
    connect(mReplyAttachLogs, &QCheckBox::toggled, mSession, &SupportTicketSession::setAttachLogs);
    return page;
}

void SupportTicketWindowController::shake() {
    // Left and right by 2 % of the width, over 0.2 s.
    auto* animation = new QPropertyAnimation(mWindow, "pos", mWindow);
    const QPoint origin = mWindow->pos();
    // A fiftieth of the width, so 600 pixels give a step of 12. The minimum of 1 keeps the
    // movement visible for a window narrower than 50 pixels, where the integer division gives 0.
    const int step = qMax(1, mWindow->width() / 50);
    animation->setDuration(200);
    animation->setKeyValueAt(0, origin);
    animation->setKeyValueAt(0.25, origin - QPoint(step, 0));
    animation->setKeyValueAt(0.5, origin + QPoint(step, 0));
    animation->setKeyValueAt(0.75, origin - QPoint(step, 0));
    // Ends exactly where it began, so the window does not drift after a shake.
    animation->setKeyValueAt(1, origin);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// Redraws everything from the session's getters and can run any number of times with the same
// result. Fields that the user may be typing in are left alone while they have the focus.
void SupportTicketWindowController::refresh() {
    SupportTicketSession& session = *mSession;
    mPages->setCurrentIndex(int(session.page()));
    mTitle->setText(session.pageTitle());
    mInformation->setText(session.informationLine());
    mInformation->setStyleSheet(session.informationIsError() ? QStringLiteral("color: red") : QString());
    // Joins the two texts with a space; trimming removes it again when one of them is empty.
    mActivity->setText((session.activityText() + QLatin1Char(' ') + session.progressText()).trimmed());
    // Covers the two rows that need the helpdesk. Row 2 is not touched and so stays selectable
    // without a connection.
    for (int row = 0; row < 2; ++row)
        if (QListWidgetItem* item = mRows->item(row))
            item->setFlags(session.rowsZeroAndOneEnabled() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable
                                                           : Qt::NoItemFlags);
    if (mRows->currentRow() != session.row()) {
        // Without the blocker, setCurrentRow() would emit currentRowChanged and call
        // contactTypeChose() in the middle of the redraw.
        const QSignalBlocker blocker(mRows);
        mRows->setCurrentRow(session.row());
    }
    mEmail->setVisible(session.row() < 2);
    // Skipped while the field has the focus, as setText() moves the cursor to the end and would
    // disturb typing. A differing address is taken over at a later refresh.
    if (mEmail->text() != session.emailText() && !mEmail->hasFocus())
        mEmail->setText(session.emailText());
    mEmailStatus->setText(session.emailStatus());
    mEmailStatus->setStyleSheet(session.emailStatus() == QLatin1String("Email address is valid")
                                    ? QStringLiteral("color: rgb(1, 123, 2)")
                                    : QStringLiteral("color: red"));
    // The form may be filled for the user: the name of the helpdesk account of the e-mail.
    if (!mName->hasFocus() && mName->text() != session.profiler().typedName())
        mName->setText(session.profiler().typedName());
    // Name, company, requester type and log choice can be edited only while the next step is
    // submitting a new ticket.
    const bool newTicket = session.nextForm() == SupportTicketSession::NextForm::submit;
    for (QWidget* field : std::initializer_list<QWidget*>{mName, mCompany, mRequesterType, mAttachLogs})
        field->setEnabled(newTicket);
    mMissing->setText(session.missingInformationLine());
    mFiles->clear();
    mFiles->addItems(session.attachedFiles());
    const auto& tickets = session.zendeskController().relatedTickets();
    if (mTickets->rowCount() != int(tickets.size())) {
        // Changing the row count can move the current cell, which would reach the session as a
        // ticket selection the user did not make.
        const QSignalBlocker blocker(mTickets);
        mTickets->setRowCount(int(tickets.size()));
        for (int row = 0; row < int(tickets.size()); ++row) {
            const auto& ticket = tickets[size_t(row)];
            mTickets->setItem(row, 0,
                              new QTableWidgetItem(QStringLiteral("%1\n#%2 - %3")
                                                       .arg(ticket.subject)
                                                       .arg(ticket.ticketID)
                                                       .arg(ticket.zendeskApplicationTag)));
            auto* view = new QPushButton(QStringLiteral("View"));
            view->setToolTip(
                QStringLiteral("Opens a webbrowser to view the ticket online. Will require to enter the "
                               "login and password of the account."));
            // Copied because the button outlives this loop, and the ticket reference may be
            // invalid by the time of the click, once the client has replaced its list.
            const qint64 id = ticket.ticketID;
            connect(view, &QPushButton::clicked, mWindow, [id, this] {
                const bool opened = QDesktopServices::openUrl(
                    QUrl(mSession->helpdeskAddress() + QStringLiteral("/tickets/%1").arg(id)));
                platform::SystemLog::write(
                    opened ? QStringLiteral("Contact Quintar Support: ZendeskTickets: Opened successfully.")
                           : QStringLiteral(
                                 "Contact Quintar Support: ZendeskTickets: Error: Failed to open URL."));
            });
            // The table takes ownership of the button and deletes it when its row is removed.
            mTickets->setCellWidget(row, 1, view);
        }
    }
    mReplyTitle->setText(session.replyTitle());
    if (session.page() == SupportTicketSession::Page::confirmation) {
        // Escaping comes before the line breaks and links are inserted. The other way round, those
        // tags would be escaped too and show up as text.
        QString html =
            session.confirmationText().toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"));
        for (const QString& link : session.confirmationLinks()) {
            // The link is searched for in escaped text, so it needs the same escaping: a part such
            // as x=1&y=2 appears there as x=1&amp;y=2 and would not be found otherwise.
            const QString escaped = link.toHtmlEscaped();
            const qsizetype at = html.indexOf(escaped);
            if (at >= 0)
                html.replace(at, escaped.size(), QStringLiteral("<a href=\"%1\">%1</a>").arg(escaped));
        }
        // Both values go into one arg() call, which replaces them in a single pass, so a percent
        // sign followed by a digit in the title is not taken for a placeholder.
        mConfirmation->setHtml(
            QStringLiteral("<h3>%1</h3>%2").arg(session.confirmationTitle().toHtmlEscaped(), html));
    }
    static const QHash<SupportTicketSession::NextForm, QPair<QString, int>> forms{
        {SupportTicketSession::NextForm::continueForm, {QStringLiteral("Continue"), 97}},
        {SupportTicketSession::NextForm::submit, {QStringLiteral("Submit New Ticket"), 158}},
        {SupportTicketSession::NextForm::update, {QStringLiteral("Update Ticket"), 127}},
        {SupportTicketSession::NextForm::collect, {QStringLiteral("Collect Logs…"), 125}},
        {SupportTicketSession::NextForm::done, {QStringLiteral("Done"), 97}},
    };
    // The table has an entry for all five values of NextForm. A value added to the enum without
    // one would yield an empty caption and a width of 0.
    const auto form = forms.value(session.nextForm());
    mNext->setText(form.first);
    mNext->setMinimumWidth(form.second);
    mNext->setEnabled(session.nextEnabled());
    mPrevious->setEnabled(session.previousEnabled());
    refreshSheets();
    if (session.shakes() != mShakesSeen) {
        // Stored before the animation starts, so a further refresh with the same count does not
        // shake the window again.
        mShakesSeen = session.shakes();
        shake();
    }
}
