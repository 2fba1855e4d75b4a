#include "DamagedFiles.h"
#include "TestHome.h"

#include "app/VelmoriaOmbrelDocumentController.h"
#include "clips/SoundClip.h"
#include "core/UserDefaults.h"
#include "platform/PropertyList.h"
#include "platform/ScriptedAlerts.h"
#include "preset/PresetDocument.h"

#include <QFile>
#include <QUrl>

#include <cmath>

#include <gtest/gtest.h>

namespace {

const QString kDataDir = QStringLiteral(OMBREL_TEST_DATA_DIR);

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::shared_ptr<SoundClip> assignedClip(const QString& path, qint32 status) {
    auto clip = std::make_shared<SoundClip>();
    clip->setMediaFilePath(path);
    clip->setTitle(QFileInfo(path).baseName());
    clip->setValidationStatus(status);
    return clip;
}

class PresetDocumentTest : public ::testing::Test {
protected:
    TestHome home;
    UserDefaults& defaults = UserDefaults::installShared();
};

} // namespace

TEST_F(PresetDocumentTest, NewDocumentSavesItsFiveSettingsAndNoClips) {
    defaults.setBool(true, "loop");
    defaults.setBool(false, "fadeOthers");
    PresetDocument document;
    EXPECT_EQ(document.fileType(), "OmbrelPresetDocument");
    EXPECT_EQ(document.uniqueID().size(), 36);
    for (int bank : {0, 11})
        for (int button : {0, 23}) {
            ASSERT_TRUE(document.clipAt(button, bank));
            EXPECT_EQ(document.clipAt(button, bank)->validationStatus(), SoundClip::NoFileValidated);
        }
    EXPECT_FALSE(document.clipAt(24, 0));
    EXPECT_FALSE(document.clipAt(0, 12));
    EXPECT_FALSE(document.clipAt(-1, 0));

    QString error;
    const QVariantMap root = platform::PropertyList::read(document.dataOfType({}, &error)).toMap();
    EXPECT_EQ(root.keys(), (QStringList{"configuredOutputUniqueID", "fadeOtherDocuments", "loop",
                                        "soundClips", "uniqueID", "volumeInDecibels"}));
    EXPECT_EQ(root["loop"], true);
    EXPECT_EQ(root["fadeOtherDocuments"], false);
    EXPECT_EQ(root["configuredOutputUniqueID"], "");
    EXPECT_EQ(root["volumeInDecibels"].toDouble(), 0.0);
    EXPECT_TRUE(root["soundClips"].toList().isEmpty());
}

