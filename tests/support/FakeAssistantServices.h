// Desktop services for assistant tests: records what would open, answers panels from the test.
#pragma once

#include "support/assistant/SupportAssistantServices.h"

#include <QList>
#include <QStringList>

#include <optional>

// The answers are fixed fields and are not used up: each call returns the same folder or files
// until the test changes them. An unset folder comes back as an empty optional.
class FakeAssistantServices : public SupportAssistantServices {
public:
    bool mainWindow = true;
    std::optional<QString> folder;
    QList<QUrl> files;
    QList<QUrl> opened;
    QStringList revealed;
    // Folder and file panels share this count.
    int panels = 0;

    bool hasMainWindow() const override { return mainWindow; }
    std::optional<QString> chooseFolder(const QString&, const QString&) override {
        ++panels;
        return folder;
    }
    QList<QUrl> chooseFiles() override {
        ++panels;
        return files;
    }
    void openURL(const QUrl& url) override { opened << url; }
    void revealInFileManager(const QString& path) override { revealed << path; }
};
