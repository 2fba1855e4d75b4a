// The states of a playlist window's analysis bar while it opens and closes: a request against a running
// animation waits and tries again, two requests one way are one. Main thread.
#pragma once

class AnalysisBarState {
public:
    enum State { Opening = 0, Shown = 1, Closing = 2, Hidden = 3 };
    enum class Answer { Nothing, RetryLater, Go };
    static constexpr int RetryMilliseconds = 200;

    State state() const { return mState; }
    // Go moves to Opening (or Closing); the caller animates and then reports the end.
    Answer requestOpen();
    Answer requestClose();
    void openingEnded() { mState = Shown; }
    void closingEnded() { mState = Hidden; }

private:
    State mState = Hidden;
};
