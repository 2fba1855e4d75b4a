// What the assistant's root view shares with its pages: the page shown and the path chosen. The first page
// changes both; the root view follows the page. Main thread only.
#pragma once

#include "support/assistant/SupportViewState.h"

#include <QObject>

class SupportAssistantState : public QObject {
    Q_OBJECT
public:
    explicit SupportAssistantState(QObject* parent = nullptr) : QObject(parent) {}

    SupportViewState supportViewState() const { return mSupportViewState; }
    void setSupportViewState(SupportViewState state);
    SupportOption supportOption() const { return mSupportOption; }
    void setSupportOption(SupportOption option);

signals:
    void supportViewStateChanged(SupportViewState state);
    void supportOptionChanged(SupportOption option);

private:
    SupportViewState mSupportViewState = SupportViewState::contactSupport;
    SupportOption mSupportOption = SupportOption::contactSupport;
};
