// The music folders list: entries with a "musicFolderPath", edited in a table and stored under
// "musicFoldersInfos". Loaded from the preferences when made; removal saves at once, additions and edits
// reach the file at the next save. Main thread.
#pragma once

#include <QString>
#include <QVariantList>

class UserDefaults;

class MusicFolders {
public:
    static inline const QString PreferenceKey = QStringLiteral("musicFoldersInfos");
    static inline const QString PathKey = QStringLiteral("musicFolderPath");

    // The store defaults to the application's own.
    explicit MusicFolders(UserDefaults* defaults = nullptr);

    QVariantList musicFoldersInfos() const { return mInfos; }
    void setMusicFoldersInfos(const QVariantList& infos) { mInfos = infos; }
    int count() const { return int(mInfos.size()); }
    // Empty for a new entry or a row out of range.
    QString pathAt(int row) const;
    void setPathAt(int row, const QString& path);

    // Appends an empty entry; answers its row.
    int addEntry();
    // Removes the entry and saves the list; false for a row out of range.
    bool removeEntryAtRow(int row);
    // The remove button: a row is selected and the list is not empty.
    bool canRemove(int selectedRow) const { return selectedRow >= 0 && selectedRow < count(); }

    void saveMusicFoldersToPreferences();
    // Access to the folders needs no grant here.
    bool startAccessingMusicFolders() const { return true; }

private:
    UserDefaults& defaults() const;

    UserDefaults* mDefaults;
    QVariantList mInfos;
};
