// The state and the submission of the older support window, without its widgets: the contact choice and
// e-mail check, the helpdesk connection and user search, the forms and their checks, then building,
// zipping and uploading the support folder and sending the request or reply, with progress and the
// confirmation. Delegate of the helpdesk client, the collector and the object-store front. Main thread.
#pragma once

#include "support/older/AmazonUploaderController.h"
#include "support/older/SupportTicketProfiler.h"
#include "support/older/ZendeskController.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QStringList>

#include <optional>

// Holds no widgets: a window reads the getters after changed() and passes input back through the
// public setters and button methods. The three helpers report through the delegate bases, whose
// overrides sit in the protected part, so a window holding the session cannot call them by
// mistake.
class SupportTicketSession : public QObject,
                             public ZendeskControllerDelegate,
                             public SupportTicketProfilerDelegate,
                             public AmazonUploaderControllerDelegate {
    Q_OBJECT
public:
    // The window casts page() to int and uses it as the index of its stacked pages. A new or moved
    // enumerator therefore needs the same change in the order in which the window adds its pages.
    enum class Page { contact, descriptionForm, ticketList, replyForm, confirmation };
    // These numbers are not the row numbers of the contact list. There row 0 submits a new ticket
    // and row 1 updates one, while here newTicket is 1 and updateTicket is 0, so a row must be
    // translated before it is used as an action. The enum is unscoped so that values go into the
    // plain int mAction without a cast.
    enum Action { updateTicket = 0, newTicket = 1, collectLogsOnly = 2, undecidedUpdate = 4 };
    // Names what the Next button does at present. The window takes the button's caption and
    // minimum width from it, and unlocks the requester fields when it is submit.
    enum class NextForm { continueForm, submit, update, collect, done };
    // The sheet over the window: collecting or zipping, a helpdesk upload, an object-store upload.
    enum class Sheet { none, activity, smallUpload, largeUpload };
    // What the object-store upload's sheet shows.
    enum class UploadContent { progress, error, warning };
    // The three request-form fields whose options the window fetches when it loads.
    static inline const QStringList FieldOptionIDs{QStringLiteral("tf_246855"), QStringLiteral("tf_254783"),
                                                   QStringLiteral("tf_263331")};
    // The first two sizes are round decimal numbers, while MaximumAttachedSize is binary: 100 *
    // 1024 * 1024 * 1024 = 107374182400. That is far beyond a 32-bit int, whose limit is
    // 2147483647, so sums and comparisons of these sizes must stay in qint64.
    static constexpr qint64 TooLargeFolderSize = 70000000;
    static constexpr qint64 HelpdeskUploadLimit = 7000000;
    static constexpr qint64 MaximumAttachedSize = 107374182400;
    static constexpr int MaximumAttachedFiles = 10;

    // Everything the session needs from outside, handed over at once. The window completes it
    // before the session exists, filling defaultLocation and chooseLocation where the caller left
    // them empty and replacing applicationInformation in any case.
    struct Services {
        ZendeskSettings helpdesk;
        ObjectStoreSettings objectStore;
        DiagnosticsEnvironment environment;
        ProfilerApplicationInfo application;
        QVariantMap applicationInformation; // bundleName, bundleVersion, macOSVersionString, fourChar, ...
        QString supportEmail = QStringLiteral("support@quintarmedia.com");
        QString fileSharingAddress = QStringLiteral("https://www.quintarmedia.com/support/upload-files");
        // The folder that receives the support folder when the user is not asked for one.
        QString defaultLocation;
        // Asks for the folder of a local collection; none when cancelled.
        std::function<std::optional<QString>()> chooseLocation;
    };

    // Takes the services by value, so a caller can move them in and must not read its own copy
    // afterwards. With a parent given, the QObject tree deletes the session.
    explicit SupportTicketSession(Services services, QObject* parent = nullptr);
    ~SupportTicketSession() override;

    // These three accessors dereference their pointers without a check, so the helpers must exist
    // from the end of construction for as long as a window uses the session.
    ZendeskController& zendeskController() { return *mZendeskController; }
    SupportTicketProfiler& profiler() { return *mProfiler; }
    AmazonUploaderController& amazonUploaderController() { return *mAmazonUploaderController; }

    // What the window shows.
    Page page() const { return mPage; }
    QString pageTitle() const;
    // The chosen row of the contact list: 0 new ticket, 1 update, 2 collecting logs. The window
    // shows the e-mail field for rows below 2.
    int row() const { return mRow; }
    NextForm nextForm() const { return mNextForm; }
    bool nextEnabled() const { return mNextEnabled; }
    bool previousEnabled() const { return mPreviousEnabled; }
    // Both helpdesk rows hang on the one connection flag. Row 2, collecting logs, is left out so
    // that it can be chosen without a connection.
    bool rowsZeroAndOneEnabled() const { return mConnectedToZendesk; }
    QString informationLine() const { return mInformationLine; }
    bool informationIsError() const { return mInformationIsError; }
    // The window compares this with the exact text "Email address is valid" to colour it green,
    // and shows other texts in red. Rewording that message means changing the comparison as well.
    QString emailStatus() const { return mEmailStatus; }
    bool emailLabelRed() const { return mEmailLabelRed; }
    QString replyTitle() const { return mReplyTitle; }
    QString missingInformationLine() const { return mMissingInformationLine; }
    QStringList missingFields() const { return mMissingFields; }
    // Shown in several places at once: under the pages, in the activity sheet, and as the message
    // of the upload sheet, where in the error content it appears in red.
    QString activityText() const { return mActivityText; }
    QString progressText() const { return mProgressText; }
    Sheet sheet() const { return mSheet; }
    UploadContent uploadContent() const { return mUploadContent; }
    // Of the object-store upload shown, 0 to 1.
    double uploadProgress() const { return mUploadProgress; }
    QString confirmationTitle() const { return mConfirmationTitle; }
    QString confirmationText() const { return mConfirmationText; }
    // The window looks for each link inside confirmationText and makes that place clickable. A
    // link that the text does not contain is not displayed.
    QStringList confirmationLinks() const { return mConfirmationLinks; }
    // A counter rather than a flag, so nobody has to reset it. The window remembers the last value
    // it saw and shakes when this one differs; going from 2 to 4 between two refreshes gives one
    // shake.
    int shakes() const { return mShakes; }
    bool canUploadFilesToAmazon() const { return mCanUploadFilesToAmazon; }
    int action() const { return mAction; }
    QString zippedSupportFolderPath() const { return mZippedSupportFolderPath; }
    QString folderNameWithUserInfo() const { return mFolderNameWithUserInfo; }

    // The user's input.
    void showWindow();
    // When the window loads: the option lists of the form's fields, one after the other, then the model.
    void fetchFieldOptions();
    // The opening warning's continue.
    void collectingLogsContinue();
    // Connected to the list's current-row signal, which also fires for changes made by code. The
    // window blocks that signal when it copies row() back, otherwise the session would be called
    // again from its own update.
    void contactTypeChose(int row);
    void setEmailText(const QString& text);
    QString emailText() const { return mEmailText; }
    bool checkEmailAddress();
    // One flag serves the new-ticket form and the reply form. It starts as true, matching the
    // check boxes of both, and setting it announces no change.
    void setAttachLogs(bool attach) { mAttachLogs = attach; }
    // The index counts in the helpdesk client's relatedTickets(), in the order the window lists
    // them. It may be -1, which Qt reports when the table has no current cell.
    void selectTicket(int index);
    void setReplyText(const QString& text) { mReplyText = text; }
    // An empty optional means that no time has been chosen. This date is kept here, while the one
    // of a new ticket goes straight to the profiler.
    void setReplyOccuredDate(const std::optional<QDateTime>& date) { mReplyOccuredDate = date; }
    bool addAttachedFiles(const QStringList& paths);
    // May receive -1, the current row of a file list in which nothing is selected.
    void removeAttachedFile(int index);
    // Reads straight through to the profiler, which keeps the list. The session holds no second
    // copy that could drift from it.
    const QStringList& attachedFiles() { return mProfiler->filesInvolved(); }
    void nextButtonPushed();
    void previousButtonPushed();
    void checkConnection();
    void resumeMultiPartUpload();
    // Hands the request to the uploader and changes nothing here, so the sheet stays until a later
    // callback alters the session's state.
    void cancelAmazonUpload() { mAmazonUploaderController->abortAmazonUpload(); }
    // The cancel of the too-much-data warning: nothing is sent, the buttons come back.
    void closeUploadSheet();

    bool checkProfilerMissingInfos();
    bool checkUpdateTicketMissingInfo();

    // Pure rules.
    static QString cleanedEmail(const QString& text);
    static bool isValidEmail(const QString& email);
    // The current time and the computer's name are parameters, so the caller supplies them and the
    // static function needs no session to work on.
    static QString supportFolderName(const QString& userID, const QDateTime& incident,
                                     const QString& computerName, const QString& fourChar,
                                     const QDateTime& now);
    static int systemVersionNumber(const QString& versionString);
    // The text with its attachment link or the upload error; uploadFailed tells which.
    static QString ticketDescription(const QString& text, const QString& link, const QString& error,
                                     bool& uploadFailed);
    // Mind the mixed units: amounts are in megabytes, the speed is in kilobytes per second.
    static QString progressLine(double megabytesWritten, double totalMegabytes, double secondsRemaining,
                                double kilobytesPerSecond);

    // May be empty, in which case the window labels the button "Resume".
    QString resumeButtonTitle() const { return mResumeButtonTitle; }
    QString helpdeskAddress() const { return mServices.helpdesk.baseAddress; }

signals:
    // Carries no detail of what changed. The window answers by reading all state again, so one
    // signal after several assignments is enough, and state should be consistent before it is
    // emitted.
    void changed();
    void closeRequested();

protected:
    // Helpdesk client.
    QVariantMap applicationInfo() const override { return mServices.applicationInformation; }
    void ticketFieldsInfoRetrievedWithFieldUniqueID(const QString& fieldID) override;
    void ticketListingRetrieved() override;
    void showUpdateTicketPanel(bool allowLargeFileUpload) override;
    void userInfoRetrieved() override;
    void userInfoRetrievedFailed() override;
    void newUserCreated() override;
    // Stores the value without emitting changed(), as the window has no getter that shows it.
    void setUserID(const QString& userID) override { mUserID = userID; }
    void userHasBeenVerified() override;
    void filesUploadedWithToken(const QString& token) override;
    void zendeskTicketSentSuccessFullyWithTicketUniqueID(const QString& ticketID) override;
    void zendeskTicketUpdatedSuccessFullyWithTicketUniqueID(const QString& ticketID) override;
    void creationTicketFailedErrorDescription(const QString& text) override;
    void updateTicketFailedErrorDescription(const QString& text) override;
    // Collector.
    void deviceModelNameRetrieved() override;
    void systemProfileRetrieved() override;
    void logsCollected() override;
    void retrieveLogsFailed() override;
    void supportFolderZipped() override;
    void largeFolderZipped() override;
    // Object store.
    void amazonFileUploadedSuccessfully(const QString& address, const QUrl& fileUrl,
                                        const QString& bucket) override;
    void amazonFileUploadError(const QString& description) override;
    void amazonSegmentFileUploadError(const QString& description) override;
    void uploadDataReceived(qint64 bytesSent, qint64 totalBytesWritten,
                            qint64 totalBytesExpectedToWrite) override;
    void cancelMultipartUploadSuccessfully() override;
    void cancelUpload() override;

private:
    void setInformation(const QString& text, bool error = false);
    void goToCollectLogsChoice();
    void showContactView();
    void showSubmitView();
    void showCollectLogsView();
    void shake();
    void submitNewTicket();
    void updateTicketFromRelatedTickets();
    void collectAndSave();
    void submitTheTicketToZendesk();
    void retrieveXMLProfile();
    void setLogsCollectionLocationPath();
    void createSupportFolderAtPath(const QString& location);
    void zipWhenReady();
    void zipSupportFolder();
    void uploadLogs();
    void sendTicketToZendesk(const QString& error);
    void startUpload();
    void uploadNextAttachedFile();
    void sendPrivateNote();
    void showUploadProgress();
    void showConfirmation(const QString& title, const QString& text, const QStringList& links);
    void showNewTicketConfirmation(const QString& ticketID);
    void showUpdateConfirmation();
    QString ticketAddress(const QString& ticketID) const;
    QString supportFolderPath() const;
    std::optional<ZendeskController::Ticket> selectedTicket() const;
    QString company() const;

    // Const, so addresses and settings cannot change under a running upload. Values that do change
    // during a session belong in the members below.
    const Services mServices;
    ZendeskController* mZendeskController;
    SupportTicketProfiler* mProfiler;
    AmazonUploaderController* mAmazonUploaderController;

    // The starting state has both buttons disabled and no connection, so a window drawn before any
    // answer arrives offers row 2 alone.
    Page mPage = Page::contact;
    int mRow = 0;
    NextForm mNextForm = NextForm::continueForm;
    bool mNextEnabled = false;
    bool mPreviousEnabled = false;
    bool mConnectedToZendesk = false;
    QString mInformationLine;
    bool mInformationIsError = false;
    QString mEmailText;
    QString mEmailStatus;
    bool mEmailLabelRed = false;
    bool mNeedToCreateNewUser = false;
    bool mNewUserCreated = false;
    QString mUserID;
    QString mReplyTitle;
    QString mReplyText;
    // Empty until a time is picked in the reply form, which keeps "not answered" apart from any
    // real date.
    std::optional<QDateTime> mReplyOccuredDate;
    QString mMissingInformationLine;
    QStringList mMissingFields;
    bool mTriedToSend = false;
    bool mAttachLogs = true;
    QString mActivityText;
    QString mProgressText;
    Sheet mSheet = Sheet::none;
    UploadContent mUploadContent = UploadContent::progress;
    double mUploadProgress = 0;
    QString mConfirmationTitle;
    QString mConfirmationText;
    QStringList mConfirmationLinks;
    int mShakes = 0;

    // The same starting choice as mRow = 0, written in the other numbering: row 0 is the new
    // ticket, and newTicket has the value 1.
    int mAction = newTicket;
    bool mSystemProfileRetrieved = false;
    bool mLogsCollected = false;
    bool mLogsNeeded = false;
    bool mFolderBuilt = false;
    QString mResumeButtonTitle;
    bool mIsSupportFolderTooLarge = false;
    bool mIsUsingZendeskUpload = false;
    int mAmazonUploadStatus = 0;
    int mAmazonUploadContent = 1;
    bool mCanUploadFilesToAmazon = false;
    QString mLogsCollectionLocationPath;
    QString mFolderNameWithUserInfo;
    QString mZippedSupportFolderPath;
    QString mLogsFileDownloadLinkPath;
    QString mCurrentUpdateTicketId;
    QStringList mLargeFilesIncluded;
    QStringList mLargeFilesToZip;
    int mFilesIndex = 0;
    int mFilesToZipIndex = 0;
    QHash<QString, QString> mLargeFilesAlreadyUploaded;
    // These byte counts are 64-bit because attachments up to MaximumAttachedSize, about 50 times
    // the largest 32-bit int, can add up in them.
    qint64 mAmazonUploadFilesSize = 0;
    qint64 mAmazonUploadFilesAlreadyUploadedSize = 0;
    QDateTime mPreviousUploadInfoRetrievedDate;
    double mTimeIntervalInSeconds = 0;
    qint64 mTotalKiloBytesWritten = 0;
    double mAmazonUploadMaxSpeed = 0;
    double mAmazonUploadMinSpeed = 0;
    QDateTime mAmazonUploadFileStartTime;
};
