#include "audio/FadeThread.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Records what a fade does; its playback status can be scripted per step.
class RecordingDelegate : public FadeThreadDelegate {
public:
    int setSoundPlayerVolume(float level) override {
        std::function<void()> hook;
        {
            std::lock_guard lock(mMutex);
            levels.push_back(level);
            if (levels.size() == hookAtLevel)
                hook = onLevel;
        }
        if (hook)
            hook();
        return 0;
    }
    int currentPlaybackStatus() override {
        std::lock_guard lock(mMutex);
        ++asked;
        if (pausedAsks > 0 && asked > pauseAfter && asked <= pauseAfter + pausedAsks)
            return 1;
        if (stopAfter > 0 && asked > stopAfter)
            return 0;
        return 2;
    }
    void signalFadeStatusChanged(int status, bool stopsAtEnd) override {
        statuses.push_back(status);
        lastStopsAtEnd = stopsAtEnd;
    }
    std::vector<float> recordedLevels() {
        std::lock_guard lock(mMutex);
        return levels;
    }

    std::vector<int> statuses; // main thread
    bool lastStopsAtEnd = false;
    int pauseAfter = 0, pausedAsks = 0, stopAfter = 0;
    size_t hookAtLevel = 0; // onLevel runs, on the fade's thread, once this many levels were set
    std::function<void()> onLevel;

private:
    std::mutex mMutex;
    std::vector<float> levels;
    int asked = 0;
};

class FadeThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        FadeThread::setSleeperForTesting([this](double seconds) { mSlept += seconds; });
    }
    void TearDown() override { FadeThread::setSleeperForTesting({}); }

    std::vector<float> run(RecordingDelegate& d, const std::shared_ptr<RecordingDelegate>& owner, float from,
                           float to, float duration, bool stopAtEnd = false,
                           std::shared_ptr<FadeThread> fade = std::make_shared<FadeThread>()) {
        fade->setStartLevel(from);
        fade->setEndLevel(to);
        fade->setDuration(duration);
        fade->setStopAtEnd(stopAtEnd);
        fade->setDelegate(owner);
        fade->start();
        for (int i = 0; i < 5000 && (d.statuses.empty() || d.statuses.back() != 0); ++i) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        for (int i = 0; i < 1000 && fade->isExecuting(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_FALSE(fade->isExecuting());
        return d.recordedLevels();
    }
    double mSlept = 0.0;
};

} // namespace

TEST_F(FadeThreadTest, FadeOutFollowsTheLineAtSixtyStepsASecond) {
    auto d = std::make_shared<RecordingDelegate>();
    const auto levels = run(*d, d, 1.0f, 0.0f, 2.0f, true);
    ASSERT_EQ(levels.size(), 121u); // the start, 119 steps, the end
    EXPECT_EQ(levels.front(), 1.0f);
    for (int i = 1; i <= 119; ++i)
        EXPECT_NEAR(levels[i], 1.0 - i / 120.0, 1e-5) << i;
    EXPECT_EQ(levels.back(), 0.0f);
    EXPECT_EQ(d->statuses, (std::vector<int>{2, 0}));
    EXPECT_TRUE(d->lastStopsAtEnd);
    EXPECT_NEAR(mSlept, 2.0, 1.0 / 60 + 1e-9);
}

TEST_F(FadeThreadTest, EdgeCasesEndOnTheEndLevel) {
    struct Case {
        float from, to, duration;
        std::vector<float> levels;
        std::vector<int> statuses;
    };
    const Case cases[] = {
        {0.5f, 0.5f, 1.0f, {0.5f, 0.5f}, {2, 0}}, // equal levels: a fade-out that ends at the first step
        {0.0f, 1.0f, 0.0f, {0.0f, 1.0f}, {1, 0}}, // no time: the start, one step, the end
        {0.3f, 0.3f, 0.0f, {0.3f, 0.3f}, {2, 0}}, // 0/0: straight to the end
        // A duration that is not a finite positive number is no fade, as no time is.
        {1.0f, 0.0f, std::numeric_limits<float>::infinity(), {1.0f, 0.0f}, {2, 0}},
        {1.0f, 0.0f, -2.0f, {1.0f, 0.0f}, {2, 0}},
        {0.0f, 1.0f, std::numeric_limits<float>::quiet_NaN(), {0.0f, 1.0f}, {1, 0}},
    };
    for (const Case& c : cases) {
        auto d = std::make_shared<RecordingDelegate>();
        EXPECT_EQ(run(*d, d, c.from, c.to, c.duration), c.levels)
            << c.from << "->" << c.to << " in " << c.duration;
        EXPECT_EQ(d->statuses, c.statuses);
    }
}

