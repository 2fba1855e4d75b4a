/*
 * Keeps the list of folder entries in memory and writes it to a preferences store. Entries are
 * variant maps held in row order, so the row numbers of the table index the list directly. Edits
 * change only memory until a save, which writes the whole list under one key.
 */
#include "MusicFolders.h"

#include "core/UserDefaults.h"

MusicFolders::MusicFolders(UserDefaults* store) : mDefaults(store) {
    // Only dictionaries are entries; anything else in the file is left out.
    for (const QVariant& entry : defaults().arrayForKey(PreferenceKey))
        if (entry.typeId() == QMetaType::QVariantMap)
            mInfos << entry;
}

UserDefaults& MusicFolders::defaults() const {
    return mDefaults ? *mDefaults : UserDefaults::sharedUserDefaults();
}

QString MusicFolders::pathAt(int row) const {
    if (row < 0 || row >= count())
        return {};
    return mInfos.at(row).toMap().value(PathKey).toString();
}

void MusicFolders::setPathAt(int row, const QString& path) {
    if (row < 0 || row >= count())
        return;
    // toMap() returns a copy, so the changed map has to be put back into the list. Other keys of
    // the entry survive.
    QVariantMap entry = mInfos.at(row).toMap();
    entry.insert(PathKey, path);
    mInfos[row] = entry;
}

int MusicFolders::addEntry() {
    mInfos << QVariantMap();
    return count() - 1;
}

bool MusicFolders::removeEntryAtRow(int row) {
    if (row < 0 || row >= count())
        return false;
    mInfos.removeAt(row);
    saveMusicFoldersToPreferences();
    return true;
}

void MusicFolders::saveMusicFoldersToPreferences() {
    defaults().setArray(mInfos, PreferenceKey);
    defaults().synchronize();
}
