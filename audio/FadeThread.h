// Moves one player's level in a straight line over a duration, 60 steps a second, on a thread of its own;
// it holds while the player is paused or held by its output's outage, and ends when it stops. Configured and
// started on the main thread; the delegate is not retained (a weak reference).
#pragma once

#include "FadeThreadDelegate.h"

#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

class FadeThread : public std::enable_shared_from_this<FadeThread> {
public:
    static constexpr double kStepsPerSecond = 60.0;

    // Make fades with std::make_shared: a running fade keeps itself alive until its run ends, so that the
    // last owner may let go of it anywhere, its own thread included.
    FadeThread() = default;
    ~FadeThread();
    FadeThread(const FadeThread&) = delete;
    FadeThread& operator=(const FadeThread&) = delete;

    quint64 playerIndex() const { return mPlayerIndex; }
    void setPlayerIndex(quint64 index) { mPlayerIndex = index; }
    float startLevel() const { return mStartLevel; }
    void setStartLevel(float level) { mStartLevel = level; }
    float endLevel() const { return mEndLevel.load(); }
    void setEndLevel(float level) { mEndLevel.store(level); }
    float duration() const { return mDuration; }
    void setDuration(float seconds) { mDuration = seconds; }
    bool stopAtEnd() const { return mStopAtEnd; }
    bool fadeOut() const { return mStopAtEnd; }
    void setStopAtEnd(bool stop) { mStopAtEnd = stop; }
    // A fade that takes up the rest of another's course: its first step comes a step after its start, as the
    // course's next step would, not at once.
    void setResumesACourse(bool resumes) { mResumesACourse = resumes; }
    std::weak_ptr<FadeThreadDelegate> delegate() const { return mDelegate; }
    void setDelegate(std::weak_ptr<FadeThreadDelegate> delegate) { mDelegate = std::move(delegate); }

    void start();
    // A new end level for a fade that has not landed yet: the rest of the fade goes there in a straight
    // line over the time it has left. False once it has landed, so that the caller sets the level itself.
    // Any thread.
    bool aimAt(float endLevel);
    // The fade lands no later than that many seconds from now: when it has longer left, the rest goes from
    // where it is to its end level over that time; a shorter fade keeps its own pace. False once it has
    // landed. Any thread.
    bool endWithin(float seconds);
    // An outage of the player's output was noticed only a while after its device last took audio, at
    // since: the fade goes back to where it stood then (its start, when it began later), at level (where its
    // stage stood then), and on from there over the steps it had left; none of its steps after that moment
    // was heard. Taken at its next step. False once it has landed. Any thread.
    bool rewind(std::chrono::steady_clock::time_point since, float level);
    // The seconds a fade that has landed had left at that moment: all of its length when it began later, 0
    // when it had landed by then (or has not landed yet). Any thread.
    double secondsLeftAt(std::chrono::steady_clock::time_point since);
    // When it started, when endWithin last hurried it (the epoch if never), and whether it had landed by
    // that moment. Any thread.
    std::chrono::steady_clock::time_point startedAt() const { return mStartedAt; }
    std::chrono::steady_clock::time_point hurriedAt();
    bool hasLandedBy(std::chrono::steady_clock::time_point moment);
    void cancel() { mCancelled.store(true); }
    bool isCancelled() const { return mCancelled.load(); }
    bool isExecuting() const { return mExecuting.load(); }
    bool isFinished() const { return mFinished.load(); }

    // Fades started whose threads have not ended yet, process-wide. A test that runs the fades on a clock
    // of its own waits on it for every fade to have taken its step.
    static int runningCount();

    // Tests: replaces the 1/60 s sleep of every fade (process-wide); {} restores the real one.
    using Sleeper = std::function<void(double seconds)>;
    static void setSleeperForTesting(Sleeper sleeper);

private:
    void run();
    // The steps due once it wakes: 1, or more when the thread woke late.
    int sleepOneStep();
    void signal(int status);
    // Where it stood at that moment, from its past steps: at its start when it began later.
    struct Past {
        std::chrono::steady_clock::time_point at;
        float stepsTaken;
        bool done; // at its end, its landing still to come
    };
    Past pastAt(std::chrono::steady_clock::time_point moment) const;

    quint64 mPlayerIndex = 0;
    float mStartLevel = 0.0f;
    std::atomic<float> mEndLevel{0.0f};
    std::atomic<float> mEndWithin{std::numeric_limits<float>::infinity()}; // the tightest bound not yet taken
    float mDuration = 0.0f;
    bool mStopAtEnd = false;
    bool mResumesACourse = false;
    std::weak_ptr<FadeThreadDelegate> mDelegate;
    std::atomic<bool> mCancelled{false};
    std::atomic<bool> mExecuting{false};
    std::atomic<bool> mFinished{false};
    std::chrono::steady_clock::time_point mNextStep; // the fade's own thread only
    std::chrono::steady_clock::time_point mStartedAt;
    // Where the fade stood at its last steps (its own thread; read by others once it has landed): an outage
    // is noticed only a while after the device stopped taking audio, and the steps taken meanwhile were never
    // heard.
    static constexpr int kPastSteps = 128;
    Past mPast[kPastSteps];
    int mPastCount = 0;
    std::mutex mLandingMutex; // the last level set against a new aim, a rewind or a hurry
    bool mLanded = false;
    std::chrono::steady_clock::time_point mLandedAt;
    float mStepsAtLanding = 0.0f;
    std::chrono::steady_clock::time_point mHurriedAt;
    std::atomic<bool> mRewindPending{false};
    std::chrono::steady_clock::time_point mRewindSince;
    float mRewindLevel = 0.0f;
};
