// The support assistant's root view: the maker's logo above the page shown, the first page or a new
// incident page each time it is entered. Owns the state the pages share. Main thread only.
#pragma once

#include "support/assistant/SupportAssistantContext.h"
#include "support/assistant/SupportAssistantState.h"

#include <QPointer>
#include <QWidget>

#include "support/assistant/ContactSupportView.h"
#include "support/assistant/IncidentInfoView.h"
class ContactSupportModel;
class QVBoxLayout;

class MainView : public QWidget {
    Q_OBJECT
public:
    static constexpr int Width = 460;
    static constexpr int Height = 570;

    explicit MainView(SupportAssistantContext context, QWidget* parent = nullptr);
    ~MainView() override;

    SupportAssistantState& state() { return mState; }
    SupportAssistantServices& services() const { return *mServices; }
    ContactSupportModel& contactSupportModel() const { return *mContactSupportModel; }
    // The page shown: one of the two.
    ContactSupportView* contactSupportView() const { return mContactSupportView; }
    IncidentInfoView* incidentInfoView() const { return mIncidentInfoView; }

private:
    void showPage(SupportViewState page);

    const SupportAssistantContext mContext;
    SupportAssistantState mState;
    std::shared_ptr<SupportAssistantServices> mServices;
    ContactSupportModel* mContactSupportModel;
    QVBoxLayout* mColumn;
    QPointer<ContactSupportView> mContactSupportView;
    QPointer<IncidentInfoView> mIncidentInfoView;
};
