/*
 * Decides from a drag's description alone whether the playlist table offers a move, a copy or
 * nothing, and converts a drop row counted before a move into the row the clips hold after it.
 */
#include "PlaylistDropRules.h"

#include "PlaylistDocument.h"

#include <algorithm>

PlaylistDropRules::Verdict PlaylistDropRules::validateDrop(const Proposal& p) {
    if (p.onRow)
        return {Operation::None, true};
    const bool clipData = p.documentType == PlaylistDocument::fileType() ||
                          p.documentType == QStringLiteral("OmbrelPresetDocument");
    if (!clipData)
        return {Operation::Copy, true};
    if (!p.fromThisWindow || p.documentType != PlaylistDocument::fileType())
        return {Operation::Copy, true};
    if (p.row == p.movedRow)
        return {Operation::None, false};
    if (p.sourceOffersOnlyCopy)
        return {Operation::Copy, true};
    QList<int> rows = p.draggedRows;
    std::sort(rows.begin(), rows.end());
    if (rows.isEmpty())
        return {Operation::Move, true};
    const bool contiguous = rows.last() - rows.first() + 1 == rows.size();
    if (!contiguous)
        return {Operation::Move, true};
    // Rows 3 to 5 dropped anywhere from 3 to 6 stay put: 6 is the gap just below the block.
    if (p.row < rows.first() || p.row > rows.last() + 1)
        return {Operation::Move, true};
    // A contiguous block dropped onto itself.
    return {Operation::None, false};
}

int PlaylistDropRules::singleMoveTarget(int from, int to, int count) {
    if (to >= count)
        return count - 1;
    return from < to ? to - 1 : to;
}

// Rows 1, 3 and 6 dropped at 5 start at 5 - 2 = 3.
int PlaylistDropRules::multipleMoveTarget(const QList<int>& rows, int to) {
    return to - int(std::count_if(rows.begin(), rows.end(), [to](int row) { return row < to; }));
}
