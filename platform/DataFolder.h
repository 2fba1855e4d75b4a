// The data folder the program holds, the one way in to every file of it. The relock says which folder that
// is (the one its lock is on); a path in the data folder, as the program was given it, names the same entry
// in that folder whatever the path leads to meanwhile: a link re-pointed or removed, the folder renamed, or
// another program's folder where this one declined to quit. Nothing here makes the data folder itself. While
// the folder held is gone (removed), what is written in it goes to a holding folder of the program's own,
// and moves into the folder the relock holds next. Any thread.
#pragma once

#include <QString>

#include <memory>

class QObject;

namespace platform {

class DataFolder {
public:
    // What a file is written for: a reader records nothing; what is appended to or replaced while the folder
    // is kept elsewhere moves in that way.
    enum class Use { Read, Append, Replace };
    struct Held;

    // An entry by a path: in the folder held (reached by its descriptor) where the path lies in the data
    // folder, else the path itself. The folder stays open while the entry lives: keep it for as long as its
    // path is used.
    class Entry {
    public:
        // Where to reach it now.
        QString path() const { return mPath; }
        // Its place for a person to read: below the held folder's own path.
        QString shownPath() const;
        bool isInDataFolder() const { return bool(mHeld); }
        // The data folder's entries above it (empty for the folder itself), below the folder held.
        QString relativePath() const { return mRelative; }
        // The folder held itself, which only the relock makes.
        QString heldFolderPath() const;
        // Another entry of the same folder held, by its path below it.
        Entry at(const QString& relativePath) const;
        // The entry of that name beside this one.
        Entry sibling(const QString& name) const;
        // Keeps the folder open for as long as owner lives (a file written in parts).
        void keepWhile(QObject* owner) const;

    private:
        friend class DataFolder;
        std::shared_ptr<Held> mHeld;
        QString mRelative;
        QString mPath;
    };

    static Entry entry(const QString& path, Use use = Use::Read);

    // The relock's: from now on the folder open at descriptor (reopened here, so that the caller keeps its
    // own) holds the entries of pathAsGiven; resolvedFolder names it in messages. Whatever was kept meanwhile
    // moves in. descriptor -1: paths stand for themselves again.
    static void hold(const QString& pathAsGiven, const QString& resolvedFolder, int descriptor);
    // Whether what is written in the data folder is kept elsewhere (the folder held is gone), and where.
    static bool isKeeping();
    static QString keepingFolder();
    // The data folder's path as given; empty when none is held.
    static QString pathAsGiven();
};

} // namespace platform
