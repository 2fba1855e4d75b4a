#include "AssistantFixture.h"
#include "RunUntil.h"

#include "support/assistant/IncidentInfoModel.h"

#include "platform/ScriptedAlerts.h"

#include "common/FileSizeLimit.h"

#include <QDir>

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

namespace {

// Gives every test a fresh home, store, call list and set of services, which the models it makes
// share. A test with two models therefore sees the calls of both in one list.
class IncidentTest : public ::testing::Test {
protected:
    std::unique_ptr<IncidentInfoModel> make(SupportOption option) {
        const SupportAssistantContext context = assistantContext(home, server, calls, services);
        auto* uploader =
            new BackblazeUploader(context.settings.baseDownloadURLString(), context.uploadSettings);
        // Keeps retries from slowing the tests down.
        uploader->setRetryDelayMilliseconds(10);
        return std::make_unique<IncidentInfoModel>(option, context.makeProfiler, uploader, *services);
    }
    // Waits for the end of a run whichever way it ends. Waiting for showNextSteps() would run into
    // the time limit after a failure, which leaves it false.
    bool waitUntilIdle(IncidentInfoModel& model) {
        return runUntil([&] { return !model.isProfiling() && !model.showLogsSubmissionProgressView(); },
                        30000);
    }

    // Declared first and so destroyed last: the folder outlasts the store and the services.
    TestHome home;
    B2StandIn server;
    // One entry for each profiler made, with the date, files and destination it was given. The
    // profiler itself is held weakly, so a test can see when a run has let go of it.
    std::vector<ProfilerCall> calls;
    std::shared_ptr<FakeAssistantServices> services = std::make_shared<FakeAssistantServices>();
};

} // namespace

// Follows the rule that logs need a date: the buttons are off while the switch is on and no date
// is chosen, and come on when either changes.
TEST_F(IncidentTest, ButtonsWaitForADateWhileLogsAreCollected) {
    auto model = make(SupportOption::contactSupport);
    EXPECT_TRUE(model->showsCollectLogsSwitch());
    EXPECT_EQ(model->dateMenuTitle(), "Select...");
    EXPECT_FALSE(model->areTicketButtonsEnabled());
    EXPECT_FALSE(model->isDatePickerEnabled());
    model->setCollectLogs(false);
    EXPECT_TRUE(model->areTicketButtonsEnabled());
    EXPECT_FALSE(model->isDateGroupEnabled());
    model->setCollectLogs(true);

    // Taken before the choice, so that a time read from the clock by justNow cannot be earlier.
    // The date set three days back shows that the choice replaces an older one.
    const QDateTime before = QDateTime::currentDateTime();
    model->setSelectedDate(before.addDays(-3));
    model->chooseDateOption(DateOption::justNow);
    EXPECT_GE(model->selectedDate(), before);
    EXPECT_TRUE(model->areTicketButtonsEnabled());
    const QDateTime fixed = model->selectedDate();
    // Changing to a specific date keeps the time already there and opens the picker for it.
    model->chooseDateOption(DateOption::specificDate);
    EXPECT_EQ(model->selectedDate(), fixed);
    EXPECT_TRUE(model->isDatePickerEnabled());
    EXPECT_EQ(model->dateMenuTitle(), "Specific Date");
    // A date in the future is brought back to the present or earlier. The present is read again
    // for the comparison, so time passing in between does no harm.
    model->setSelectedDate(QDateTime::currentDateTime().addDays(2));
    EXPECT_LE(model->selectedDate(), QDateTime::currentDateTime());

    // Local collection has no switch to turn the logs off, so a date is the one way to enable its
    // button.
    auto local = make(SupportOption::collectLogs);
    EXPECT_FALSE(local->showsCollectLogsSwitch());
    EXPECT_FALSE(local->isCollectButtonEnabled());
    local->chooseDateOption(DateOption::justNow);
    EXPECT_TRUE(local->isCollectButtonEnabled());
    EXPECT_EQ(IncidentInfoModel::dateOptionFromTitle("Just Now"), DateOption::justNow);
    // Titles are matched with their exact case.
    EXPECT_FALSE(IncidentInfoModel::dateOptionFromTitle("just now"));
}