// Buttons whose files are missing or refused are written too, so a save while a drive is away keeps them.
TEST_F(PresetDocumentTest, FullDocumentRoundTripsEveryAssignedButton) {
    PresetDocument document;
    document.setConfiguredOutputUniqueID("OUT-1");
    document.setDocumentVolume(-6.25);
    document.setFadeOtherDocuments(false);
    document.setLoop(true);
    document.setClip(assignedClip("/media/a.wav", SoundClip::Valid), 0, 0);
    document.setClip(assignedClip("/media/missing.wav", SoundClip::Offline), 23, 5);
    document.setClip(assignedClip("/media/refused.xyz", SoundClip::NotSupported), 7, 11);
    auto clip = assignedClip("/media/points.wav", SoundClip::Valid);
    clip->setHasInPoint(true);
    clip->setInPointInSeconds(1.5);
    clip->setVolume(0.25);
    clip->setFadeOutMode("Never");
    document.setClip(clip, 12, 3);
    EXPECT_TRUE(document.isDocumentEdited());

    QString error;
    const QByteArray data = document.dataOfType({}, &error);
    ASSERT_FALSE(data.isEmpty()) << error.toStdString();
    PresetDocument read;
    ASSERT_TRUE(read.readFromData(data, PresetDocument::fileType(), &error));
    EXPECT_TRUE(read.wasLoaded());
    EXPECT_FALSE(read.isDocumentEdited());
    EXPECT_EQ(read.uniqueID(), document.uniqueID());
    EXPECT_EQ(read.configuredOutputUniqueID(), "OUT-1");
    EXPECT_DOUBLE_EQ(read.documentVolume(), -6.25);
    EXPECT_FALSE(read.fadeOtherDocuments());
    EXPECT_TRUE(read.loop());
    const struct {
        int button, bank;
        const char* path;
    } expected[] = {{0, 0, "/media/a.wav"},
                    {23, 5, "/media/missing.wav"},
                    {7, 11, "/media/refused.xyz"},
                    {12, 3, "/media/points.wav"}};
    for (const auto& place : expected) {
        auto loaded = read.clipAt(place.button, place.bank);
        EXPECT_EQ(loaded->mediaFilePath(), place.path);
        EXPECT_EQ(loaded->validationStatus(), SoundClip::Valid) << place.path;
    }
    auto points = read.clipAt(12, 3);
    EXPECT_TRUE(points->hasInPoint());
    EXPECT_DOUBLE_EQ(points->inPointInSeconds(), 1.5);
    EXPECT_DOUBLE_EQ(points->volume(), 0.25);
    EXPECT_EQ(points->fadeOutMode(), "Never");
    EXPECT_NE(points->soundClipUniqueID(), clip->soundClipUniqueID());
    EXPECT_EQ(read.clipAt(1, 0)->validationStatus(), SoundClip::NoFileValidated);
    EXPECT_EQ(read.clipWithUniqueID(points->soundClipUniqueID()), points);
    EXPECT_EQ(read.indexOfClipWithUniqueID(points->soundClipUniqueID(), 3), 12);
    EXPECT_EQ(read.indexOfClipWithUniqueID(points->soundClipUniqueID(), 4), -1);
}

TEST_F(PresetDocumentTest, OriginalFileDropsOutOfRangeEntriesAndKeepsTheLaterDuplicate) {
    defaults.setBool(true, "loop");
    defaults.setBool(true, "fadeOthers");
    PresetDocument document;
    QString error;
    ASSERT_TRUE(document.readFromData(readAll(kDataDir + "/original.ombrelpreset"), {}, &error))
        << error.toStdString();
    EXPECT_EQ(document.uniqueID(), "5D2A0B8E-7C41-4E0F-A3B6-2F9D8C1E4A77");
    EXPECT_TRUE(document.loop()) << "a missing loop key keeps the preference";
    EXPECT_FALSE(document.fadeOtherDocuments());
    EXPECT_FLOAT_EQ(float(document.documentVolume()), -3.5f);
    EXPECT_EQ(document.clipAt(3, 0)->title(), "Later");
    EXPECT_EQ(document.clipAt(3, 0)->validationStatus(), SoundClip::Valid);
    EXPECT_DOUBLE_EQ(document.clipAt(3, 0)->volume(), 0.5);
    EXPECT_EQ(document.clipAt(23, 11)->mediaFilePath(), "/media/show/last.wav") << "numeric strings count";
    int assigned = 0;
    for (int bank = 0; bank < PresetDocument::bankCount; ++bank)
        for (int button = 0; button < PresetDocument::clipsCount; ++button)
            assigned += document.clipAt(button, bank)->validationStatus() != SoundClip::NoFileValidated;
    EXPECT_EQ(assigned, 2);
}

TEST_F(PresetDocumentTest, BrokenFileIsAnErrorAndLeavesTheDocumentNew) {
    PresetDocument document;
    const QString id = document.uniqueID();
    for (const QByteArray& data :
         {QByteArray("not a plist"), QByteArray(), platform::PropertyList::write(QVariantList{1})}) {
        QString error;
        EXPECT_FALSE(document.readFromData(data, {}, &error));
        EXPECT_FALSE(error.isEmpty());
    }
    EXPECT_FALSE(document.wasLoaded());
    EXPECT_EQ(document.uniqueID(), id);
}

