/*
 * Turns action pages into property-list files or drag data and back. Reading goes from bytes to a
 * root value, then through setActionsWithDictionaries, which fills the key list, and
 * keepOneActionPerKey, which cuts it to the model's key count and sets the rest aside. Saving
 * joins both parts again in actionDictionaries, so a page opened under a smaller model does not
 * lose stored keys. That cut works on the list setActionsWithDictionaries remembered, so it has to
 * come after that call and after the final device type is set.
 */
#include "streamdeck/QTRStreamDeckActionPage.h"

#include "platform/PlistValue.h"
#include "platform/PropertyList.h"
#include "platform/RegularFile.h"
#include "platform/SystemLog.h"
#include "streamdeck/QTRStreamDeckAction.h"
#include "streamdeck/QTRStreamDeckController.h"
#include "streamdeck/QTRStreamDeckDevice.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <stdio.h>

// Becomes part of the MIME type under which pages are dragged, so a changed value makes drags
// between programs built with different values unrecognisable.
const QString QTRStreamDeckActionPage::pasteboardType =
    QStringLiteral("com.quintarmedia.QTRStreamDeckActionPage");

namespace {
const QString kDisplayName = QStringLiteral("displayName");
const QString kDeviceType = QStringLiteral("deviceType");
const QString kActions = QStringLiteral("actions");
const QString kFilePath = QStringLiteral("filePath");
const QString kSortOrder = QStringLiteral("sortOrder");
const QString kDescription = QStringLiteral("description");
const QString kExtension = QStringLiteral(".plist");

QString mimeType() {
    return QStringLiteral("application/x-") + QTRStreamDeckActionPage::pasteboardType;
}

// The type of a legacy page from its number of keys.
int legacyTypeForCount(qsizetype count) {
    // Six keys give Mini, 7 to 10 Neo, 11 to 15 Classic, 16 to 32 XL, and 33 or more Unknown. An
    // empty list counts as Mini.
    if (count < 7)
        return QTRStreamDeckDevice::Mini;
    if (count <= 10)
        return QTRStreamDeckDevice::Neo;
    if (count <= 15)
        return QTRStreamDeckDevice::Classic;
    if (count <= 32)
        return QTRStreamDeckDevice::XL;
    return QTRStreamDeckDevice::Unknown;
}

// Folders, hidden entries and files of other kinds count as taken names too. Just the last
// extension is dropped, so "Mix 1.2.plist" gives "Mix 1.2".
QStringList pageNamesInFolder(const QString& folder) {
    QStringList names;
    const QStringList entries =
        QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString& entry : entries)
        names.append(QFileInfo(entry).completeBaseName());
    return names;
}

// Page files are outside data: a number that is not finite or does not fit its field reads as 0.
int storedDeviceType(const QVariant& value) {
    // Text goes through Qt's own conversion: "3" gives 3, and text that is not a number gives 0.
    return platform::PlistValue::isNumber(value) ? platform::PlistValue::fittingInteger<int>(value)
                                                 : value.toInt();
}

uint storedSortOrder(const QVariant& value) {
    return platform::PlistValue::isNumber(value) ? platform::PlistValue::fittingInteger<uint>(value)
                                                 : value.toUInt();
}

} // namespace

QTRStreamDeckActionPage::QTRStreamDeckActionPage() {
    // Counting starts at 1, so no page gets identity 0 from here. The counter is a plain static
    // without a lock, which is enough on the main thread alone.
    static quint64 lastIdentity = 0;
    mIdentity = ++lastIdentity;
}

