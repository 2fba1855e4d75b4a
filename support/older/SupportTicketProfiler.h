// The older support window's collector: holds the customer's form, finds the computer's model, reads the
// system profile and the journal, copies the application's and the computer's support files into a folder
// the window made, and zips folders. The window calls each step on the main thread; the long ones run on
// worker threads and answer its delegate on the main thread. Nothing is cancelled.
#pragma once

#include "support/DiagnosticsEnvironment.h"
#include "support/ProfilerApplicationInfo.h"
#include "support/older/SupportTicketProfilerDelegate.h"

#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <QVariantList>

#include <optional>

class SupportTicketProfiler : public QObject {
    Q_OBJECT
public:
    static inline const QString AdministratorPasswordRequired =
        QStringLiteral("The administrator password is required to do this.");

    // The delegate is not owned and must outlive the collector.
    SupportTicketProfiler(SupportTicketProfilerDelegate* delegate, ProfilerApplicationInfo application,
                          DiagnosticsEnvironment environment = {},
                          QString bundleIdentifier = QStringLiteral("com.quintarmedia.VelmoriaOmbrel"),
                          QObject* parent = nullptr);

    // The form, its texts made safe for JSON.
    QString yourName() const { return makeStringComplientForJsonFormat(mYourName); }
    void setYourName(const QString& text) { mYourName = text; }
    // As typed, for the form's field.
    QString typedName() const { return mYourName; }
    QString yourCompany() const { return makeStringComplientForJsonFormat(mYourCompany); }
    void setYourCompany(const QString& text) { mYourCompany = text; }
    QString email() const { return makeStringComplientForJsonFormat(mEmail); }
    void setEmail(const QString& text);
    QString title() const { return makeStringComplientForJsonFormat(mTitle); }
    void setTitle(const QString& text) { mTitle = text; }
    QString endUserCompany() const { return makeStringComplientForJsonFormat(mEndUserCompany); }
    void setEndUserCompany(const QString& text) { mEndUserCompany = text; }
    QString problemDescription() const { return mProblemDescription; }
    void setProblemDescription(const QString& text) { mProblemDescription = text; }
    QString requesterType() const { return mRequesterType; }
    void setRequesterType(const QString& text) { mRequesterType = text; }
    bool agree() const { return mAgree; }
    void setAgree(bool agree) { mAgree = agree; }
    bool alreadySearchedInDB() const { return mAlreadySearchedInDB; }
    void setAlreadySearchedInDB(bool searched) { mAlreadySearchedInDB = searched; }
    // The incident, or 1 January 1970 00:00 UTC without one.
    QDateTime occuredDate() const;
    void setOccuredDate(const std::optional<QDateTime>& date) { mOccuredDate = date; }
    bool hasOccuredDate() const { return mOccuredDate.has_value(); }
    QStringList& filesInvolved() { return mFilesInvolved; }
    void setSupportFilesPath(const QStringList& paths) { mSupportFilesPath = paths; }
    QString applicationName() const { return mApplicationName; }
    QString version() const { return mVersion; }

    QString deviceModelName() const { return mDeviceModelName; }
    QVariantList xmlSystemProfile() const { return mXmlSystemProfile; }

    static bool dateIsBetween(const QDateTime& date, const QDateTime& start, const QDateTime& end);
    static QString makeStringComplientForJsonFormat(const QString& text);
    // The characters after the key up to the end character, the end or index 100,000; none without the key.
    static std::optional<QString> stringBetween(const QString& key, const QString& text, QChar endCharacter);

    // Long steps: they answer the delegate.
    void getDeviceModelName();
    void gatherXmlSystemProfileThread();
    void collectLogsToPath(const QString& folder);
    // Zips the folder named in archivePath's parent ("<folder>.zip" beside it); answers supportFolderZipped
    // or largeFolderZipped.
    void zipFolderAtPath(const QString& archivePath, bool isLargeFileUploadFolder);

    // The journal from one day before the incident; the file it is written to.
    QStringList unifiedLogArguments() const;
    QString unifiedLogFileName() const;

    // The copies, each into the given folder.
    void copyFilesInvolvedAtPath(const QString& folder) const;
    void copySupportFilesAtPath(const QString& folder) const;
    void copyApplicationSpecificFilesFolderToPath(const QString& folder) const;
    void copyStreamingPresetsFolderToPath(const QString& folder) const;
    void copyStreamDeckFolderToPath(const QString& folder) const;
    void copyActionsFolderToPath(const QString& folder) const;
    void copyQuintarApplicationsSpecificFilesFolderToPath(const QString& folder) const;
    void copyUserQuintarPreferencesFolderToPath(const QString& folder) const;
    void copyPreferencesFilesAtPath(const QString& folder) const;
    void copyUserLogsFolderToPath(const QString& folder) const;
    void copyCrashLogToPath(const QString& folder) const;
    void copyCrashReporterFolderToPath(const QString& folder) const;
    void copySystemLogsToPath(const QString& folder) const;
    // The system-log files of the incident window, in the order they are copied.
    QStringList systemLogFiles() const;

    // One item under its own name into a folder; folders whole, links not followed.
    static bool copyItem(const QString& source, const QString& destinationFolder);

private:
    void copyEach(const QStringList& sources, const QString& destinationFolder) const;
    void copyFlat(const QStringList& roots, const QString& destinationFolder) const;

    SupportTicketProfilerDelegate* const mDelegate;
    const ProfilerApplicationInfo mApplication;
    const DiagnosticsEnvironment mEnvironment;
    const QString mBundleIdentifier;
    QString mApplicationName;
    QString mVersion;
    QString mYourName, mYourCompany, mEmail, mTitle, mProblemDescription, mRequesterType, mEndUserCompany;
    bool mAgree = false;
    bool mAlreadySearchedInDB = false;
    std::optional<QDateTime> mOccuredDate;
    QStringList mFilesInvolved;
    QStringList mSupportFilesPath;
    QString mDeviceModelName = QStringLiteral("unknown_device");
    QVariantList mXmlSystemProfile;
    QString mXmlSystemProfileText;
};