TEST_F(IncidentTest, WithoutWorkUpdateGoesStraightOnAndNewTicketGathersOnlyTheFields) {
    auto update = make(SupportOption::contactSupport);
    update->setCollectLogs(false);
    update->chooseTicketAction(ContactSupportOption::updateTicket);
    EXPECT_TRUE(update->showNextSteps());
    // With no logs, no files and a ticket that already exists, there is nothing to gather, so no
    // profiler is made.
    EXPECT_TRUE(calls.empty());
    EXPECT_FALSE(update->userZendeskProfile());

    auto fresh = make(SupportOption::contactSupport);
    fresh->setCollectLogs(false);
    // A new ticket needs its fields filled in, so a profiler runs even with the switch off,
    // without date or files and without the progress view.
    fresh->chooseTicketAction(ContactSupportOption::newTicket);
    EXPECT_FALSE(fresh->showLogsSubmissionProgressView());
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_FALSE(calls[0].date);
    EXPECT_TRUE(calls[0].files.isEmpty());
    ASSERT_TRUE(runUntil([&] { return fresh->showNextSteps(); }, 20000));
    ASSERT_TRUE(fresh->userZendeskProfile());
    EXPECT_EQ(fresh->userZendeskProfile()->value("tf_246855"), "velmoria_ombrel");
    EXPECT_FALSE(fresh->logsURL());
    // No archive was made, so the store hears nothing.
    EXPECT_TRUE(server.requests.empty());
}

TEST_F(IncidentTest, CollectedArchiveIsUploadedLinkedAndDeleted) {
    auto model = make(SupportOption::contactSupport);
    const QString extra = writeFixtureFile(home, "take.wav", "RIFF");
    model->additionalFilesModel().addFile(QUrl::fromLocalFile(extra));
    model->chooseDateOption(DateOption::justNow);
    // Zipping and uploading are over by the time the run ends, so each is noted when the model
    // reports a change.
    bool sawZipping = false, sawUpload = false;
    QObject::connect(model.get(), &IncidentInfoModel::changed, model.get(), [&] {
        sawZipping |= model->isZipping();
        sawUpload |= model->uploadTask() != nullptr;
    });
    model->chooseTicketAction(ContactSupportOption::newTicket);
    // True as soon as the choice returns, before the event loop has run.
    EXPECT_TRUE(model->showLogsSubmissionProgressView());
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].date, model->selectedDate());
    EXPECT_EQ(calls[0].files, QStringList{extra});
    EXPECT_FALSE(calls[0].destination);
    // Both paths are read now, while the run holds its profiler; later the weak handle may be
    // empty and the paths could not be asked for.
    const QString folder = calls[0].profiler.lock()->destinationFolderPath();
    const QString zip = calls[0].profiler.lock()->zipFilePath();
    ASSERT_TRUE(runUntil([&] { return model->showNextSteps(); }, 30000));

    EXPECT_TRUE(sawZipping);
    EXPECT_TRUE(sawUpload);
    EXPECT_FALSE(model->showLogsSubmissionProgressView());
    EXPECT_FALSE(model->isProfiling());
    ASSERT_TRUE(model->logsURL());
    EXPECT_EQ(model->logsURL()->toString(),
              "https://downloads.example/file/quintar-logs/" + QFileInfo(zip).fileName());
    ASSERT_TRUE(model->userZendeskProfile());
    // The folder and its zip are both working copies, removed once the upload is done.
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_FALSE(QFileInfo::exists(zip));
    EXPECT_EQ(server.count("/upload/file"), 1);
    EXPECT_TRUE(server.problems.isEmpty()) << server.problems.join('\n').toStdString();
}

