#include "support/assistant/SupportAssistantServices.h"

#include "platform/FileReveal.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QWidget>

bool DesktopSupportAssistantServices::hasMainWindow() const {
    return mWindow && mWindow->window()->isVisible();
}

std::optional<QString> DesktopSupportAssistantServices::chooseFolder(const QString& message,
                                                                     const QString& prompt) {
    QFileDialog panel(mWindow ? mWindow->window() : nullptr, message);
    panel.setFileMode(QFileDialog::Directory);
    panel.setOption(QFileDialog::ShowDirsOnly);
    panel.setLabelText(QFileDialog::Accept, prompt);
    panel.setWindowModality(Qt::WindowModal);
    if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty())
        return std::nullopt;
    return panel.selectedFiles().constFirst();
}

QList<QUrl> DesktopSupportAssistantServices::chooseFiles() {
    QFileDialog panel(mWindow ? mWindow->window() : nullptr);
    panel.setFileMode(QFileDialog::ExistingFiles);
    panel.setWindowModality(Qt::WindowModal);
    if (panel.exec() != QDialog::Accepted)
        return {};
    return panel.selectedUrls();
}

void DesktopSupportAssistantServices::openURL(const QUrl& url) {
    QDesktopServices::openUrl(url);
}

void DesktopSupportAssistantServices::revealInFileManager(const QString& path) {
    platform::FileReveal::revealPath(path);
}