TEST_F(FadeThreadTest, PauseHoldsTheLevelAndAStopEndsTheFade) {
    auto paused = std::make_shared<RecordingDelegate>();
    paused->pauseAfter = 10;
    paused->pausedAsks = 30;
    const auto held = run(*paused, paused, 0.0f, 1.0f, 1.0f);
    ASSERT_EQ(held.size(), 61u); // the pause adds no level, only time
    for (size_t i = 1; i < held.size(); ++i)
        EXPECT_GE(held[i], held[i - 1]);
    EXPECT_NEAR(mSlept, 1.0 + 30 / 60.0, 2.0 / 60);

    auto stopped = std::make_shared<RecordingDelegate>();
    stopped->stopAfter = 20;
    const auto ended = run(*stopped, stopped, 1.0f, 0.0f, 2.0f);
    ASSERT_EQ(ended.size(), 22u);
    EXPECT_EQ(ended.back(), 0.0f);
    EXPECT_EQ(stopped->statuses, (std::vector<int>{2, 0}));
    for (float level : ended)
        EXPECT_GE(level, 0.0f);
}

// A fade aimed elsewhere on its way (a fader moved during a fade-in) goes there in a straight line over the
// time it has left, and ends there; once landed it takes no aim, and its caller sets the level itself.
TEST_F(FadeThreadTest, AFadeAimedElsewhereGoesThereInTheTimeItHasLeft) {
    auto d = std::make_shared<RecordingDelegate>();
    auto fade = std::make_shared<FadeThread>();
    d->hookAtLevel = 21; // the start and 20 steps: 1/3 of the way up
    d->onLevel = [fade] { EXPECT_TRUE(fade->aimAt(0.2f)); };
    const auto levels = run(*d, d, 0.0f, 1.0f, 1.0f, false, fade);
    ASSERT_EQ(levels.size(), 61u) << "the same steps, the same time";
    EXPECT_NEAR(levels[20], 1.0 / 3, 1e-5);
    for (size_t i = 21; i < 60; ++i)
        EXPECT_NEAR(levels[i], 1.0 / 3 - (i - 20) * (1.0 / 3 - 0.2) / 40, 1e-5) << i;
    EXPECT_EQ(levels.back(), 0.2f);
    EXPECT_NEAR(mSlept, 1.0, 1.0 / 60 + 1e-9);
    EXPECT_FALSE(fade->aimAt(0.7f));
    EXPECT_EQ(d->recordedLevels().back(), 0.2f);
}

// A fade keeps its own length on a busy machine: a thread that got no time for a while (here, a third of a
// second inside one step) takes the steps that came due meanwhile at once, instead of ending that much later.
TEST_F(FadeThreadTest, AFadeWhoseThreadWokeLateEndsAtItsOwnLength) {
    FadeThread::setSleeperForTesting({}); // the steps' real clock
    auto d = std::make_shared<RecordingDelegate>();
    d->hookAtLevel = 10;
    d->onLevel = [] { std::this_thread::sleep_for(std::chrono::milliseconds(330)); };
    auto fade = std::make_shared<FadeThread>();
    fade->setStartLevel(1.0f);
    fade->setEndLevel(0.0f);
    fade->setDuration(0.6f);
    fade->setDelegate(d);
    const auto since = std::chrono::steady_clock::now();
    fade->start();
    while (!fade->isFinished() && std::chrono::steady_clock::now() - since < std::chrono::seconds(5))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const double lasted = std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
    EXPECT_LT(lasted, 0.6 + 0.15) << "it ended later than its length";
    EXPECT_GT(lasted, 0.6 - 0.05);
    const auto levels = d->recordedLevels();
    EXPECT_EQ(levels.back(), 0.0f);
    for (size_t i = 1; i < levels.size(); ++i)
        EXPECT_LE(levels[i], levels[i - 1]);
}
