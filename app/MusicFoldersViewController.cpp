/*
 * Shows the folder list in a one-column table and carries edits both ways. Typing in a cell, the
 * add button and the folder chooser write to the list and save it, while reloadData() copies the
 * list back into the cells. A flag tells cell changes made by the reload from those made by the
 * user. The widgets are built on demand and may be destroyed by their window, after which the next
 * call to view() builds new ones.
 */
#include "MusicFoldersViewController.h"

#include "app/MusicFolders.h"

#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

MusicFoldersViewController::MusicFoldersViewController(MusicFolders& folders, QObject* parent)
    : QObject(parent), mFolders(folders) {
    mChooser = [](QWidget* parentWidget) {
        return QFileDialog::getExistingDirectory(parentWidget, tr("Choose a Music Folder"), QDir::homePath());
    };
}

MusicFoldersViewController::~MusicFoldersViewController() {
    // The guarded pointer is null when the window has already destroyed the view, and deleting
    // null does nothing.
    delete mView.data();
}

QWidget* MusicFoldersViewController::view() {
    if (mView)
        return mView;
    // Reached again after a window took the previous view down with it. The table and button
    // pointers are plain ones, so they are valid only while mView is set, and all of them are
    // renewed here.
    mView = new QWidget;
    mTable = new QTableWidget(0, 1, mView);
    mTable->setObjectName(QStringLiteral("musicFolderPath"));
    mTable->setHorizontalHeaderLabels({tr("Music Folder")});
    mTable->horizontalHeader()->setStretchLastSection(true);
    mTable->verticalHeader()->hide();
    mTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    mTable->setSelectionMode(QAbstractItemView::SingleSelection);
    mAdd = new QToolButton(mView);
    mAdd->setText(QStringLiteral("+"));
    mRemove = new QToolButton(mView);
    mRemove->setText(QStringLiteral("−"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(mAdd);
    buttons->addWidget(mRemove);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(mView);
    layout->addWidget(mTable);
    layout->addLayout(buttons);
    connect(mAdd, &QToolButton::clicked, this, [this] { addRemoveMusicFoldersInfo(0); });
    connect(mRemove, &QToolButton::clicked, this, [this] { addRemoveMusicFoldersInfo(1); });
    connect(mTable, &QTableWidget::itemSelectionChanged, this,
            &MusicFoldersViewController::selectionDidChange);
    connect(mTable, &QTableWidget::cellChanged, this, &MusicFoldersViewController::cellChanged);
    reloadData();
    return mView;
}

QTableWidget* MusicFoldersViewController::tableView() {
    view();
    return mTable;
}

QToolButton* MusicFoldersViewController::addButton() {
    view();
    return mAdd;
}

QToolButton* MusicFoldersViewController::removeButton() {
    view();
    return mRemove;
}

void MusicFoldersViewController::reloadData() {
    if (!mView)
        return;
    // Setting items and texts below emits cellChanged; without the flag each reload would write
    // the cells back and save the list.
    mReloading = true;
    // Read before the row count changes, since shrinking the table can move the current row.
    const int selected = mTable->currentRow();
    mTable->setRowCount(mFolders.count());
    // Only the rows whose folder changed: a cell being typed in keeps what is typed until its edit ends.
    for (int row = 0; row < mFolders.count(); ++row) {
        QTableWidgetItem* item = mTable->item(row, 0);
        if (!item)
            mTable->setItem(row, 0, new QTableWidgetItem(mFolders.pathAt(row)));
        else if (item->text() != mFolders.pathAt(row))
            item->setText(mFolders.pathAt(row));
    }
    if (selected >= 0 && selected < mFolders.count())
        mTable->selectRow(selected);
    mReloading = false;
    // Called directly because the remove button also depends on the number of entries, which can
    // change without a selection signal.
    selectionDidChange();
}

void MusicFoldersViewController::selectionDidChange() {
    if (!mView)
        return;
    const QModelIndexList rows = mTable->selectionModel()->selectedRows();
    mRemove->setEnabled(!rows.isEmpty() && mFolders.canRemove(rows.first().row()));
}

void MusicFoldersViewController::cellChanged(int row, int column) {
    if (mReloading || column != 0)
        return;
    mFolders.setPathAt(row, mTable->item(row, 0)->text());
    // Saved at once: otherwise an edit would wait for the next removal and be lost at quit.
    mFolders.saveMusicFoldersToPreferences();
}

void MusicFoldersViewController::addRemoveMusicFoldersInfo(int segment) {
    view();
    if (segment == 0) {
        // The new row is selected first because selectFolder() works on the current row.
        // Cancelling the chooser leaves the entry in the list with an empty path.
        const int row = mFolders.addEntry();
        reloadData();
        mTable->selectRow(row);
        selectFolder();
    } else if (segment == 1) {
        const QModelIndexList rows = mTable->selectionModel()->selectedRows();
        if (!rows.isEmpty() && mFolders.removeEntryAtRow(rows.first().row()))
            reloadData();
    }
}

void MusicFoldersViewController::selectFolder() {
    // -1 stands for both no view and no current row, so the chooser opens only when there is an
    // entry to fill.
    const int row = mView ? mTable->currentRow() : -1;
    if (row < 0 || !mChooser)
        return;
    const QString path = mChooser(mView);
    if (path.isEmpty())
        return;
    mFolders.setPathAt(row, path);
    mFolders.saveMusicFoldersToPreferences();
    // setPathAt() changes only the list; the reload brings the path into the cell.
    reloadData();
}