TEST_F(PresetDocumentTest, ValidateBankMarksMissingFilesAndAnswersTheFirstOne) {
    const QString present = home.filePath("present.wav");
    QFile file(present);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("RIFF");
    file.close();
    const QString missing = home.filePath("missing.wav");

    PresetDocument document;
    const struct {
        int button;
        QString path;
        qint32 before, after;
    } cases[] = {
        {2, present, SoundClip::Offline, SoundClip::Valid},      // the drive came back
        {4, present, SoundClip::NotSupported, SoundClip::Valid}, // a refused clip whose file exists
        {5, missing, SoundClip::Valid, SoundClip::Offline},
        {9, missing, SoundClip::Offline, SoundClip::Offline},
        {10, missing, SoundClip::NotSupported, SoundClip::Offline},
        {11, "", SoundClip::NoFileValidated, SoundClip::NoFileValidated}, // an empty button stays empty
    };
    for (const auto& c : cases)
        document.setClip(assignedClip(c.path, c.before), c.button, 1);
    EXPECT_EQ(document.validateBank(1), 5);
    for (const auto& c : cases)
        EXPECT_EQ(document.clipAt(c.button, 1)->validationStatus(), c.after) << c.button;
    EXPECT_EQ(document.validateBank(0), -1);
    EXPECT_EQ(document.validateBank(12), -1);
}

TEST_F(PresetDocumentTest, FirstIncompleteClipSkipsAnalysedAndBusyClips) {
    PresetDocument document;
    document.setHasIncompleteSoundClips(true);
    auto done = assignedClip("/a.wav", SoundClip::Valid);
    done->setIsComplete(true);
    auto busy = assignedClip("/b.wav", SoundClip::Valid);
    busy->setIsProcessing(true);
    auto missing = assignedClip("/c.wav", SoundClip::Offline);
    auto waiting = assignedClip("/d.wav", SoundClip::Valid);
    document.setClip(done, 0, 0);
    document.setClip(busy, 1, 0);
    document.setClip(missing, 2, 0);
    document.setClip(waiting, 0, 4);
    EXPECT_EQ(document.firstIncompleteClip(), waiting);
    EXPECT_TRUE(document.hasIncompleteSoundClips());
    waiting->setIsComplete(true);
    EXPECT_EQ(document.firstIncompleteClip(), nullptr);
    EXPECT_FALSE(document.hasIncompleteSoundClips());
}

TEST_F(PresetDocumentTest, SettersMarkEditedExceptLoop) {
    PresetDocument document;
    document.setLoop(true);
    EXPECT_FALSE(document.isDocumentEdited());
    const std::function<void(PresetDocument&)> setters[] = {
        [](PresetDocument& d) { d.setDocumentVolume(-1.0); },
        [](PresetDocument& d) { d.setFadeOtherDocuments(false); },
        [](PresetDocument& d) { d.setUseScrollWheelForVolume(true); },
        [](PresetDocument& d) { d.setCueMode(true); },
        [](PresetDocument& d) { d.setClip(std::make_shared<SoundClip>(), 0, 0); },
    };
    for (const auto& set : setters) {
        document.updateChangeCount(platform::Document::ChangeType::Cleared);
        set(document);
        EXPECT_TRUE(document.isDocumentEdited());
    }
    document.updateChangeCount(platform::Document::ChangeType::Cleared);
    document.setClip(std::make_shared<SoundClip>(), 24, 0);
    EXPECT_FALSE(document.isDocumentEdited());
}

