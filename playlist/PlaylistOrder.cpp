#include "PlaylistOrder.h"

namespace {

// One rule for both directions: step is +1 for the next clip, -1 for the previous one.
int follow(int index, int count, bool clipLoopsItself, bool loop, bool chain, int step) {
    if (index < 0 || index >= count)
        return -1;
    if (clipLoopsItself)
        return index;
    if (!chain && loop)
        return index;
    const int end = step > 0 ? count - 1 : 0;
    if (index == end)
        return loop ? count - 1 - end : -1;
    return chain ? index + step : -1;
}

} // namespace

int PlaylistOrder::nextIndex(int index, int count, bool clipLoopsItself, bool loop, bool chain) {
    return follow(index, count, clipLoopsItself, loop, chain, +1);
}

int PlaylistOrder::previousIndex(int index, int count, bool clipLoopsItself, bool loop, bool chain) {
    return follow(index, count, clipLoopsItself, loop, chain, -1);
}