std::shared_ptr<QTRStreamDeckActionPage> QTRStreamDeckActionPage::newPage(int deviceType) {
    const QString path = filePathForNewUntitledPageWithDeviceType(deviceType);
    if (path.isEmpty())
        return nullptr;
    auto page = std::make_shared<QTRStreamDeckActionPage>();
    page->mFilePath = path;
    // The name is taken from the chosen path, so the two agree from the start: ".../Untitled
    // 2.plist" gives "Untitled 2".
    page->mDisplayName = QFileInfo(path).completeBaseName();
    page->mDeviceType = deviceType;
    const int keys = QTRStreamDeckDevice::numberOfKeysOnDeviceType(deviceType);
    for (int index = 0; index < keys; ++index)
        page->mActions.append(QTRStreamDeckAction::emptyAction());
    // The file is written before the page is handed out, because until it exists the next new page
    // would be given the same path.
    if (!page->writePage())
        return nullptr;
    return page;
}

std::shared_ptr<QTRStreamDeckActionPage> QTRStreamDeckActionPage::fromFile(const QString& path,
                                                                           int deviceType) {
    auto page = std::make_shared<QTRStreamDeckActionPage>();
    if (!page->loadPageWithFileAtPath(path))
        return nullptr;
    // The file is what names and places the page, whatever it says inside.
    page->mDisplayName = QFileInfo(path).completeBaseName();
    page->mFilePath = path;
    // The folder's type must be in place before the cut below, which asks it for the number of
    // keys.
    page->mDeviceType = deviceType;
    page->keepOneActionPerKey(true);
    return page;
}

// Run this once after each setActionsWithDictionaries. A second run finds the list already cut,
// clears the set-aside entries and returns, and the next save would then drop them from the file.
void QTRStreamDeckActionPage::keepOneActionPerKey(bool readFromFile) {
    // Outside data: a file can hold any number of actions, and the editor makes a key view for each.
    const int keys = QTRStreamDeckDevice::numberOfKeysOnDeviceType(mDeviceType);
    mExtraActionDictionaries.clear();
    // A type with no known key count keeps all its actions, since there is nothing to measure them
    // against.
    if (keys <= 0 || mActions.size() <= keys)
        return;
    // Only what the file stored, not the empty keys added for the type it was read as.
    mExtraActionDictionaries = mStoredActionDictionaries.mid(keys);
    mActions.resize(keys);
    // A drag parses the pasteboard at every enter, move and drop: only a read of the file says it.
    if (!readFromFile)
        return;
    platform::SystemLog::write(
        QStringLiteral("Stream Deck page \"%1\": %2 actions beyond the %3 keys of its model are not shown; "
                       "its file keeps them")
            .arg(mDisplayName)
            .arg(mExtraActionDictionaries.size())
            .arg(keys));
}

bool QTRStreamDeckActionPage::loadPageWithFileAtPath(const QString& path) {
    // A FIFO or a device in the pages folder is not a page.
    const auto data = platform::readRegularFile(path, std::numeric_limits<qint32>::max());
    if (!data)
        return false;
    mFilePath = path;
    const QVariant root = platform::PropertyList::read(*data);
    if (root.typeId() == QMetaType::QVariantMap)
        return readPropertyList(root);
    // The legacy form is a bare list of actions with neither name nor type, so the type is worked
    // out from the length and the name from the file.
    if (root.typeId() == QMetaType::QVariantList) {
        const QVariantList entries = root.toList();
        // Set before the actions, unlike in readPropertyList, so that a short legacy list is
        // filled up with empty actions to the key count of the guessed model.
        mDeviceType = legacyTypeForCount(entries.size());
        setActionsWithDictionaries(entries);
        mDisplayName = QFileInfo(path).completeBaseName();
        return true;
    }
    return false;
}

// Entries that are absent leave the member as it was, so even an empty dictionary is accepted. The
// stored file path is not read: the path given to loadPageWithFileAtPath stands.
bool QTRStreamDeckActionPage::readPropertyList(const QVariant& root) {
    const QVariantMap dictionary = root.toMap();
    // The actions before the type, so a stored page keeps the number of actions it has.
    if (dictionary.contains(kActions))
        setActionsWithDictionaries(dictionary.value(kActions).toList());
    if (dictionary.contains(kDisplayName))
        mDisplayName = dictionary.value(kDisplayName).toString();
    if (dictionary.contains(kDeviceType))
        mDeviceType = storedDeviceType(dictionary.value(kDeviceType));
    if (dictionary.contains(kSortOrder))
        mSortOrder = storedSortOrder(dictionary.value(kSortOrder));
    return true;
}

