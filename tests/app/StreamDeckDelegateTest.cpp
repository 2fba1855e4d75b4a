#include "common/TestHome.h"

#include "app/AppDelegate.h"
#include "app/StreamDeckActionTarget.h"
#include "app/VelmoriaOmbrelDocumentController.h"
#include "platform/WindowController.h"
#include "playlist/PlaylistDocument.h"
#include "preset/PresetDocument.h"
#include "streamdeck/QTRStreamDeckAction.h"
#include "support/QTRLogController.h"
#include "support/QTRLogControllerDelegate.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <gtest/gtest.h>

namespace {

// A window that answers through the interface, as the playlist and preset windows do.
class KeyedWindow : public platform::WindowController, public StreamDeckActionTarget {
public:
    QStringList calls;
    bool performStreamDeckAction(const QString& selectorName,
                                 const std::optional<QString>& parameter) override {
        // A refusal is reported as false and leaves no record, so the recorded calls hold only
        // what was accepted.
        if (selectorName != "streamDeckPlayClipAtIndex:")
            return false;
        // Writes "none" for a missing parameter, which keeps it apart from an empty one.
        calls << selectorName + "=" + parameter.value_or("none");
        return true;
    }
    void updateStreamDeckButtons() override { calls << "update"; }
};

// A window that answers by invokable methods only, of which it offers two to the keys.
class InvokableWindow : public QObject {
    Q_OBJECT
public:
    QStringList calls;
    Q_INVOKABLE QStringList streamDeckActionSelectorNames() const {
        // closeWithoutSaving is invokable too but left out, so a key naming it must be refused.
        return {"stopButtonPushed", "selectBank:"};
    }
    Q_INVOKABLE void stopButtonPushed() { calls << "stop"; }
    Q_INVOKABLE void selectBank(const QString& bank) { calls << "bank " + bank; }
    Q_INVOKABLE void closeWithoutSaving() { calls << "closed"; }
};

// Waits for pending writes before reading, otherwise the last lines could be missing. It joins the
// files in the folder, so no file name needs to be known.
QString technicalLogText(const QString& folder) {
    QTRLogController::sharedLogController().waitForPendingWrites();
    QString text;
    for (const QFileInfo& file : QDir(folder).entryInfoList(QDir::Files)) {
        QFile log(file.filePath());
        if (log.open(QIODevice::ReadOnly))
            text += QString::fromUtf8(log.readAll());
    }
    return text;
}

std::shared_ptr<QTRStreamDeckAction> action(const QString& selector, std::optional<QString> parameter = {}) {
    auto made = std::make_shared<QTRStreamDeckAction>();
    made->setSelectorName(selector);
    made->setParameter(parameter);
    return made;
}

} // namespace

