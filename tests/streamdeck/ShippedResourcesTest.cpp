#include "StreamDeckTestSupport.h"
#include "TestHome.h"

#include <gtest/gtest.h>

using namespace streamdecktest;

namespace {

// The actions, pages and key images the program ships: every offered action has its pictures for every
// model, and every default page opens with a key per key of its model.
TEST(ShippedResources, ActionsPagesAndImagesFitTogether) {
    TestHome home;
    qputenv("QTRSTREAMDECK_RESOURCES", OMBREL_SOURCE_DIR "/resources");
    QTRStreamDeckController controller(nullptr);
    const auto actions = controller.availableApplicationActions();
    ASSERT_GE(actions.size(), 30);
    for (const auto& action : actions) {
        SCOPED_TRACE(action->displayName().toStdString());
        EXPECT_FALSE(action->selectorName().isEmpty());
        for (int type : {1, 6}) {
            EXPECT_FALSE(action->imageWithEnabled(true, false, type).isNull());
            EXPECT_FALSE(action->imageWithEnabled(true, true, type).isNull());
        }
    }

    ASSERT_TRUE(QTRStreamDeckController::installOrUpdateStreamDeckDefaultActionPages());
    int switches = 0;
    for (int type : {1, 2, 3, 5, 6}) {
        const auto pages = QTRStreamDeckController::pagesForDeviceWithType(type);
        EXPECT_FALSE(pages.isEmpty()) << type;
        QStringList names;
        for (const auto& page : pages)
            names.append(page->displayName());
        for (const auto& page : pages) {
            SCOPED_TRACE(page->displayName().toStdString());
            EXPECT_EQ(page->actions().size(), QTRStreamDeckDevice::numberOfKeysOnDeviceType(type));
            // A page-switch key names a page of its own model that is shipped.
            for (const auto& action : page->actions())
                if (action->selectorName() == QTRStreamDeckAction::pageSwitchSelectorName) {
                    ++switches;
                    EXPECT_TRUE(action->parameter() && names.contains(*action->parameter()))
                        << (action->parameter() ? action->parameter()->toStdString() : "no page named");
                }
        }
    }
    EXPECT_GT(switches, 0) << "the pages switch to each other";
    for (int type = 1; type <= 6; ++type)
        EXPECT_FALSE(QTRStreamDeckDevice::deviceImageWithType(type).isNull()) << type;
    EXPECT_FALSE(QTRStreamDeckDevice::genericDeviceImage().isNull());
    qunsetenv("QTRSTREAMDECK_RESOURCES");
    controller.close();
}

} // namespace
