// The sheet of a playlist window that lists the clips whose files the program was denied, one
// SoundClipAccessDeniedTableCellView a row; Done closes it and refreshes the playlist's rows. Main thread.
#pragma once

#include "RowTableView.h"

#include "clips/SoundClip.h"

#include <QDialog>
#include <QList>

#include <functional>

class MusicFoldersVerificationPanel : public QDialog, public RowTableView::DataSource {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 35;

    MusicFoldersVerificationPanel(std::function<QList<SoundClipPtr>()> clips, std::function<void()> done,
                                  QWidget* parent = nullptr);
    RowTableView* musicFoldersVerificationTableView() const { return mTable; }
    // Orders the sheet out with return code 1 and refreshes the playlist's rows.
    void musicFoldersVerificationDone();

    int numberOfRowsInTableView(RowTableView* table) override;
    int heightOfRow(RowTableView* table, int row) override;
    QWidget* viewForRow(RowTableView* table, int row) override;

private:
    std::function<QList<SoundClipPtr>()> mClips;
    std::function<void()> mDone;
    RowTableView* mTable = nullptr;
};
