// The small window shown whenever no document window is open, so that the program is never left running
// with nothing on screen: the application's menu bar (the application menu gives it one when it is shown)
// and the schedules' state. It hides when a document opens; closing it quits through the usual quit path,
// after a question while schedules wait.
// Main thread.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QLabel;
class QTimer;
class QWidget;
class ScheduleInfo;

namespace platform {
class DocumentController;
}

class ApplicationWindowController : public QObject {
    Q_OBJECT
public:
    struct Host {
        std::function<QList<std::shared_ptr<ScheduleInfo>>()> schedules;
        // The usual quit, with its questions.
        std::function<void()> quit;
        // True once the quit has passed its questions: documents closing then do not bring the window back.
        std::function<bool()> isTerminating;
    };
    explicit ApplicationWindowController(Host host, QObject* parent = nullptr);
    ~ApplicationWindowController() override;

    // From now on the window follows the controller's documents: shown while there are none.
    void followDocuments(platform::DocumentController* controller);
    QWidget* window() const { return mWindow; }

    // One line per schedule: its output's name and whether it is enabled.
    static QString schedulesStateText(const QList<std::shared_ptr<ScheduleInfo>>& schedules);
    // Whether a schedule is enabled and activated, waiting to start its playlists.
    static bool schedulesWait(const QList<std::shared_ptr<ScheduleInfo>>& schedules);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void update();
    void refreshSchedules();
    // Closing the window while schedules wait asks first (Escape cancels); true to go on quitting.
    bool mayQuitWithWaitingSchedules();

    Host mHost;
    QPointer<platform::DocumentController> mDocuments;
    QWidget* mWindow = nullptr;
    QLabel* mSchedulesField = nullptr;
    QTimer* mRefreshTimer = nullptr;
};
