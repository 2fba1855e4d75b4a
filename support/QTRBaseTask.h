// Observable state of one long-running job. Lives on the main thread: observers (signals) are told on
// the setter's thread, and the job hops to the main thread through the asynchronous setters, which take
// effect in call order. shouldCancel may be set and read from any thread.
#pragma once

#include "support/QTRTaskError.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <mutex>
#include <optional>

class QTRBaseTask : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString taskName READ taskName WRITE setTaskName NOTIFY taskNameChanged)
    Q_PROPERTY(int taskStatus READ taskStatus WRITE setTaskStatus NOTIFY taskStatusChanged)
    Q_PROPERTY(QString taskStatusString READ taskStatusString WRITE setTaskStatusString NOTIFY
                   taskStatusStringChanged)
    Q_PROPERTY(bool taskRequiresProgress READ taskRequiresProgress WRITE setTaskRequiresProgress NOTIFY
                   taskRequiresProgressChanged)
    Q_PROPERTY(float taskProgressRatio READ taskProgressRatio WRITE setTaskProgressRatio NOTIFY
                   taskProgressRatioChanged)
    Q_PROPERTY(bool isBusy READ isBusy NOTIFY isBusyChanged)
    Q_PROPERTY(QString statusImage READ statusImage NOTIFY statusImageChanged)
    Q_PROPERTY(QString errorDescription READ errorDescription NOTIFY errorChanged)

public:
    enum Status { NotStarted = 0, Busy = 1, Finished = 2, Failed = 3 };

    explicit QTRBaseTask(const QString& name, QObject* parent = nullptr);

    bool shouldCancel() const { return mShouldCancel; }
    void setShouldCancel(bool shouldCancel) { mShouldCancel = shouldCancel; }

    QString taskName() const;
    void setTaskName(const QString& name);
    int taskStatus() const { return mTaskStatus; }
    void setTaskStatus(int status);
    QString taskStatusString() const;
    void setTaskStatusString(const QString& text);
    bool taskRequiresProgress() const { return mTaskRequiresProgress; }
    void setTaskRequiresProgress(bool requiresProgress);
    float taskProgressRatio() const { return mTaskProgressRatio; }
    void setTaskProgressRatio(float ratio);
    std::optional<QTRTaskError> error() const;
    void setError(const std::optional<QTRTaskError>& error);

    bool isBusy() const { return mTaskStatus == Busy; }
    // Name of the application image for the status: "NewCheckmark", "NewCross" or empty.
    QString statusImage() const;
    QString errorDescription() const;

    // From any thread; applied on the main thread in call order.
    void setStatusAsynchronously(int status, const QString& description);
    void setRequiresProgressAsynchronously(bool requiresProgress);
    void setProgressAsynchronously(float ratio);

signals:
    void taskNameChanged();
    void taskStatusChanged();
    void taskStatusStringChanged();
    void taskRequiresProgressChanged();
    void taskProgressRatioChanged(float ratio);
    void isBusyChanged();
    void statusImageChanged();
    void errorChanged();

private:
    std::atomic<bool> mShouldCancel{false};
    std::atomic<int> mTaskStatus{NotStarted};
    std::atomic<bool> mTaskRequiresProgress{false};
    std::atomic<float> mTaskProgressRatio{0.0f};
    mutable std::mutex mTextMutex; // the texts and the error are read from the job's threads too
    QString mTaskName;
    QString mTaskStatusString = QStringLiteral("");
    std::optional<QTRTaskError> mError;
};
