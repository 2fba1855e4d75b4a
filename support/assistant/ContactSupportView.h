// The assistant's first page: the request to look for a solution first and the three choices. Thin over
// ContactSupportModel. Main thread only.
#pragma once

#include <QWidget>

class ContactSupportModel;
class CustomButton;
class QLabel;

class ContactSupportView : public QWidget {
    Q_OBJECT
public:
    explicit ContactSupportView(ContactSupportModel& model, QWidget* parent = nullptr);

    CustomButton* helpCenterButton() const { return mHelpCenter; }
    CustomButton* contactSupportButton() const { return mContactSupport; }
    CustomButton* collectLogsButton() const { return mCollectLogs; }
    QLabel* checkingLabel() const { return mCheckingLabel; }

private:
    CustomButton* mHelpCenter;
    CustomButton* mContactSupport;
    CustomButton* mCollectLogs;
    QLabel* mCheckingLabel;
};
