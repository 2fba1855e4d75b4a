/*
 * Runs a table of cases through the two functions that say which playlist index follows or
 * precedes a given one. A clip that loops, or loop without chain, gives the same index both ways.
 * Chain steps by one and, with loop on, wraps at the ends; an index outside the list gives -1.
 */
#include "playlist/PlaylistOrder.h"

#include <gtest/gtest.h>

namespace {

// The table fills these fields by position, and swapping two of the bools would still compile, so
// a new order here needs the rows changed too.
struct OrderCase {
    const char* name;
    int index;
    int count;
    bool clipLoops;
    bool loop;
    bool chain;
    int next;
    int previous;
};

// Three clips unless said otherwise; -1 stands for "no clip".
const OrderCase kCases[] = {
    {"not in the list", -1, 3, false, true, true, -1, -1},
    {"index past the end", 3, 3, false, true, true, -1, -1},
    {"self-looping clip repeats even with chain", 1, 3, true, false, true, 1, 1},
    {"loop without chain repeats the clip", 1, 3, false, true, false, 1, 1},
    {"last clip, loop without chain: same clip before wrapping", 2, 3, false, true, false, 2, 2},
    {"last clip wraps with loop and chain", 2, 3, false, true, true, 0, 1},
    {"first clip wraps backwards with loop and chain", 0, 3, false, true, true, 1, 2},
    {"last clip ends the list without loop", 2, 3, false, false, true, -1, 1},
    {"first clip has no previous without loop", 0, 3, false, false, true, 1, -1},
    {"middle clip with chain", 1, 3, false, false, true, 2, 0},
    {"chain and loop off: nothing follows", 0, 2, false, false, false, -1, -1},
    {"single clip with loop and chain plays again", 0, 1, false, true, true, 0, 0},
};

} // namespace

TEST(PlaylistOrder, NextAndPreviousRules) {
    for (const OrderCase& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PlaylistOrder::nextIndex(c.index, c.count, c.clipLoops, c.loop, c.chain), c.next);
        EXPECT_EQ(PlaylistOrder::previousIndex(c.index, c.count, c.clipLoops, c.loop, c.chain), c.previous);
    }
}
