// Finding clips of a playlist by their texts (file name, title, album, artist, ignoring case): the match
// count and the next or previous match from a row, with wrap-around. Pure.
#pragma once

#include "clips/SoundClip.h"

#include <QList>
#include <QString>

class PlaylistSearch {
public:
    struct Result {
        int row = -1;         // the match, -1 when none
        bool wrapped = false; // the search went past an end of the list
    };

    // An empty text matches nothing.
    static int matchCount(const QList<SoundClipPtr>& clips, const QString& searchText);
    // The label beside the search field.
    static QString matchLabel(int count);
    // From the row after the selected one, or from the first visible row without a selection.
    static Result findNext(const QList<SoundClipPtr>& clips, const QString& searchText, int firstVisibleRow,
                           int selectedRow);
    // From the row before the selected one, or from the first visible row without a selection.
    static Result findPrevious(const QList<SoundClipPtr>& clips, const QString& searchText,
                               int firstVisibleRow, int selectedRow);
};
