// The window that explains how to give the application read access to the folders it needs, with the
// application's icon to drag. Main thread only.
#pragma once

#include "platform/WindowController.h"

#include <QString>

class QLabel;

class FullDiskAccessWindowController : public platform::WindowController {
    Q_OBJECT
public:
    static inline const QString MessageTemplate = QStringLiteral(
        "$APP_NAME cannot read some of the folders it needs: your home folder or your music folders. Give "
        "your "
        "user read access to them (in your file manager, under Properties > Permissions), then check again.");

    explicit FullDiskAccessWindowController(QString applicationName, QObject* parent = nullptr);

    static QString withApplicationName(QString text, const QString& applicationName);
    QString messageText() const;
    // Modal; answers 1 when the window closes.
    int runModal();

signals:
    // The user dragged the application's icon somewhere.
    void iconDragEnded();

protected:
    QWidget* makeWindow() override;
    void windowDidLoad() override;

private:
    QString mApplicationName;
    QLabel* mMessageTextField = nullptr;
};
