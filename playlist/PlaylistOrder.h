// Which clip follows or precedes another in a playlist, from the loop and chain options.
// Pure logic over row indexes; PlaylistDocument and the playback code call it on the main thread.
#pragma once

class PlaylistOrder {
public:
    // index is the clip's row, -1 when the clip is not in the list; the answer is a row, or -1 for none.
    // A clip that loops by itself, or loop without chain, repeats; otherwise loop wraps at the ends.
    static int nextIndex(int index, int count, bool clipLoopsItself, bool loop, bool chain);
    static int previousIndex(int index, int count, bool clipLoopsItself, bool loop, bool chain);
};
