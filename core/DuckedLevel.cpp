#include "core/DuckedLevel.h"

void DuckedLevel::duckedFrom(double faderDB, double level, double duckedFaderDB) {
    mDuck = Duck{faderDB, level, duckedFaderDB};
}

std::optional<double> DuckedLevel::faderDBBefore() const {
    if (!mDuck)
        return std::nullopt;
    return mDuck->faderDB;
}

std::optional<double> DuckedLevel::levelBefore(double faderDB) const {
    if (!mDuck || float(faderDB) != float(mDuck->duckedFaderDB))
        return std::nullopt;
    return mDuck->level;
}
