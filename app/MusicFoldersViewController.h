// The table that edits the music folders list, with its add and remove buttons; one instance for the run,
// shown by whichever music folders window opened last. Main thread.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class MusicFolders;
class QTableWidget;
class QToolButton;

class MusicFoldersViewController : public QObject {
    Q_OBJECT
public:
    explicit MusicFoldersViewController(MusicFolders& folders, QObject* parent = nullptr);
    ~MusicFoldersViewController() override;

    // Made on first use; the hosting window takes it as its child.
    QWidget* view();
    QTableWidget* tableView();
    QToolButton* addButton();
    QToolButton* removeButton();

    void reloadData();
    // Segment 0 adds (and asks for the folder), 1 removes the selected entry.
    void addRemoveMusicFoldersInfo(int segment);
    void selectFolder();

    // Asks for a folder; empty when cancelled. Tests replace the dialog.
    using FolderChooser = std::function<QString(QWidget* parent)>;
    void setFolderChooser(FolderChooser chooser) { mChooser = std::move(chooser); }

private:
    void selectionDidChange();
    void cellChanged(int row, int column);

    MusicFolders& mFolders;
    QPointer<QWidget> mView;
    QTableWidget* mTable = nullptr;
    QToolButton* mAdd = nullptr;
    QToolButton* mRemove = nullptr;
    FolderChooser mChooser;
    bool mReloading = false;
};