TEST_F(PresetDocumentTest, CloseCheckAsksOnlyWhilePlaying) {
    VelmoriaOmbrelDocumentController controller;
    PresetDocument document;
    bool playing = false;
    document.setPlayingCheck([&] { return playing; });
    {
        platform::ScriptedAlerts alerts;
        EXPECT_TRUE(document.canClose()) << "a paused or stopped preset closes without asking";
        EXPECT_TRUE(alerts.asked().isEmpty());
    }
    playing = true;
    {
        platform::ScriptedAlerts alerts({"Cancel"});
        EXPECT_FALSE(document.canClose());
        ASSERT_EQ(alerts.asked().size(), 1);
        EXPECT_EQ(alerts.asked()[0].messageText, "Warning !");
        EXPECT_EQ(
            alerts.asked()[0].informativeText,
            "This document is playing, so closing it will interrupt playback. Are you sure you want to do "
            "this ?");
        EXPECT_EQ(alerts.asked()[0].buttonTitles, (QStringList{"Cancel", "Stop Playback"}));
    }
    {
        platform::ScriptedAlerts alerts({"Stop Playback"});
        EXPECT_TRUE(document.canClose());
    }
    {
        // Edited: the unsaved-changes review follows the confirmation.
        document.setCueMode(true);
        platform::ScriptedAlerts alerts({"Stop Playback", "Don't Save"});
        EXPECT_TRUE(document.canClose());
        EXPECT_EQ(alerts.asked().size(), 2);
    }
    controller.setIsQuitting(true);
    {
        platform::ScriptedAlerts alerts;
        EXPECT_TRUE(document.canClose());
        EXPECT_TRUE(alerts.asked().isEmpty()) << "the quit has asked already";
    }
}

TEST_F(PresetDocumentTest, OnePresetAtATimeAsksTheOpenOneToClose) {
    VelmoriaOmbrelDocumentController controller;
    auto* open = new PresetDocument;
    controller.addDocument(open);
    EXPECT_EQ(PresetDocument::presetDisplayName(), "Untitled Preset");
    open->setDisplayName(PresetDocument::presetDisplayName());
    EXPECT_EQ(PresetDocument::presetDisplayName(), "Untitled Preset 1");
    PresetDocument second;
    EXPECT_TRUE(PresetDocument::canOpenNewPreset(&second));
    defaults.setBool(true, "onePresetAtATime");
    EXPECT_FALSE(PresetDocument::canOpenNewPreset(&second));
    QPointer<PresetDocument> watch(open);
    QString error;
    ASSERT_TRUE(second.readFromData(PresetDocument().dataOfType({}, &error), {}, &error));
    EXPECT_TRUE(controller.documents().isEmpty() || !controller.documents().contains(open));
}

// Every number of a good preset in turn NaN, infinite or huge, then random damage: the file reads or is
// refused with a reason, no odd number places a clip or reaches a level, and the file stays as it was.
TEST_F(PresetDocumentTest, OddNumbersAndDamagedFilesNeverPlaceAClipOrChangeTheFile) {
    const QByteArray good = readAll(kDataDir + "/original.ombrelpreset");
    QList<QByteArray> variants = damagedfiles::withOddNumbers(good);
    const qsizetype oddNumberVariants = variants.size();
    ASSERT_GT(oddNumberVariants, 100);
    variants += damagedfiles::corruptions(good, 3000);
    variants += damagedfiles::craftedBinaryLists();
    const QString path = home.filePath("Damaged.ombrelpreset");
    for (qsizetype i = 0; i < variants.size(); ++i) {
        const QByteArray& bytes = variants.at(i);
        ASSERT_TRUE(damagedfiles::writeFile(path, bytes));
        PresetDocument document;
        QString error;
        const bool read = document.readFromURL(QUrl::fromLocalFile(path), PresetDocument::fileType(), &error);
        ASSERT_EQ(damagedfiles::fileContents(path), bytes);
        if (!read) {
            EXPECT_FALSE(error.isEmpty());
            continue;
        }
        EXPECT_TRUE(std::isfinite(document.documentVolume()));
        int assigned = 0;
        for (int bank = 0; bank < PresetDocument::bankCount; ++bank)
            for (int button = 0; button < PresetDocument::clipsCount; ++button) {
                const auto clip = document.clipAt(button, bank);
                if (clip->validationStatus() == SoundClip::NoFileValidated)
                    continue;
                ++assigned;
                EXPECT_TRUE(std::isfinite(clip->volume()) && std::isfinite(clip->durationInSeconds()));
            }
        // Random damage may turn a key into another; an odd number only ever drops an entry.
        if (i < oddNumberVariants)
            EXPECT_LE(assigned, 2) << bytes.toStdString();
    }
}
