/*
 * Checks the task object's two ways of being changed. The plain setters act at once on the calling
 * thread, and the busy flag and image are derived from the status number. The asynchronous setters
 * are called from a worker thread, and their changes must show up only when the main event loop
 * runs, on the main thread and in call order.
 */
#include "support/QTRBaseTask.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

TEST(BaseTask, StartsIdleAndDerivesBusyAndImageFromTheStatus) {
    QTRBaseTask task("Upload Task");
    EXPECT_EQ(task.taskName(), "Upload Task");
    EXPECT_EQ(task.taskStatus(), 0);
    // QString compares null and empty as equal, so two checks are needed to pin an empty but
    // non-null string.
    EXPECT_FALSE(task.taskStatusString().isNull());
    EXPECT_TRUE(task.taskStatusString().isEmpty());
    EXPECT_FALSE(task.isBusy());
    EXPECT_TRUE(task.statusImage().isEmpty());
    EXPECT_TRUE(task.errorDescription().isNull());

    task.setTaskStatus(1);
    EXPECT_TRUE(task.isBusy());
    // The spies are attached after status 1 is set, so they count only the step from 1 to 2, which
    // turns busy off and brings in the checkmark.
    QSignalSpy busy(&task, &QTRBaseTask::isBusyChanged);
    QSignalSpy image(&task, &QTRBaseTask::statusImageChanged);
    task.setTaskStatus(2);
    EXPECT_EQ(busy.count(), 1);
    EXPECT_EQ(image.count(), 1);
    EXPECT_FALSE(task.isBusy());
    EXPECT_EQ(task.statusImage(), "NewCheckmark");
    task.setTaskStatus(3);
    EXPECT_EQ(task.statusImage(), "NewCross");

    task.setError(QTRTaskError{"com.quintar.upload", 503, "refused", {}});
    EXPECT_EQ(task.errorDescription(), "refused");
}

TEST(BaseTask, AsynchronousSettersArriveOnTheMainThreadInOrder) {
    QTRBaseTask task("Upload Task");
    std::vector<std::pair<QString, bool>> seen; // what changed, and whether on the main thread
    const auto record = [&](const QString& what) {
        seen.emplace_back(what, QThread::currentThread() == qApp->thread());
    };
    // Connecting a lambda without a context object runs it in the emitting thread, so the recorded
    // flag shows where the signal was really emitted.
    QObject::connect(&task, &QTRBaseTask::taskProgressRatioChanged,
                     [&](float ratio) { record(QString::number(ratio)); });
    QObject::connect(&task, &QTRBaseTask::taskStatusChanged,
                     [&] { record("status " + QString::number(task.taskStatus())); });
    QObject::connect(&task, &QTRBaseTask::taskStatusStringChanged, [&] { record(task.taskStatusString()); });
    QObject::connect(&task, &QTRBaseTask::taskRequiresProgressChanged, [&] { record("requires"); });

    std::unique_ptr<QThread> worker(QThread::create([&] {
        task.setStatusAsynchronously(1, "Uploading...");
        task.setRequiresProgressAsynchronously(true);
        for (float ratio : {0.1f, 0.5f, 0.9f})
            task.setProgressAsynchronously(ratio);
    }));
    worker->start();
    // Waiting blocks the main thread without running its event loop, so the queued changes stay
    // undelivered until QTRY_COMPARE below processes events.
    worker->wait();
    EXPECT_TRUE(seen.empty()); // nothing before the main loop runs
    QTRY_COMPARE(seen.size(), size_t(6));
    const std::vector<QString> expected = {"status 1", "Uploading...", "requires", "0.1", "0.5", "0.9"};
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(seen[i].first, expected[i]);
        EXPECT_TRUE(seen[i].second);
    }
    EXPECT_FLOAT_EQ(task.taskProgressRatio(), 0.9f);
    EXPECT_TRUE(task.taskRequiresProgress());
}
