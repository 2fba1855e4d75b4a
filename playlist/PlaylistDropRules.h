// What a drag over the playlist table may do, and where moved or duplicated rows land. Pure.
#pragma once

#include <QList>
#include <QString>

class PlaylistDropRules {
public:
    enum class Operation { None, Copy, Move };

    struct Proposal {
        bool onRow = false;                // a drop on a row rather than between rows
        QString documentType;              // of the clip data; empty for files and music tracks
        bool fromThisWindow = false;       // this window wrote the clip data last
        int row = 0;                       // the proposed drop row (between rows)
        int movedRow = -1;                 // first row of this window's last copy or drag
        bool sourceOffersOnlyCopy = false; // the user holds the copy modifier
        QList<int> draggedRows;            // this window's dragged rows
    };
    struct Verdict {
        Operation operation = Operation::None;
        bool isDragging = true; // the table keeps showing a drag over it
    };
    static Verdict validateDrop(const Proposal& proposal);

    // Where one moved row lands: the last row when dropped at or past the end, the row before the drop
    // row when moving down, else the drop row.
    static int singleMoveTarget(int from, int to, int count);
    // Where one duplicated row lands: the drop row, at most the end.
    static int singleCopyTarget(int to, int count) { return to >= count ? count : to; }
    // First row of several moved rows once they are out of the list: the drop row less the dragged rows
    // above it.
    static int multipleMoveTarget(const QList<int>& rows, int to);
};
