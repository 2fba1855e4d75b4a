// One page of keys for one keypad model: a named list of actions, one per key, kept as one property-list
// file in the model's folder. The display name is the file name. Main thread only.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <memory>

class QMimeData;
class QTRStreamDeckAction;

class QTRStreamDeckActionPage {
public:
    static const QString pasteboardType;

    QTRStreamDeckActionPage();

    // A new untitled page of that model with one empty action per key, written at once; null when the
    // model folder cannot be had or the file cannot be written.
    static std::shared_ptr<QTRStreamDeckActionPage> newPage(int deviceType);
    // The page of a file; the file name, the path and the folder's type win over what the file says. The
    // file itself is left as it is until the page is saved. Null when it cannot be read.
    static std::shared_ptr<QTRStreamDeckActionPage> fromFile(const QString& path, int deviceType);
    // Null unless the property list holds a name, a path, a type and the actions.
    static std::shared_ptr<QTRStreamDeckActionPage> fromPasteboardPropertyList(const QByteArray& data);
    static std::shared_ptr<QTRStreamDeckActionPage> fromMimeData(const QMimeData* data);

    bool loadPageWithFileAtPath(const QString& path);
    bool writePage() const;
    // The page dictionary as XML property list text; empty on failure.
    QString propertyList() const;
    void writeToMimeData(QMimeData* data) const;

    // Renames the page and its file. Refused (false, with the reason) for an empty name, one with "/" or a
    // leading ".", and when another file already has the name; the page then keeps its name.
    bool setDisplayName(const QString& name, QString* error = nullptr);
    void deletePageFile();

    static QString filePathForNewUntitledPageWithDeviceType(int deviceType);
    static QString pathForCopyOfPage(const QTRStreamDeckActionPage& page);
    // A new page of its own: the page's file copied under the unique copy name and opened. Null when the
    // copy cannot be made.
    static std::shared_ptr<QTRStreamDeckActionPage> copyOfPageWithFile(const QTRStreamDeckActionPage& page);
    // A name not among the existing ones: "Page copy 1", "Page copy 2"... or "Name 1", "Name 2"...
    static QString generateUniqueDisplayName(const QString& name, const QStringList& existing, bool forCopy,
                                             const QString& separator);

    std::shared_ptr<QTRStreamDeckAction> actionAtIndex(int index) const;
    void setActionAtIndex(const std::shared_ptr<QTRStreamDeckAction>& action, int index);
    void setActionsWithDictionaries(const QVariantList& dictionaries);
    // One per key, then the stored actions beyond the model's keys as they were read.
    QVariantList actionDictionaries() const;
    QVariantMap dictionary() const;
    QString deviceTypeName() const;
    // The page read again from its file.
    std::shared_ptr<QTRStreamDeckActionPage> copy() const;

    // Which page this object is, whatever its name and file: every object read or made anew is a page of
    // its own until it takes another's place in the page list, and with it that page's identity.
    quint64 identity() const { return mIdentity; }
    void takeIdentityOf(const QTRStreamDeckActionPage& page) { mIdentity = page.mIdentity; }

    const QString& displayName() const { return mDisplayName; }
    const QString& filePath() const { return mFilePath; }
    void setFilePath(const QString& path) { mFilePath = path; }
    uint sortOrder() const { return mSortOrder; }
    void setSortOrder(uint sortOrder) { mSortOrder = sortOrder; }
    int deviceType() const { return mDeviceType; }
    void setDeviceType(int deviceType) { mDeviceType = deviceType; }
    // At most one per key of the model.
    const QList<std::shared_ptr<QTRStreamDeckAction>>& actions() const { return mActions; }
    void setActions(const QList<std::shared_ptr<QTRStreamDeckAction>>& actions) { mActions = actions; }

private:
    // Sets the stored actions past the model's key count aside: they are not shown, but a save keeps them
    // (a page moved between model folders gets them back in its own). Logged when read from the file.
    void keepOneActionPerKey(bool readFromFile);
    bool readPropertyList(const QVariant& root);

    quint64 mIdentity;
    QString mDisplayName;
    QString mFilePath;
    uint mSortOrder = 0;
    int mDeviceType = 0;
    QList<std::shared_ptr<QTRStreamDeckAction>> mActions;
    // The dictionaries last given to setActionsWithDictionaries, and those of them beyond the keys.
    QVariantList mStoredActionDictionaries;
    QVariantList mExtraActionDictionaries;
};
