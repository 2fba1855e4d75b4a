// The application controller with its outputs on one virtual device, the menu bar on every window, and
// documents of two tone clips whose windows a test shows with the keyboard: what the window walks (the
// editor walk, the window keys with a popup open) run in.
#pragma once

#include "VirtualDevices.h"
#include "common/AudioFixtures.h"
#include "common/TestHome.h"

#include "app/AppDelegate.h"
#include "app/AppDelegateComponents.h"
#include "app/ApplicationMenu.h"
#include "app/ConfiguredOutputsRegistry.h"
#include "app/VelmoriaOmbrelDocumentController.h"
#include "audio/AUOutputController.h"
#include "audio/AudioDevicesController.h"
#include "clips/SoundClip.h"
#include "platform/Document.h"

#include <QApplication>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

// No schedule window: its tabs are the schedule window's own tests.
struct NoScheduleWindow : AppDelegateComponents {
    ScheduleWindowController* makeScheduleWindowController() override { return nullptr; }
};

struct DocumentWindowsFixture : ::testing::Test {
    TestHome home;
    VirtualDevices virtualDevices{{{"Virtual:Desk", "Desk", 2, 4, 48000, 256, false}}, "Virtual:Desk"};
    AppDelegate delegate{std::make_unique<NoScheduleWindow>()};
    VelmoriaOmbrelDocumentController documents;
    std::unique_ptr<AudioDevicesController> devices = std::make_unique<AudioDevicesController>();
    ConfiguredOutputsRegistry* registry = nullptr;
    std::unique_ptr<ApplicationMenu> menu;

    void SetUp() override {
        auto outputs = std::make_unique<ConfiguredOutputsRegistry>(devices.get());
        registry = outputs.get();
        delegate.setConfiguredOutputs(std::move(outputs));
        registry->initializeOutputsFromPreferences();
        ASSERT_FALSE(registry->configuredOutputs().empty());
        menu = std::make_unique<ApplicationMenu>(delegate);
        menu->installOnWindows();
    }
    void TearDown() override {
        menu.reset();
        // A case that failed half-way leaves nobody to answer a question.
        for (platform::Document* document : documents.documents()) {
            document->updateChangeCount(platform::Document::ChangeType::Cleared);
            document->close();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    std::shared_ptr<AUOutputController> output() const { return registry->configuredOutputs().front(); }

    // A clip of the 8 s tone, analysed already: an analysis finishing during a case would put the file's
    // measured length in.
    SoundClipPtr toneClip(const QString& title) const {
        const QString path = home.filePath("Tone.wav");
        if (!QFile::exists(path))
            EXPECT_TRUE(
                audiofixtures::writeWav(path, 48000, 1, 8 * 48000, audiofixtures::sine(440, 48000, 0.2f)));
        auto clip = std::make_shared<SoundClip>();
        clip->setMediaFilePath(path);
        clip->setTitle(title);
        clip->setValidationStatus(SoundClip::Valid);
        clip->setMediaDurationInSeconds(8.0);
        clip->setVolume(1.0);
        clip->setIsComplete(true);
        return clip;
    }

    static bool activate(QWidget* window) {
        window->show();
        window->raise();
        window->activateWindow();
        return QTest::qWaitForWindowActive(window);
    }
};