// Position in the list is the key index, so no entry is skipped: one that is not a dictionary is
// read as an empty dictionary and the later ones keep their keys.
void QTRStreamDeckActionPage::setActionsWithDictionaries(const QVariantList& dictionaries) {
    QList<std::shared_ptr<QTRStreamDeckAction>> actions;
    for (const QVariant& entry : dictionaries) {
        const QVariantMap dictionary = entry.toMap();
        auto action = QTRStreamDeckAction::fromDictionary(dictionary);
        // The description stands in for a name just where the entry has no name entry at all; a
        // name stored as empty text stays empty.
        if (action->displayName().isEmpty() && !dictionary.contains(kDisplayName) &&
            dictionary.contains(kDescription))
            action->setDisplayName(dictionary.value(kDescription).toString());
        actions.append(action);
    }
    // Padding follows the type the page has at this moment, so a caller that wants it sets
    // mDeviceType first. Entries beyond the key count are left in for keepOneActionPerKey to cut.
    const int keys = QTRStreamDeckDevice::numberOfKeysOnDeviceType(mDeviceType);
    while (actions.size() < keys)
        actions.append(QTRStreamDeckAction::emptyAction());
    mActions = actions;
    // Kept without the padding, so that keepOneActionPerKey can tell stored entries from added
    // ones.
    mStoredActionDictionaries = dictionaries;
    mExtraActionDictionaries.clear();
}

QVariantList QTRStreamDeckActionPage::actionDictionaries() const {
    QVariantList dictionaries;
    // A null action is written as a default one. Leaving it out would move each later action one
    // key forward at the next load.
    for (const auto& action : mActions)
        dictionaries.append(action ? action->dictionary() : QTRStreamDeckAction().dictionary());
    return dictionaries + mExtraActionDictionaries;
}

QVariantMap QTRStreamDeckActionPage::dictionary() const {
    QVariantMap dictionary;
    // A null string is replaced by an empty one, so the entry holds text that is not null.
    dictionary.insert(kDisplayName, mDisplayName.isNull() ? QStringLiteral("") : mDisplayName);
    dictionary.insert(kDeviceType, qint64(mDeviceType));
    dictionary.insert(kActions, actionDictionaries());
    dictionary.insert(kFilePath, mFilePath.isNull() ? QStringLiteral("") : mFilePath);
    dictionary.insert(kSortOrder, qint64(mSortOrder));
    return dictionary;
}

bool QTRStreamDeckActionPage::writePage() const {
    // A page that was never given a path has nowhere to be saved.
    if (mFilePath.isEmpty())
        return false;
    return platform::PropertyList::writeFile(mFilePath, dictionary());
}

QString QTRStreamDeckActionPage::propertyList() const {
    QString error;
    const QByteArray data =
        platform::PropertyList::write(dictionary(), platform::PropertyList::Format::XML, &error);
    // Empty output marks failure; the reason goes to the log and the caller gets a null string.
    if (data.isEmpty()) {
        platform::SystemLog::write(error);
        return {};
    }
    return QString::fromUtf8(data);
}

// Offers the page in up to three forms: its own type, which fromMimeData reads back, the same XML
// as plain text, and the file's URL if there is a path. When the page cannot be turned into text,
// the data is left untouched.
void QTRStreamDeckActionPage::writeToMimeData(QMimeData* data) const {
    const QString text = propertyList();
    if (!data || text.isEmpty())
        return;
    data->setData(mimeType(), text.toUtf8());
    data->setText(text);
    if (!mFilePath.isEmpty())
        data->setUrls({QUrl::fromLocalFile(mFilePath)});
}

