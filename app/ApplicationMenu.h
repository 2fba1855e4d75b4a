// The application's menu bar: application, file, edit, view, playlist and window commands. Linux desktops
// have no global menu bar, so every main window gets its own bar over the same shared actions. Main thread.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class AppDelegate;
class QAction;
class QMenu;
class QMenuBar;
class PlaylistWindowEditing;
class QUrl;
class QUndoStack;
class QuintarApplication;
namespace platform {
class Document;
}
class QWidget;

class ApplicationMenu : public QObject {
    Q_OBJECT
public:
    // Without the application object the about, support and quit commands are left out.
    explicit ApplicationMenu(AppDelegate& delegate, QuintarApplication* application = nullptr,
                             QObject* parent = nullptr);
    ~ApplicationMenu() override;

    // An action by its name ("preferences", "newPlaylist", ...); none when there is no such command.
    QAction* action(const QString& name) const;
    QMenuBar* makeMenuBar(QWidget* parent) const;
    // From now on each main window that has a layout gets a bar when it is first shown; dialogs do not.
    void installOnWindows();
    // Opens the document, or tells why it could not.
    void openURL(const QUrl& url);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAction* addAction(const QString& name, const QString& title, const QKeySequence& shortcut);
    void openDocument();
    void fillRecentMenu();
    // The enable/disable item of the schedule in the schedule window's current tab, when there is one.
    QAction* currentScheduleMenuItem() const;
    // The active window's document, its editing when it is a playlist, and its undo stack (a playlist's or
    // the window's own).
    platform::Document* frontDocument() const;
    PlaylistWindowEditing* frontPlaylistEditing() const;
    QUndoStack* frontUndoStack() const;
    void saveFrontDocument(bool askForLocation);
    // The focused text field's step, else the front window's; a beep when there is none.
    void undoOrRedo(bool undo);
    // Enables the items for the active window before a menu opens.
    void updateItems();
    // The text field the Edit items work on, or none (they work on the playlist's table).
    QWidget* focusedTextField() const;
    void updateCloseItem();

    AppDelegate& mDelegate;
    QuintarApplication* mApplication;
    struct Menu;
    QList<Menu*> mMenus;
    std::unique_ptr<QMenu> mRecentMenu;
    QPointer<QWidget> mLastFocusedWidget;
};