TEST_F(IncidentTest, FailedUploadAlertsDeletesTheArchiveAndLetsTheUserTryAgain) {
    // Refuses the file upload alone. For other paths nullopt leaves the answer to the store, so
    // the steps before the upload succeed.
    server.intercept = [](const B2StandIn::Request& request) -> std::optional<B2StandIn::Response> {
        if (request.path == "/upload/file")
            return B2StandIn::Response{400, R"({"status":400,"code":"bad_request","message":"refused"})"};
        return std::nullopt;
    };
    auto model = make(SupportOption::contactSupport);
    model->setCollectLogs(false);
    // The file is what makes this update collect something; without it the model would go straight
    // on, as in the test of an update without work.
    model->additionalFilesModel().addFile(QUrl::fromLocalFile(writeFixtureFile(home, "a.txt", "a")));
    platform::ScriptedAlerts alerts;
    model->chooseTicketAction(ContactSupportOption::updateTicket);
    ASSERT_TRUE(runUntil([&] { return alerts.asked().size() == 1; }, 30000));
    EXPECT_EQ(alerts.asked()[0].messageText, "Upload Failed");
    EXPECT_FALSE(alerts.asked()[0].informativeText.isEmpty());
    EXPECT_FALSE(model->showNextSteps());
    EXPECT_FALSE(model->showLogsSubmissionProgressView());
    // The form keeps the user's file, so that the second try below needs no new input.
    EXPECT_EQ(model->additionalFiles().size(), 1);
    EXPECT_FALSE(calls[0].date); // the switch is off: no logs, only the files
    // Holds too if the cache folder itself is gone, since a missing folder lists as empty.
    EXPECT_TRUE(QDir(home.filePath("cache/Velmoria Ombrel Support"))
                    .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                    .isEmpty());

    // Lifts the refusal, so the same choice on the same model now goes through, with a second
    // profiler.
    server.intercept = {};
    model->chooseTicketAction(ContactSupportOption::updateTicket);
    ASSERT_EQ(calls.size(), 2u);
    ASSERT_TRUE(runUntil([&] { return model->showNextSteps(); }, 30000));
    EXPECT_TRUE(model->logsURL());
}

// Cancel while the store has stopped answering mid-part ends the upload at once: the large file is
// cancelled on the store, the archive leaves the private cache and no alert follows the user's own Cancel.
TEST_F(IncidentTest, CancelDuringAStalledUploadCancelsTheLargeFileAndRemovesTheArchive) {
    // The 3,000,000 bytes added below barely compress, so the archive stays above this size and is
    // sent as a large file in parts.
    server.recommendedPartSize = 1000000;
    server.stallMidwayOnPathPrefix = "/upload/part/";
    auto model = make(SupportOption::contactSupport);
    model->setCollectLogs(false);
    // May start uninitialized, as the loop below writes each byte.
    QByteArray noise(3000000, Qt::Uninitialized);
    quint32 value = 7;
    for (char& byte : noise) {
        // A fixed seed gives the same noise in each run. The product wraps at 32 bits, and the top
        // byte is taken because the low bits of such a generator repeat quickly. The first step
        // turns 7 into 3429651764, whose top byte is 204.
        value = value * 1103515245u + 12345u;
        byte = char(value >> 24);
    }
    model->additionalFilesModel().addFile(QUrl::fromLocalFile(writeFixtureFile(home, "take.raw", noise)));
    platform::ScriptedAlerts alerts;
    model->chooseTicketAction(ContactSupportOption::updateTicket);
    // Makes sure that the cancel falls in the middle of a part and not before the upload has
    // begun.
    ASSERT_TRUE(runUntil([&] { return server.stalledRequests > 0; }, 30000));
    ASSERT_TRUE(model->uploadTask());
    model->cancelUpload();
    // The view closes within the call; the task itself ends in the event loop, which the next line
    // waits for.
    EXPECT_FALSE(model->showLogsSubmissionProgressView());
    ASSERT_TRUE(runUntil([&] { return !model->isProfiling() && !model->uploadTask(); }, 10000));
    // The archive goes without waiting for the store's answer to the cancel, which follows.
    EXPECT_TRUE(QDir(home.filePath("cache/Velmoria Ombrel Support"))
                    .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                    .isEmpty());
    EXPECT_TRUE(runUntil([&] { return server.count("/b2api/v2/b2_cancel_large_file") == 1; }, 10000));
    EXPECT_EQ(server.count("/b2api/v2/b2_finish_large_file"), 0);
    // Looked at again after the store has been asked to cancel, to show that nothing was put back.
    EXPECT_TRUE(QDir(home.filePath("cache/Velmoria Ombrel Support"))
                    .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                    .isEmpty());
    EXPECT_TRUE(alerts.asked().empty());
    EXPECT_FALSE(model->showNextSteps());
}