std::shared_ptr<QTRStreamDeckActionPage>
QTRStreamDeckActionPage::fromPasteboardPropertyList(const QByteArray& data) {
    const QVariant root = platform::PropertyList::read(data);
    if (root.typeId() != QMetaType::QVariantMap)
        return nullptr;
    const QVariantMap dictionary = root.toMap();
    // The sort order may be missing and then stays 0. A bare legacy list was already turned away
    // above, as it carries no name or path.
    for (const QString& key : {kDisplayName, kFilePath, kDeviceType, kActions})
        if (!dictionary.contains(key))
            return nullptr;
    auto page = std::make_shared<QTRStreamDeckActionPage>();
    page->mDisplayName = dictionary.value(kDisplayName).toString();
    page->mFilePath = dictionary.value(kFilePath).toString();
    // Type, then actions, then the cut: the padding and the cut both use the type. Here the type
    // comes from the data itself, as there is no folder to decide it.
    page->mDeviceType = storedDeviceType(dictionary.value(kDeviceType));
    page->setActionsWithDictionaries(dictionary.value(kActions).toList());
    page->keepOneActionPerKey(false);
    if (dictionary.contains(kSortOrder))
        page->mSortOrder = storedSortOrder(dictionary.value(kSortOrder));
    return page;
}

std::shared_ptr<QTRStreamDeckActionPage> QTRStreamDeckActionPage::fromMimeData(const QMimeData* data) {
    if (!data || !data->hasFormat(mimeType()))
        return nullptr;
    return fromPasteboardPropertyList(data->data(mimeType()));
}

bool QTRStreamDeckActionPage::setDisplayName(const QString& name, QString* error) {
    // A page without a name just takes the new one: no check is made and no file is touched or
    // written.
    if (mDisplayName.isEmpty()) {
        mDisplayName = name;
        return true;
    }
    if (name == mDisplayName)
        return true;
    auto refuse = [&](const QString& reason) {
        if (error)
            *error = reason;
        return false;
    };
    // A leading dot would hide the page from the next load; a slash would move it out of its folder.
    if (name.trimmed().isEmpty() || name.contains(QLatin1Char('/')) || name.startsWith(QLatin1Char('.')))
        return refuse(QStringLiteral("\"%1\" cannot be used as a page name.").arg(name));
    const QString folder = QFileInfo(mFilePath).absolutePath();
    const QString target = folder + QLatin1Char('/') + name + kExtension;
    // rename() would silently replace another page's file.
    if (QFileInfo::exists(target))
        return refuse(QStringLiteral("A page named \"%1\" already exists.").arg(name));
    const QByteArray from = QFile::encodeName(mFilePath);
    const QByteArray to = QFile::encodeName(target);
    // Another program could create the target after the check above. With RENAME_NOREPLACE the
    // kernel itself refuses to replace it, in the same step as the move.
    int moved = ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
    // EINVAL comes from a file system that does not know the flag, ENOSYS from a kernel without
    // the call. Other errors, such as a target that now exists, are not tried again.
    if (moved != 0 && (errno == EINVAL || errno == ENOSYS) && !QFileInfo::exists(target))
        moved = std::rename(from.constData(), to.constData()); // a file system without no-replace renames
    if (moved != 0)
        return refuse(QStringLiteral("The page \"%1\" could not be renamed to \"%2\": %3")
                          .arg(mDisplayName, name, QString::fromLocal8Bit(std::strerror(errno))));
    // Name and path change once the file has moved, so a refused rename leaves both matching the
    // old file. The write then stores them inside the file; the result reports the move alone,
    // because fromFile takes the name from the file name.
    mDisplayName = name;
    mFilePath = target;
    writePage();
    return true;
}

// The object keeps its path, so a later writePage would create the file again.
void QTRStreamDeckActionPage::deletePageFile() {
    if (!mFilePath.isEmpty())
        QFile::remove(mFilePath);
}