TEST(StreamDeckActionTargetTest, OnlyTheActionsTheTargetOffersRunAndEachRefusalIsLogged) {
    TestHome home;
    QDir().mkpath(home.filePath("technical"));
    QTRLogController& technicalLog = QTRLogController::sharedLogController();
    technicalLog.setTechnicalLogFolderPath(home.filePath("technical"));
    QTRLogControllerDelegate fileWriting; // the log writes its file once it has a delegate
    technicalLog.setLogDelegate(&fileWriting);
    // Made on the heap so that a deletion getting through would be a valid one, which the guarded
    // pointer then shows as null.
    auto* invokable = new InvokableWindow;
    QPointer<InvokableWindow> alive = invokable;
    // The trailing colon does not stop the match with the offered name, and the method runs
    // without a parameter.
    EXPECT_TRUE(StreamDeckActionTarget::perform(invokable, "stopButtonPushed:", std::nullopt));
    EXPECT_TRUE(StreamDeckActionTarget::perform(invokable, "selectBank:", QString("3")));
    // A missing parameter reaches the method as empty text, recorded below as "bank ".
    EXPECT_TRUE(StreamDeckActionTarget::perform(invokable, "selectBank:", std::nullopt));
    // Methods the window has but does not offer, and one it does not have.
    for (const char* refused :
         {"deleteLater:", "closeWithoutSaving", "streamDeckActionSelectorNames", "", "playButtonPushed:"})
        EXPECT_FALSE(StreamDeckActionTarget::perform(invokable, refused, QString("1"))) << refused;
    // deleteLater only posts an event, so the event is delivered here; without this the window
    // would still be alive even if the call had got through.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(alive) << "a key cannot delete the window";
    EXPECT_FALSE(StreamDeckActionTarget::perform(nullptr, "stopButtonPushed:", std::nullopt));
    // This window does not implement the interface, so there is nothing to tell it about its
    // buttons.
    EXPECT_FALSE(StreamDeckActionTarget::updateButtons(invokable));
    EXPECT_EQ(invokable->calls, QStringList({"stop", "bank 3", "bank "}));
    const QString log = technicalLogText(home.filePath("technical"));
    // Five matches the five names refused in the loop; the call with no target adds no such line.
    EXPECT_EQ(log.count("does not offer the action"), 5) << log.toStdString();
    EXPECT_TRUE(log.contains("'deleteLater:'"));
    // The log controller is shared and the delegate is local to this test, so it is detached
    // before it goes away.
    technicalLog.setLogDelegate(nullptr);
    delete invokable;
}

TEST(StreamDeckDelegateTest, KeysReachTheFrontDocumentsWindow) {
    TestHome home;
    AppDelegate delegate;
    VelmoriaOmbrelDocumentController controller;

    // No document: nothing to run and nothing to push.
    delegate.streamDeckPerformAction(action("streamDeckPlayClipAtIndex:", "2"), nullptr);
    // These calls have no result to compare; the test passes by getting through them with no
    // document, device or action.
    delegate.streamDeckDeviceDidConnect(nullptr);
    delegate.streamDeckPerformAction(nullptr, nullptr);

    // A playlist in front runs its own actions and ignores the others.
    auto* playlist = new PlaylistDocument;
    controller.addDocument(playlist);
    playlist->makeWindowControllers();
    const bool loop = playlist->loop();
    // The action toggles, so the result is compared with the state before it and not with a fixed
    // value.
    delegate.streamDeckPerformAction(action("streamDeckLoopMode:"), nullptr);
    EXPECT_NE(playlist->loop(), loop);
    delegate.streamDeckPerformAction(action("streamDeckPlayClipAtIndex:", "2"), nullptr);
    // Closed so that the next document added is the front one.
    playlist->close();

    auto* preset = new PresetDocument;
    controller.addDocument(preset);
    auto* window = new KeyedWindow;
    // The document becomes the window's parent and so owns it.
    window->setParent(preset);
    preset->addWindowController(window);
    ASSERT_EQ(delegate.frontWindowController(), window);

    delegate.streamDeckPerformAction(action("streamDeckPlayClipAtIndex:", "2"), nullptr);
    delegate.streamDeckPerformAction(action("playlistOnlyAction:"), nullptr);
    delegate.streamDeckDeviceDidConnect(nullptr);
    delegate.streamDeckDeviceDidDisconnect(nullptr);
    // Two entries from four calls: the unknown action and the disconnect leave none, and the
    // connect asks for the button update.
    EXPECT_EQ(window->calls, QStringList({"streamDeckPlayClipAtIndex:=2", "update"}));
    preset->close();

    // A real preset window runs its own actions only: a key naming another of its methods does nothing.
    auto* presets = new PresetDocument;
    controller.addDocument(presets);
    presets->makeWindowControllers();
    ASSERT_NE(delegate.frontWindowController(), nullptr);
    // Becomes null if the window is deleted, so the last check can tell once the deferred
    // deletions have been delivered.
    QPointer<QObject> presetWindow = delegate.frontWindowController();
    delegate.streamDeckPerformAction(action("deleteLater:"), nullptr);
    delegate.streamDeckPerformAction(action("streamDeckStop"), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(presetWindow);
}

#include "StreamDeckDelegateTest.moc"
