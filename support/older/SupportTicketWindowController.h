// The older support window: five pages (contact, description form, ticket list, reply form, confirmation)
// over a SupportTicketSession, with its warning on opening. No command of the application opens it.
// Main thread only.
#pragma once

#include "support/older/SupportTicketSession.h"

#include "platform/WindowController.h"

// Forward declarations are enough because this header only holds and returns pointers to these
// widgets. Code that calls a method on one of them must include the full Qt header itself.
class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QDialog;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTableWidget;
class QTextBrowser;

// The accessors hand out the live widgets rather than copies of their contents, so a caller that
// holds one can change what the window shows.
class SupportTicketWindowController : public platform::WindowController {
    Q_OBJECT
public:
    // Index 0 is a prompt, so a real choice starts at index 1.
    // ZendeskController::createZendeskTicket sends its requester type unchanged as a field value,
    // so the spelling matters, hyphens included, if one of these texts is passed on.
    static inline const QStringList RequesterTypes{QStringLiteral("Select..."), QStringLiteral("end-user"),
                                                   QStringLiteral("reseller"), QStringLiteral("third-party")};
    // Index 0 is again a prompt, but it is written with the single ellipsis character where
    // RequesterTypes has three dots. Code that compares by text must use the matching form;
    // comparing by index avoids the difference.
    static inline const QStringList IncidentItems{QStringLiteral("Select…"), QStringLiteral("Just now"),
                                                  QStringLiteral("Specific date")};

    SupportTicketWindowController(QVariantMap applicationInfo, SupportTicketSession::Services services,
                                  QObject* parent = nullptr);

    // Dereferences mSession without a test, so it may be called only while the session exists.
    SupportTicketSession& session() { return *mSession; }
    // Shows the window on its contact page and then the warning over it.
    void showWindow();

    // This and the accessors below return the stored pointers as they are, which means null until
    // the widget in question has been built.
    QStackedWidget* pages() const { return mPages; }
    QLabel* titleLabel() const { return mTitle; }
    QLabel* versionLabel() const { return mVersion; }
    // Under the information line: what the collection or an upload is doing.
    QLabel* activityLine() const { return mActivity; }
    QLineEdit* nameField() const { return mName; }
    QListWidget* contactRows() const { return mRows; }
    QLineEdit* emailField() const { return mEmail; }
    QPushButton* nextButton() const { return mNext; }
    QPushButton* previousButton() const { return mPrevious; }
    QComboBox* requesterType() const { return mRequesterType; }
    QLineEdit* endUserCompanyField() const { return mEndUserCompany; }
    QTextBrowser* confirmationView() const { return mConfirmation; }
    // The sheets: collecting or zipping, the helpdesk upload, the object-store upload.
    QDialog* activitySheet() const { return mActivitySheet; }
    QDialog* smallUploadSheet() const { return mSmallUploadSheet; }
    QDialog* largeUploadSheet() const { return mLargeUploadSheet; }
    QStackedWidget* largeUploadContents() const { return mUploadContents; }
    QPushButton* resumeButton() const { return mResume; }
    QPushButton* cancelUploadButton() const { return mCancelUpload; }
    QPushButton* warningCancelButton() const { return mWarningCancel; }

protected:
    QWidget* makeWindow() override;

private:
    QWidget* makeContactPage();
    QWidget* makeDescriptionPage();
    QWidget* makeTicketPage();
    QWidget* makeReplyPage();
    void makeSheets();
    // The opening warning: continue goes on, cancel closes the window.
    void showWarning();
    void refreshSheets();
    void refresh();
    // The reply flag lets one builder serve both the description form and the reply form.
    QHBoxLayout* makeIncidentRow(bool reply);
    // Takes the menu and its picker as arguments, so the same handler works for either incident
    // row. The flag must match the one the row was made with.
    void occuredChosen(QComboBox* menu, QDateTimeEdit* picker, bool reply);
    void shake();

    // Const, so the information given at construction stays the same for the life of the
    // controller.
    const QVariantMap mApplicationInfo;
    // Has no default value, unlike the pointers below, so a constructor must set it before
    // session() is used.
    SupportTicketSession* mSession;
    // The widget pointers from here on start as null, so code that may run before the window is
    // built has to test them.
    QWidget* mWindow = nullptr;
    QStackedWidget* mPages = nullptr;
    QLabel* mTitle = nullptr;
    QLabel* mVersion = nullptr;
    QLabel* mInformation = nullptr;
    QLabel* mActivity = nullptr;
    QListWidget* mRows = nullptr;
    QLineEdit* mEmail = nullptr;
    QLabel* mEmailStatus = nullptr;
    QLineEdit* mName = nullptr;
    QLineEdit* mCompany = nullptr;
    QComboBox* mRequesterType = nullptr;
    QLineEdit* mEndUserCompany = nullptr;
    QLabel* mEndUserCompanyLabel = nullptr;
    QLineEdit* mTicketTitle = nullptr;
    QPlainTextEdit* mDescription = nullptr;
    QCheckBox* mAttachLogs = nullptr;
    QCheckBox* mAgree = nullptr;
    QListWidget* mFiles = nullptr;
    QLabel* mMissing = nullptr;
    QTableWidget* mTickets = nullptr;
    QLabel* mReplyTitle = nullptr;
    QPlainTextEdit* mReply = nullptr;
    QCheckBox* mReplyAttachLogs = nullptr;
    QTextBrowser* mConfirmation = nullptr;
    QPushButton* mNext = nullptr;
    QPushButton* mPrevious = nullptr;
    QDialog* mActivitySheet = nullptr;
    QLabel* mActivityText = nullptr;
    QDialog* mSmallUploadSheet = nullptr;
    QDialog* mLargeUploadSheet = nullptr;
    // The large upload has one set of label and bar for progress and another for an error, so
    // updating one set leaves the other as it was.
    QStackedWidget* mUploadContents = nullptr;
    QLabel* mUploadMessage = nullptr;
    QLabel* mUploadProgressText = nullptr;
    QProgressBar* mUploadBar = nullptr;
    QLabel* mErrorText = nullptr;
    QLabel* mErrorStatus = nullptr;
    QProgressBar* mErrorBar = nullptr;
    QPushButton* mResume = nullptr;
    QPushButton* mCancelUpload = nullptr;
    QPushButton* mWarningCancel = nullptr;
    // Kept per controller and starting at zero, so two windows would count separately.
    int mShakesSeen = 0;
};
