// The support assistant's window: a fixed-size window around MainView that floats above the application's
// windows while the application is active, at the position it was last left. Main thread only.
#pragma once

#include "support/assistant/SupportAssistantContext.h"

#include "platform/WindowController.h"

class MainView;

class ContactSupportWindowController : public platform::WindowController {
    Q_OBJECT
public:
    static inline const QString FrameAutosaveName = QStringLiteral("ContactSupportWindowFrameAutosave");
    enum Level { NormalWindowLevel = 0, FloatingWindowLevel = 3 };

    explicit ContactSupportWindowController(SupportAssistantContext context, QObject* parent = nullptr);
    ~ContactSupportWindowController() override;

    MainView* mainView() const { return mMainView; }
    int windowLevel() const { return mLevel; }

    // The key of the saved position in the platform's standard defaults.
    static QString frameDefaultsKey();

protected:
    QWidget* makeWindow() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setWindowLevel(int level);
    void saveFrame() const;

    const SupportAssistantContext mContext;
    MainView* mMainView = nullptr;
    int mLevel = FloatingWindowLevel;
};
