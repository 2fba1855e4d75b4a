#include "PlaylistSearch.h"

int PlaylistSearch::matchCount(const QList<SoundClipPtr>& clips, const QString& searchText) {
    int count = 0;
    for (const SoundClipPtr& clip : clips)
        if (clip && clip->hasSearchTerm(searchText))
            ++count;
    return count;
}

QString PlaylistSearch::matchLabel(int count) {
    if (count > 1)
        return QStringLiteral("%1 matches").arg(count);
    return count == 1 ? QStringLiteral("1 match") : QStringLiteral("Not found");
}

namespace {
// Examines every clip once, from start in the direction, wrapping at the end of the list; a wrap is no
// step of its own, so a single match is found again from itself and none is skipped. The count and both
// directions match by the same rule, so what the label counts is what the arrows find.
PlaylistSearch::Result search(const QList<SoundClipPtr>& clips, int start, int direction,
                              const QString& searchText) {
    PlaylistSearch::Result result;
    const int n = int(clips.size());
    int position = start;
    for (int examined = 0; examined < n;) {
        if (position < 0 || position >= n) {
            result.wrapped = true;
            position = direction > 0 ? 0 : n - 1;
            continue;
        }
        if (clips[position] && clips[position]->hasSearchTerm(searchText)) {
            result.row = position;
            return result;
        }
        ++examined;
        position += direction;
    }
    return result;
}
} // namespace

PlaylistSearch::Result PlaylistSearch::findNext(const QList<SoundClipPtr>& clips, const QString& searchText,
                                                int firstVisibleRow, int selectedRow) {
    return search(clips, selectedRow >= 0 ? selectedRow + 1 : firstVisibleRow, 1, searchText);
}

PlaylistSearch::Result PlaylistSearch::findPrevious(const QList<SoundClipPtr>& clips,
                                                    const QString& searchText, int firstVisibleRow,
                                                    int selectedRow) {
    return search(clips, selectedRow >= 0 ? selectedRow - 1 : firstVisibleRow, -1, searchText);
}
