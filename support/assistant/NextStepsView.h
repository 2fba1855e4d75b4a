// The assistant's last page: what to do next, the logs link to copy, and the button that opens the
// helpdesk or reveals the saved archive. Thin over NextStepsModel; opens the new-request form by itself
// the first time it comes on screen. Main thread only.
#pragma once

#include "support/assistant/NextStepsModel.h"

#include <QWidget>

class CopyButton;
class CustomButton;
class QScrollArea;

class NextStepsView : public QWidget {
    Q_OBJECT
public:
    NextStepsView(std::unique_ptr<NextStepsModel> model, SupportAssistantServices& services,
                  QWidget* parent = nullptr);
    ~NextStepsView() override;

    NextStepsModel& model() const { return *mModel; }
    CustomButton* button() const { return mButton; }
    CopyButton* copyButton() const { return mCopyButton; }
    QScrollArea* scrollArea() const { return mScrollArea; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<NextStepsModel> mModel;
    CustomButton* mButton = nullptr;
    CopyButton* mCopyButton = nullptr;
    QScrollArea* mScrollArea = nullptr;
};
