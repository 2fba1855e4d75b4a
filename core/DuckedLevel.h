// What a duck keeps so that the way back returns to the level exactly: the fader's place and the level
// before the duck, and where the duck left the fader. Going back from the ducked place again by the
// ducking level would land elsewhere: every hop rounds, and a level read back from what a control shows
// is rounded further. Main thread.
#pragma once

#include <optional>

class DuckedLevel {
public:
    // A duck moved the fader from faderDB (the level being level) to duckedFaderDB.
    void duckedFrom(double faderDB, double level, double duckedFaderDB);
    void forget() { mDuck.reset(); }

    // Where the fader stood before the duck, also once it was moved since.
    std::optional<double> faderDBBefore() const;
    // The level before the duck, while the fader still stands where the duck left it (the fader's own
    // precision decides: a float).
    std::optional<double> levelBefore(double faderDB) const;
    bool standsDucked(double faderDB) const { return levelBefore(faderDB).has_value(); }

private:
    struct Duck {
        double faderDB, level, duckedFaderDB;
    };
    std::optional<Duck> mDuck;
};