TEST_F(IncidentTest, LocalCollectionKeepsTheArchiveInTheChosenFolder) {
    auto model = make(SupportOption::collectLogs);
    model->chooseDateOption(DateOption::justNow);
    // Stands for a panel that the user dismisses: it is counted as shown, but no collection
    // starts.
    services->folder = std::nullopt;
    model->chooseDestinationFolder();
    EXPECT_EQ(services->panels, 1);
    EXPECT_TRUE(calls.empty());

    // Without a main window the panel is not opened at all, so the count stays at 1.
    services->mainWindow = false;
    model->chooseDestinationFolder();
    EXPECT_EQ(services->panels, 1);

    services->mainWindow = true;
    QDir(home.path()).mkpath("Chosen");
    services->folder = home.filePath("Chosen");
    model->chooseDestinationFolder();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].destination, home.filePath("Chosen"));
    // The date is passed on although no ticket is involved, since local collection gathers logs.
    EXPECT_TRUE(calls[0].date);
    ASSERT_TRUE(runUntil([&] { return model->showNextSteps(); }, 30000));
    ASSERT_TRUE(model->logsURL());
    EXPECT_TRUE(model->logsURL()->isLocalFile());
    EXPECT_TRUE(QFileInfo::exists(model->logsURL()->toLocalFile()));
    // The link is the archive's own path, directly in the chosen folder, and the file is still
    // there after the run.
    EXPECT_EQ(QFileInfo(model->logsURL()->toLocalFile()).path(), home.filePath("Chosen"));
    EXPECT_TRUE(server.requests.empty());
}

TEST_F(IncidentTest, CancelledCollectionReturnsToTheForm) {
    auto model = make(SupportOption::contactSupport);
    // A journal that takes its time, so that the cancel comes while the collector runs.
    writeFixtureTool(home, "journalctl", "sleep 5\n");
    model->chooseDateOption(DateOption::justNow);
    model->chooseTicketAction(ContactSupportOption::newTicket);
    ASSERT_TRUE(model->isProfiling());
    model->cancelProfiling();
    EXPECT_FALSE(model->showLogsSubmissionProgressView());
    // The view closes at once, but the run counts as profiling until the collector has answered
    // the cancel.
    ASSERT_TRUE(runUntil([&] { return !model->isProfiling(); }, 30000));
    EXPECT_FALSE(model->showNextSteps());
    EXPECT_TRUE(server.requests.empty());
}

// A folder on a file system of its own (tmpfs, for root), read-only or of 1 MB; else, for a user, a
// folder without write permission, and a file-size limit for the full disk.
struct CrampedFolder {
    QString path;
    // Whether the restriction is in force. A test must check it first, or it would run against an
    // ordinary folder.
    bool made = false;
    std::unique_ptr<FileSizeLimit> limit;

    CrampedFolder(const QString& folder, bool readOnly) : path(folder) {
        QDir().mkpath(path);
        // Root is not held back by permission bits, so it needs a real mount.
        if (::geteuid() == 0) {
            made = ::mount("tmpfs", QFile::encodeName(path).constData(), "tmpfs", readOnly ? MS_RDONLY : 0,
                           "size=1m") == 0;
        } else if (readOnly) {
            // The execute bit stays so that the folder can still be entered; without the write bit
            // nothing can be created in it.
            made = QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner);
        } else {
            made = true;
            // This bounds the size of a file and not the folder's total: two files of 350 KiB
            // pass, while their zip of about 700 KiB does not.
            limit = std::make_unique<FileSizeLimit>(500 * 1024);
        }
    }
    // Lifts the restriction so that the home can be cleared away afterwards. MNT_DETACH takes the
    // mount out of the tree even while something still has it open.
    ~CrampedFolder() {
        limit.reset();
        if (::geteuid() == 0 && made)
            ::umount2(QFile::encodeName(path).constData(), MNT_DETACH);
        else
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
};

