#include "support/assistant/SupportAssistantState.h"

void SupportAssistantState::setSupportViewState(SupportViewState state) {
    if (state == mSupportViewState)
        return;
    mSupportViewState = state;
    emit supportViewStateChanged(state);
}

void SupportAssistantState::setSupportOption(SupportOption option) {
    if (option == mSupportOption)
        return;
    mSupportOption = option;
    emit supportOptionChanged(option);
}
