// What the assistant's pages ask of the desktop: whether there is a main window to attach panels to, the
// folder and file panels, the browser and the file manager. Alerts go through platform::AlertPresenter.
// One seam, so that the pages' logic runs in tests without dialogs. Main thread only.
#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

class QWidget;

class SupportAssistantServices {
public:
    virtual ~SupportAssistantServices() = default;

    virtual bool hasMainWindow() const = 0;
    // A folder chosen in a panel, none when the panel was cancelled.
    virtual std::optional<QString> chooseFolder(const QString& message, const QString& prompt) = 0;
    // Files chosen in a panel (folders cannot be chosen); empty when cancelled.
    virtual QList<QUrl> chooseFiles() = 0;
    virtual void openURL(const QUrl& url) = 0;
    // Shows the item selected in a file-manager window.
    virtual void revealInFileManager(const QString& path) = 0;
};

// The desktop's own: panels are window-modal on the given window, which is the main window while shown.
class DesktopSupportAssistantServices : public SupportAssistantServices {
public:
    explicit DesktopSupportAssistantServices(QWidget* window) : mWindow(window) {}

    bool hasMainWindow() const override;
    std::optional<QString> chooseFolder(const QString& message, const QString& prompt) override;
    QList<QUrl> chooseFiles() override;
    void openURL(const QUrl& url) override;
    void revealInFileManager(const QString& path) override;

private:
    QWidget* const mWindow;
};