// Whatever stops the archive, the user hears why, no "Logs Collected" comes, and nothing half-made stays.
TEST_F(IncidentTest, ALocalCollectionThatCannotWriteSaysWhyAndLeavesNothing) {
    // Two files that do not compress: the folder fits in 1 MB, the folder and its zip do not.
    const QByteArray noise = [] {
        // Two of these make 700 KiB, which fits in the 1 MB folder; their zip needs about as much
        // again and does not.
        QByteArray bytes(350 * 1024, '\0');
        quint32 x = 2463534242u;
        for (char& byte : bytes) {
            // A xorshift generator. Its seed must not be 0, as every shift and xor of 0 gives 0
            // and the file would compress to almost nothing.
            x ^= x << 13, x ^= x >> 17, x ^= x << 5;
            byte = char(x);
        }
        return bytes;
    }();
    const struct {
        const char* name;
        const char* zip; // a stand-in, or none for the real zip
        int folder;      // 0 a plain folder, 1 read-only, 2 nearly full
        const char* reason;
    } cases[] = {
        {"zip fails", "echo 'zip error: Interrupted' >&2\nexit 12\n", 0,
         "zip stopped with status 12: zip error: Interrupted"},
        {"read-only folder", nullptr, 1, "could not be written in"},
        {"nearly full folder", nullptr, 2, ::geteuid() == 0 ? "No space left on device" : "File too large"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = make(SupportOption::collectLogs);
        // The rows share one home, so the failing zip of the first row would stay in place; the
        // later rows replace it with a script that hands its arguments to the real one.
        writeFixtureTool(home, "zip", c.zip ? QByteArray(c.zip) : QByteArray("exec /usr/bin/zip \"$@\"\n"));
        model->additionalFilesModel().addFile(QUrl::fromLocalFile(writeFixtureFile(home, "a.bin", noise)));
        model->additionalFilesModel().addFile(QUrl::fromLocalFile(writeFixtureFile(home, "b.bin", noise)));
        model->chooseDateOption(DateOption::justNow);
        // Named after the kind of folder, so that no row meets what another left.
        const QString chosen = home.filePath(QString("Chosen %1").arg(c.folder));
        std::optional<CrampedFolder> cramped;
        if (c.folder) {
            cramped.emplace(chosen, c.folder == 1);
            // Counts as a failure, but the remaining rows still run.
            if (!cramped->made) {
                ADD_FAILURE() << "no small or read-only folder can be made here";
                continue;
            }
        } else {
            QDir().mkpath(chosen);
        }
        services->folder = chosen;
        // Made anew for each row, so one alert below means one from this row.
        platform::ScriptedAlerts alerts;
        model->chooseDestinationFolder();
        ASSERT_TRUE(waitUntilIdle(*model));
        // Must come before the restriction is lifted: unmounting would take the contents away and
        // show an empty folder whatever was left. Hidden entries are listed too, to catch
        // temporary files with a leading dot.
        EXPECT_EQ(QDir(chosen).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList());
        cramped.reset();
        ASSERT_EQ(alerts.asked().size(), 1u);
        EXPECT_EQ(alerts.asked()[0].messageText, "Logs Not Collected");
        EXPECT_TRUE(alerts.asked()[0].informativeText.contains(c.reason))
            << alerts.asked()[0].informativeText.toStdString();
        EXPECT_FALSE(model->showNextSteps());
        EXPECT_FALSE(model->logsURL());
    }
}

// An additional file that does not fit beside the others is not in the archive: the logs are still
// collected, and the page names the file and why it is missing instead of passing the archive for whole.
TEST_F(IncidentTest, AnAdditionalFileThatCouldNotBeCopiedIsNamedWithTheReason) {
    // The same generator with a chosen size. 100 KiB fits under either restriction, while 2000 KiB
    // exceeds both the 1 MB folder and the 500 KiB file limit.
    const auto noise = [](int kilobytes) {
        QByteArray bytes(kilobytes * 1024, '\0');
        quint32 x = 2463534242u;
        for (char& byte : bytes) {
            x ^= x << 13, x ^= x >> 17, x ^= x << 5;
            byte = char(x);
        }
        return bytes;
    };
    auto model = make(SupportOption::collectLogs);
    model->additionalFilesModel().addFile(QUrl::fromLocalFile(writeFixtureFile(home, "a.bin", noise(100))));
    model->additionalFilesModel().addFile(
        QUrl::fromLocalFile(writeFixtureFile(home, "take.bin", noise(2000))));
    model->chooseDateOption(DateOption::justNow);
    const QString chosen = home.filePath("Nearly Full");
    CrampedFolder cramped(chosen, false);
    ASSERT_TRUE(cramped.made) << "no small folder can be made here";
    services->folder = chosen;
    platform::ScriptedAlerts alerts;
    model->chooseDestinationFolder();
    ASSERT_TRUE(waitUntilIdle(*model));
    // The text after the check is evaluated when it fails, so the first alert is not read from an
    // empty list.
    EXPECT_TRUE(alerts.asked().empty()) << alerts.asked()[0].informativeText.toStdString();
    ASSERT_TRUE(model->showNextSteps());
    ASSERT_TRUE(model->logsURL());
    EXPECT_TRUE(QFileInfo(model->logsURL()->toLocalFile()).isFile());
    ASSERT_EQ(model->leftOutFiles().size(), 1) << model->leftOutFiles().join('\n').toStdString();
    EXPECT_TRUE(model->leftOutFiles()[0].contains(home.filePath("take.bin")));
    // Root meets a full file system, another user the file-size limit, and the system words the
    // two differently.
    EXPECT_TRUE(
        model->leftOutFiles()[0].contains(::geteuid() == 0 ? "No space left on device" : "File too large"))
        << model->leftOutFiles()[0].toStdString();
}

// Overlaps two runs of one model: the end of the cancelled one must not change the state that now
// belongs to the second.
TEST_F(IncidentTest, ACancelledRunAnsweringLateLeavesTheNextRunAlone) {
    auto model = make(SupportOption::contactSupport);
    // The script marks its start with one file and waits for another, so the test decides when the
    // journal ends and not a fixed delay.
    writeFixtureTool(home, "journalctl",
                     "touch \"$HOME/journal-started\"\nwhile [ ! -e \"$HOME/go\" ]; do sleep 0.02; done\n");
    model->chooseDateOption(DateOption::justNow);
    model->chooseTicketAction(ContactSupportOption::newTicket);
    // The first run must be inside the collector before it is cancelled, or there would be no late
    // answer to test.
    ASSERT_TRUE(runUntil([&] { return QFileInfo::exists(home.filePath("journal-started")); }, 10000));
    model->cancelProfiling();
    // Started again before the cancelled run has answered.
    model->chooseTicketAction(ContactSupportOption::newTicket);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_TRUE(model->showLogsSubmissionProgressView());
    // An expired handle shows that the first run has been let go. The second still waits for its
    // journal, so the two checks below can only be about it.
    ASSERT_TRUE(runUntil([&] { return calls[0].profiler.expired(); }, 10000));
    EXPECT_TRUE(model->isProfiling());
    EXPECT_TRUE(model->showLogsSubmissionProgressView());
    // Lets the waiting journal finish, and with it the second run.
    writeFixtureFile(home, "go");
    ASSERT_TRUE(runUntil([&] { return model->showNextSteps(); }, 30000));
    EXPECT_FALSE(model->showLogsSubmissionProgressView());
    EXPECT_TRUE(model->logsURL());
    // One upload for two starts: the cancelled run sent nothing.
    EXPECT_EQ(server.count("/upload/file"), 1);
}
