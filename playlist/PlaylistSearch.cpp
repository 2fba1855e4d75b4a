#include "PlaylistSearch.h"

bool PlaylistSearch::stringContainsString(const QString& string, const QString& searchText) {
    return !searchText.isEmpty() && string.toUpper().contains(searchText.toUpper());
}

int PlaylistSearch::matchCount(const QList<SoundClipPtr>& clips, const QString& searchText) {
    int count = 0;
    for (const SoundClipPtr& clip : clips)
        if (clip && stringContainsString(clip->displayName(), searchText))
            ++count;
    return count;
}

QString PlaylistSearch::matchLabel(int count) {
    if (count > 1)
        return QStringLiteral("%1 matches").arg(count);
    return count == 1 ? QStringLiteral("1 match") : QStringLiteral("Not found");
}

PlaylistSearch::Result PlaylistSearch::findNext(const QList<SoundClipPtr>& clips, const QString& searchText,
                                                int firstVisibleRow, int selectedRow) {
    Result result;
    const int n = int(clips.size());
    int position = selectedRow >= 0 ? selectedRow + 1 : firstVisibleRow;
    // A wrap takes one of the n steps, as an examined clip does.
    for (int step = 0; step < n; ++step) {
        if (position >= 0 && position < n) {
            if (clips[position] && clips[position]->hasSearchTerm(searchText)) {
                result.row = position;
                return result;
            }
            ++position;
        } else {
            result.wrapped = true;
            position = 0;
        }
    }
    return result;
}

PlaylistSearch::Result PlaylistSearch::findPrevious(const QList<SoundClipPtr>& clips,
                                                    const QString& searchText, int firstVisibleRow,
                                                    int selectedRow) {
    Result result;
    const int n = int(clips.size());
    int position = selectedRow >= 0 ? selectedRow - 1 : firstVisibleRow;
    for (int step = 0; step < n; ++step) {
        if (position >= 0 && position < n) {
            if (clips[position] && stringContainsString(clips[position]->displayName(), searchText)) {
                result.row = position;
                return result;
            }
            --position;
        } else {
            result.wrapped = true;
            position = n - 1;
        }
    }
    return result;
}
