/*
 * Shows a window-modal sheet with a table of clips, acting itself as the table's data source. It
 * holds no list of its own: the clips function is called anew for each row count and each cell, so
 * the rows follow the current state.
 */
#include "MusicFoldersVerificationPanel.h"

#include "SoundClipAccessDeniedTableCellView.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

MusicFoldersVerificationPanel::MusicFoldersVerificationPanel(std::function<QList<SoundClipPtr>()> clips,
                                                             std::function<void()> done, QWidget* parent)
    : QDialog(parent), mClips(std::move(clips)), mDone(std::move(done)) {
    setObjectName(QStringLiteral("musicFoldersVerificationPanel"));
    setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("The program may not read these files:"), this));
    mTable = new RowTableView(this);
    mTable->setObjectName(QStringLiteral("musicFoldersVerificationTableView"));
    mTable->setRowHeight(kRowHeight);
    layout->addWidget(mTable, 1);
    auto* button = new QPushButton(tr("Done"), this);
    connect(button, &QPushButton::clicked, this, [this] { musicFoldersVerificationDone(); });
    layout->addWidget(button, 0, Qt::AlignRight);
    resize(520, 320);
    mTable->setDataSource(this);
}

void MusicFoldersVerificationPanel::musicFoldersVerificationDone() {
    // This is QDialog::done, not the mDone callback: the sheet is hidden and its result set before
    // the callback runs.
    done(1);
    if (mDone)
        mDone();
}

int MusicFoldersVerificationPanel::numberOfRowsInTableView(RowTableView*) {
    return mClips ? int(mClips().size()) : 0;
}

int MusicFoldersVerificationPanel::heightOfRow(RowTableView*, int) {
    return kRowHeight;
}

QWidget* MusicFoldersVerificationPanel::viewForRow(RowTableView*, int row) {
    // The list may have shrunk since the rows were counted, so the row is checked against this
    // fresh copy.
    const QList<SoundClipPtr> clips = mClips ? mClips() : QList<SoundClipPtr>();
    if (row < 0 || row >= clips.size())
        return nullptr;
    auto* cell = new SoundClipAccessDeniedTableCellView;
    cell->setSoundClip(clips[row]);
    return cell;
}
