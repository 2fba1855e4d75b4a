#include "common/TestHome.h"

#include "app/AppDelegate.h"
#include "app/StreamDeckActionTarget.h"
#include "app/VelmoriaOmbrelDocumentController.h"
#include "platform/WindowController.h"
#include "playlist/PlaylistDocument.h"
#include "preset/PresetDocument.h"
#include "streamdeck/QTRStreamDeckAction.h"

#include <gtest/gtest.h>

namespace {

// A window that answers through the interface, as the playlist and preset windows do.
class KeyedWindow : public platform::WindowController, public StreamDeckActionTarget {
public:
    QStringList calls;
    bool performStreamDeckAction(const QString& selectorName,
                                 const std::optional<QString>& parameter) override {
        if (selectorName != "streamDeckPlayClipAtIndex:")
            return false;
        calls << selectorName + "=" + parameter.value_or("none");
        return true;
    }
    void updateStreamDeckButtons() override { calls << "update"; }
};

// A window that answers by invokable methods only.
class InvokableWindow : public QObject {
    Q_OBJECT
public:
    QStringList calls;
    Q_INVOKABLE void stopButtonPushed() { calls << "stop"; }
    Q_INVOKABLE void selectBank(const QString& bank) { calls << "bank " + bank; }
};

std::shared_ptr<QTRStreamDeckAction> action(const QString& selector, std::optional<QString> parameter = {}) {
    auto made = std::make_shared<QTRStreamDeckAction>();
    made->setSelectorName(selector);
    made->setParameter(parameter);
    return made;
}

} // namespace

TEST(StreamDeckActionTargetTest, ActionsRunOnlyWhereTheTargetAnswersThem) {
    InvokableWindow invokable;
    EXPECT_TRUE(StreamDeckActionTarget::perform(&invokable, "stopButtonPushed:", std::nullopt));
    EXPECT_TRUE(StreamDeckActionTarget::perform(&invokable, "selectBank:", QString("3")));
    EXPECT_TRUE(StreamDeckActionTarget::perform(&invokable, "selectBank:", std::nullopt));
    EXPECT_FALSE(StreamDeckActionTarget::perform(&invokable, "playButtonPushed:", QString("1")));
    EXPECT_FALSE(StreamDeckActionTarget::perform(&invokable, "", std::nullopt));
    EXPECT_FALSE(StreamDeckActionTarget::perform(nullptr, "stopButtonPushed:", std::nullopt));
    EXPECT_FALSE(StreamDeckActionTarget::updateButtons(&invokable));
    EXPECT_EQ(invokable.calls, QStringList({"stop", "bank 3", "bank "}));
}

TEST(StreamDeckDelegateTest, KeysReachTheFrontDocumentsWindow) {
    TestHome home;
    AppDelegate delegate;
    VelmoriaOmbrelDocumentController controller;

    // No document: nothing to run and nothing to push.
    delegate.streamDeckPerformAction(action("streamDeckPlayClipAtIndex:", "2"), nullptr);
    delegate.streamDeckDeviceDidConnect(nullptr);
    delegate.streamDeckPerformAction(nullptr, nullptr);

    // A playlist in front runs its own actions and ignores the others.
    auto* playlist = new PlaylistDocument;
    controller.addDocument(playlist);
    playlist->makeWindowControllers();
    const bool loop = playlist->loop();
    delegate.streamDeckPerformAction(action("streamDeckLoopMode:"), nullptr);
    EXPECT_NE(playlist->loop(), loop);
    delegate.streamDeckPerformAction(action("streamDeckPlayClipAtIndex:", "2"), nullptr);
    playlist->close();

    auto* preset = new PresetDocument;
    controller.addDocument(preset);
    auto* window = new KeyedWindow;
    window->setParent(preset);
    preset->addWindowController(window);
    ASSERT_EQ(delegate.frontWindowController(), window);

    delegate.streamDeckPerformAction(action("streamDeckPlayClipAtIndex:", "2"), nullptr);
    delegate.streamDeckPerformAction(action("playlistOnlyAction:"), nullptr);
    delegate.streamDeckDeviceDidConnect(nullptr);
    delegate.streamDeckDeviceDidDisconnect(nullptr);
    EXPECT_EQ(window->calls, QStringList({"streamDeckPlayClipAtIndex:=2", "update"}));
}

#include "StreamDeckDelegateTest.moc"