// With "Untitled.plist" and "Untitled 1.plist" present, the result is "Untitled 2.plist". Nothing
// is created here, so the name is not reserved until the caller writes the file.
QString QTRStreamDeckActionPage::filePathForNewUntitledPageWithDeviceType(int deviceType) {
    const QString folder =
        QTRStreamDeckController::pathToStreamDeckUserPagesFolderForDeviceWithType(deviceType);
    if (folder.isEmpty())
        return {};
    const QString base = QStringLiteral("Untitled");
    QString name = base;
    // Past "Untitled 99" counting goes on: a new page never replaces a file.
    for (int n = 1; QFileInfo::exists(folder + QLatin1Char('/') + name + kExtension); ++n)
        name = QStringLiteral("%1 %2").arg(base).arg(n);
    return folder + QLatin1Char('/') + name + kExtension;
}

// A page "Work" whose file is in the folder gets "Work copy 1.plist" beside it. A name not found
// in the folder is used unchanged.
QString QTRStreamDeckActionPage::pathForCopyOfPage(const QTRStreamDeckActionPage& page) {
    const QString folder = QFileInfo(page.filePath()).absolutePath();
    const QString name =
        generateUniqueDisplayName(page.displayName(), pageNamesInFolder(folder), true, QStringLiteral(" "));
    return folder + QLatin1Char('/') + name + kExtension;
}

std::shared_ptr<QTRStreamDeckActionPage>
QTRStreamDeckActionPage::copyOfPageWithFile(const QTRStreamDeckActionPage& page) {
    const QString copyPath = pathForCopyOfPage(page);
    // Copies what is on disk, so changes not yet saved are left out. QFile::copy refuses to
    // overwrite, so a file that appeared under that name gives null.
    if (!QFile::copy(page.filePath(), copyPath))
        return nullptr;
    return fromFile(copyPath, page.deviceType());
}

QString QTRStreamDeckActionPage::generateUniqueDisplayName(const QString& name, const QStringList& existing,
                                                           bool forCopy, const QString& separator) {
    if (!existing.contains(name))
        return name;
    QString base = name;
    if (forCopy) {
        const QStringList parts = name.split(separator);
        bool isNumber = false;
        // A copy of a copy counts on from the first name: "Work copy 1" splits into three parts
        // and the base becomes "Work", giving "Work copy 2" if that is free. "copy 1" has just two
        // parts and stays whole, so its copy is "copy 1 copy 1".
        if (parts.size() > 2) {
            parts.last().toLong(&isNumber);
            if (isNumber && parts[parts.size() - 2] == QStringLiteral("copy"))
                base = parts.mid(0, parts.size() - 2).join(separator);
        }
    }
    // Takes the lowest free number, so gaps left by removed pages are filled. The list is finite,
    // so a free candidate is found.
    for (long n = 1;; ++n) {
        const QString candidate = forCopy ? base + separator + QStringLiteral("copy %1").arg(n)
                                          : base + separator + QString::number(n);
        if (!existing.contains(candidate))
            return candidate;
    }
}

std::shared_ptr<QTRStreamDeckAction> QTRStreamDeckActionPage::actionAtIndex(int index) const {
    if (index < 0 || index >= mActions.size())
        return nullptr;
    return mActions[index];
}

// A bad index or a null action is ignored, and the list keeps its length. The file is not written;
// that is left to the caller.
void QTRStreamDeckActionPage::setActionAtIndex(const std::shared_ptr<QTRStreamDeckAction>& action,
                                               int index) {
    if (index < 0 || index >= mActions.size() || !action)
        return;
    mActions[index] = action;
}

QString QTRStreamDeckActionPage::deviceTypeName() const {
    return QTRStreamDeckDevice::deviceTypeNameForDeviceType(mDeviceType);
}

// Gives the last saved state under a new identity, without unsaved changes. Unlike fromFile, name
// and type come from inside a dictionary file, so the cut follows the type stored there.
std::shared_ptr<QTRStreamDeckActionPage> QTRStreamDeckActionPage::copy() const {
    auto page = std::make_shared<QTRStreamDeckActionPage>();
    if (!page->loadPageWithFileAtPath(mFilePath))
        return nullptr;
    page->keepOneActionPerKey(true);
    return page;
}
