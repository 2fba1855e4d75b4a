#include "AnalysisBarState.h"

AnalysisBarState::Answer AnalysisBarState::requestOpen() {
    switch (mState) {
    case Opening:
    case Shown:
        return Answer::Nothing;
    case Closing:
        return Answer::RetryLater;
    case Hidden:
        break;
    }
    mState = Opening;
    return Answer::Go;
}

AnalysisBarState::Answer AnalysisBarState::requestClose() {
    switch (mState) {
    case Closing:
    case Hidden:
        return Answer::Nothing;
    case Opening:
        return Answer::RetryLater;
    case Shown:
        break;
    }
    mState = Closing;
    return Answer::Go;
}
