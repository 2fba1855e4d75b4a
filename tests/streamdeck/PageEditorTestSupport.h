// The page editor's test fixture: a controller over a fake watcher in a fresh home, with its editor.
#pragma once

#include "StreamDeckTestSupport.h"
#include "TestHome.h"

#include "platform/SystemLog.h"
#include "streamdeck/QTRStreamDeckCustomTableView.h"
#include "streamdeck/QTRStreamDeckPageList.h"
#include "streamdeck/QTRStreamDeckPagesArrayController.h"
#include "streamdeck/QTRStreamDeckWindowController.h"

#include <QItemSelectionModel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace streamdecktest {

// Tests write their page files and resources first, then call makeController, which plugs in the
// given keypads, starts the controller and fills the editor and pages pointers that the other
// helpers use. Messages for the user collect in errors and system log lines in log, through hooks
// that live from SetUp to TearDown. A test can relaunch by closing the controller and calling
// makeController again over the same home.
class PageEditorFixture : public ::testing::Test {
protected:
    void SetUp() override {
        qputenv("QTRSTREAMDECK_RESOURCES", mResources.path().toUtf8());
        QTRStreamDeckController::setErrorPresenter(
            [this](const QString& message) { errors.append(message); });
        platform::SystemLog::setHookForTesting([this](const QString& line) { log.append(line); });
    }
    void TearDown() override {
        if (controller)
            controller->close();
        // Destroyed while the hooks are still set, so what closing logs or reports still lands in
        // the lists.
        controller.reset();
        pump();
        // The hooks hold this fixture's address, so they must not outlive it.
        platform::SystemLog::setHookForTesting({});
        qunsetenv("QTRSTREAMDECK_RESOURCES");
        QTRStreamDeckController::setErrorPresenter({});
    }

    void writeResource(const QString& relative, const QVariant& content) {
        QDir().mkpath(QFileInfo(mResources.filePath(relative)).path());
        platform::PropertyList::writeFile(mResources.filePath(relative), content);
    }

    // Page files of the test, written before the controller loads them.
    QString page(int type, const QString& name, uint sortOrder = 0) {
        const QString path = writePageFile(type, name, {actionDictionary("play")});
        QVariantMap content = platform::PropertyList::readFile(path).toMap();
        content.insert(QStringLiteral("sortOrder"), qint64(sortOrder));
        // Written a second time to add the sort order to what writePageFile stored.
        platform::PropertyList::writeFile(path, content);
        return path;
    }

    void makeController(const QList<platform::HidDeviceInfo>& present = {}) {
        auto fake = std::make_unique<platform::FakeHidWatcher>();
        // Kept before the move below hands ownership to the controller; tests plug and unplug
        // through it.
        watcher = fake.get();
        for (const auto& info : present)
            watcher->plug(info);
        // On a relaunch the new controller is built before this assignment destroys the old one,
        // so close the old one first.
        controller = std::make_unique<QTRStreamDeckController>(std::move(fake));
        pump();
        editor = controller->windowController();
        pages = editor->pagesArrayController();
    }

    QStringList shownNames() const {
        QStringList names;
        for (const auto& shown : pages->arrangedObjects())
            names.append(shown->displayName());
        return names;
    }

    void selectRows(const QList<int>& rows) {
        auto* table = editor->pagesTableView();
        // The selects below only add rows, so an earlier selection would otherwise remain.
        table->clearSelection();
        for (int row : rows)
            table->selectionModel()->select(pages->index(row, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    // Declared first, so it is destroyed after the controller and the other members.
    TestHome home;
    QTemporaryDir mResources;
    platform::FakeHidWatcher* watcher = nullptr;
    std::unique_ptr<QTRStreamDeckController> controller;
    QTRStreamDeckWindowController* editor = nullptr;
    QTRStreamDeckPagesArrayController* pages = nullptr;
    QStringList errors;
    QStringList log;
};

} // namespace streamdecktest
