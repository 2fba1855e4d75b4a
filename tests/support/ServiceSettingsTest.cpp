#include "support/HelpdeskFieldSettings.h"
#include "support/QTRBackblazeSettings.h"
#include "support/assistant/SupportAssistantSettings.h"
#include "support/older/ObjectStoreSettings.h"
#include "support/older/ZendeskSettings.h"

#include "common/DamagedFiles.h"
#include "common/TestHome.h"

#include <QFile>

#include <chrono>
#include <future>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// A FIFO where the service settings belong: every reader of them gives its defaults at once, with nobody
// writing to the FIFO, instead of holding the support windows for good.
TEST(ServiceSettings, AFifoAsTheSettingsFileGivesTheDefaultsWithoutWaiting) {
    TestHome home;
    const QString path = home.filePath("credentials.ini");
    const QByteArray name = QFile::encodeName(path);
    ASSERT_EQ(::mkfifo(name.constData(), 0600), 0);
    auto read = std::async(std::launch::async, [&] {
        return QTRBackblazeSettings::load(path).apiAddress == QTRBackblazeSettings().apiAddress &&
               HelpdeskFieldSettings::load(path).applicationField ==
                   HelpdeskFieldSettings().applicationField &&
               SupportAssistantSettings::load(path).helpdeskAddress ==
                   SupportAssistantSettings().helpdeskAddress &&
               ZendeskSettings::load(path).baseAddress == ZendeskSettings().baseAddress &&
               ObjectStoreSettings::load(path).endpoint == ObjectStoreSettings().endpoint;
    });
    const bool answered = damagedfiles::endedWithoutAWriter(read, name);
    EXPECT_TRUE(answered) << "a reader waited for a writer on the FIFO";
    EXPECT_TRUE(read.get()) << "the defaults are kept";
}
