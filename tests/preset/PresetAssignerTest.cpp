/*
 * Tests how clips get onto the 24 buttons of a bank: from a queue, from a button's own pasteboard
 * data, and from dropped files. The fixture answers the assigner's hooks from plain members, so a
 * test sets the answer to the replace question, queues clips, calls settle to run the queued
 * steps, and then reads the document. Counters and lists show which hooks were used. A button
 * counts as free when its clip has no validated file or was refused.
 */
#include "TestHome.h"

#include "clips/SoundClip.h"
#include "core/UserDefaults.h"
#include "platform/PropertyList.h"
#include "preset/PresetClipAssigner.h"
#include "preset/PresetDocument.h"
#include "preset/PresetMatrix.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Marked valid because that is what makes a button taken; a default SoundClip leaves it free.
std::shared_ptr<SoundClip> clipNamed(const QString& name) {
    auto clip = std::make_shared<SoundClip>();
    clip->setMediaFilePath("/media/" + name + ".wav");
    clip->setTitle(name);
    clip->setValidationStatus(SoundClip::Valid);
    return clip;
}

QList<std::shared_ptr<SoundClip>> clipsNamed(const QStringList& names) {
    QList<std::shared_ptr<SoundClip>> clips;
    for (const QString& name : names)
        clips.append(clipNamed(name));
    return clips;
}

class PresetAssignerTest : public ::testing::Test {
protected:
    PresetAssignerTest() {
        PresetClipAssigner::Hooks hooks;
        // Reads the member at each call, so the hook follows whatever bank the test has set.
        hooks.visibleBank = [this] { return bank; };
        hooks.askToReplace = [this](const QString& message, PresetClipAssigner::AnswerHandler handler) {
            questions << message;
            // With the answer left at -1 the handler is not called and the question stays open.
            // Otherwise it is answered at once, inside the asking call.
            if (answer >= 0)
                handler(answer, applyToAll);
        };
        hooks.beep = [this] { ++beeps; };
        hooks.completeNewClips = [this] { ++completions; };
        hooks.fadeOutPlayingClips = [this] { ++fadeOuts; };
        hooks.clipsWithURLs = [this](const QList<QUrl>& urls) {
            QList<std::shared_ptr<SoundClip>> clips;
            for (const QUrl& url : urls) {
                // Noted before the folder check, so a folder passed in would appear in the list
                // even though it yields no clip.
                madeFrom << QFileInfo(url.toLocalFile()).fileName();
                if (!QFileInfo(url.toLocalFile()).isDir())
                    clips.append(clipNamed(QFileInfo(url.toLocalFile()).completeBaseName()));
            }
            return clips;
        };
        hooks.selectedTabLabel = [] { return QStringLiteral("F1 "); };
        assigner = std::make_unique<PresetClipAssigner>(&document, std::move(hooks));
    }

    // Runs the queued steps until the placing ends.
    void settle() {
        // A fixed number of passes rather than a wait for an empty queue, since some tests end
        // with clips still queued.
        for (int i = 0; i < 100; ++i)
            QCoreApplication::processEvents();
    }
    // The button must hold a clip object, even an empty one; the result is not checked for null.
    QString titleAt(int button) const { return document.clipAt(button, bank)->title(); }
    // Takes every button, 0 to 23, as "taken0" to "taken23", replacing what was there.
    void fillBank() {
        for (int i = 0; i < 24; ++i)
            document.setClip(clipNamed(QStringLiteral("taken%1").arg(i)), i, bank);
    }

    TestHome home;
    UserDefaults& defaults = UserDefaults::installShared();
    PresetDocument document;
    int bank = 2;
    int answer = -1;
    bool applyToAll = false;
    int beeps = 0, completions = 0, fadeOuts = 0;
    QStringList questions, madeFrom;
    // Declared last, so it is destroyed before the document it points to and the members its hooks
    // use.
    std::unique_ptr<PresetClipAssigner> assigner;
};

} // namespace

TEST_F(PresetAssignerTest, QueuePlacesOnConsecutiveButtonsAndDropsWhatFallsPastTheLast) {
    assigner->addClips(clipsNamed({"one", "two", "three"}), 22);
    settle();
    EXPECT_EQ(titleAt(22), "one");
    EXPECT_EQ(titleAt(23), "two");
    EXPECT_TRUE(assigner->soundClipsToAdd().isEmpty()) << "the third fell past X";
    EXPECT_EQ(completions, 1) << "the new clips are analysed once the queue is placed";
    EXPECT_TRUE(questions.isEmpty());
    EXPECT_EQ(document.clipAt(22, 0)->validationStatus(), SoundClip::NoFileValidated)
        << "only the visible bank";
}

TEST_F(PresetAssignerTest, TakenButtonsAskOnceWithApplyToAll) {
    // Replace for all: the taken button and the next are replaced with one question.
    document.setClip(clipNamed("old5"), 5, bank);
    document.setClip(clipNamed("old6"), 6, bank);
    answer = PresetClipAssigner::ReplaceSoundClip;
    applyToAll = true;
    assigner->addClips(clipsNamed({"new5", "new6"}), 5);
    settle();
    EXPECT_EQ(titleAt(5), "new5");
    EXPECT_EQ(titleAt(6), "new6");
    ASSERT_EQ(questions.size(), 1);
    // Button 5 is F because A is 0. The tab label "F1 " ends in a space, yet the message has a
    // single space before "tab".
    EXPECT_EQ(questions[0],
              "The button F from the F1 tab is already linked to the clip \"old5\". Do you want "
              "to replace it with the clip \"new5\"?");

    // Next empty button for all: each clip goes to the next free one, wrapping to the bank's start.
    fillBank();
    document.setClip(std::make_shared<SoundClip>(), 1, bank);
    auto refused = clipNamed("refused");
    refused->setValidationStatus(SoundClip::NotSupported);
    document.setClip(refused, 22, bank);
    questions.clear();
    answer = PresetClipAssigner::FindNextEmptyButton;
    // Buttons 1 and 22 are free. Button 20 is taken, which brings the one question, and "a" goes
    // on to 22. For "b" nothing is free up to 23, so the search wraps to 1. The bank is then full
    // and "c" stays queued.
    assigner->addClips(clipsNamed({"a", "b", "c"}), 20);
    settle();
    EXPECT_EQ(titleAt(22), "a") << "a refused clip's button is free";
    EXPECT_EQ(titleAt(1), "b");
    EXPECT_EQ(questions.size(), 1);
    EXPECT_EQ(beeps, 1) << "no free button for the third";
    EXPECT_EQ(assigner->soundClipsToAdd().size(), 1) << "what could not be placed stays queued";

    // Cancel empties the queue and places nothing more.
    applyToAll = false;
    answer = PresetClipAssigner::CancelReplacement;
    // The queue already holds "c" from the step above, so cancelling has to drop both clips.
    assigner->addClips(clipsNamed({"d"}), 0);
    settle();
    EXPECT_TRUE(assigner->soundClipsToAdd().isEmpty());
    EXPECT_EQ(titleAt(0), "taken0");
}

TEST_F(PresetAssignerTest, NextFreeButtonSearchesOnThenFromTheStart) {
    fillBank();
    const auto freeButtons = [&](std::initializer_list<int> buttons) {
        // Refilled for each case, so that a button freed by the case before is taken again.
        fillBank();
        for (int b : buttons)
            document.setClip(std::make_shared<SoundClip>(), b, bank);
    };
    // The search runs from the start to 23, then from 0 to two before the start. From 8 it meets
    // 12 before it could wrap to 7. From 10 the wrapped part ends at 8, so 9 is missed. From 24,
    // past the last button, it goes straight to 0 and reaches 22.
    const struct {
        std::initializer_list<int> free;
        int start, expected;
    } cases[] = {
        {{7, 12}, 7, 7}, {{7, 12}, 8, 12}, {{3}, 10, 3},
        {{9}, 10, -1}, // the one just before is not looked at
        {{}, 0, -1},     {{0}, 24, 0},     {{22}, 24, 22},
    };
    for (const auto& c : cases) {
        freeButtons(c.free);
        EXPECT_EQ(assigner->nextAvailableButtonIndexOnOrAfterIndex(c.start), c.expected)
            << "from " << c.start;
    }
}

TEST_F(PresetAssignerTest, ReplacingAPlayingButtonFadesTheWindowsClips) {
    auto playing = clipNamed("playing");
    playing->setPlaybackStatus(SoundClip::PlaybackPlaying);
    document.setClip(playing, 4, bank);
    answer = PresetClipAssigner::ReplaceSoundClip;
    assigner->addClips(clipsNamed({"new"}), 4);
    settle();
    // One call for the window, made although the replacement was the operator's own choice.
    EXPECT_EQ(fadeOuts, 1);
    EXPECT_EQ(titleAt(4), "new");
}

TEST_F(PresetAssignerTest, PasteboardMovesCopiesAndImportsFilesAndFolders) {
    auto clip = clipNamed("Intro");
    clip->setHasInPoint(true);
    clip->setInPointInSeconds(4.0);
    document.setClip(clip, 0, bank);
    // The caller owns the data, hence the unique_ptr.
    std::unique_ptr<QMimeData> data(assigner->clipDataAtIndex(0));
    ASSERT_TRUE(data);
    EXPECT_FALSE(assigner->clipDataAtIndex(5)) << "an empty button gives nothing";
    const QVariantMap form = platform::PropertyList::read(data->data(PresetMatrix::clipMimeType())).toMap();
    EXPECT_EQ(form.value("DocumentType").toString(), PresetDocument::fileType());
    // The data names the button it came from, which is what a move needs to empty its source.
    EXPECT_EQ(form.value("CellIndex").toInt(), 0);

    // A copy keeps the clip's settings with its own identity; a move empties the source.
    ASSERT_TRUE(assigner->takeClipFromPasteboard(data.get(), false, 10));
    EXPECT_DOUBLE_EQ(document.clipAt(10, bank)->inPointInSeconds(), 4.0);
    EXPECT_NE(document.clipAt(10, bank)->soundClipUniqueID(), clip->soundClipUniqueID());
    EXPECT_EQ(titleAt(0), "Intro");
    // The same data serves for the copy and then the move. Both targets are free, and the results
    // are there without running the event loop.
    ASSERT_TRUE(assigner->takeClipFromPasteboard(data.get(), true, 11));
    EXPECT_EQ(document.clipAt(0, bank)->validationStatus(), SoundClip::NoFileValidated);
    EXPECT_EQ(titleAt(11), "Intro");

    // Files from outside: sorted without case; a folder stands for its visible files, a sub-folder's in
    // its place, where it is in the list, and the whole drop is placed from the target without a question.
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("Folder/Inner/.Hidden");
    for (const QString& name : {"b.wav", "A.wav", "Folder/z.wav", "Folder/c.wav", "Folder/.hidden.wav",
                                "Folder/Inner/deep.wav", "Folder/Inner/.Hidden/not.wav"}) {
        // Opening for writing creates the file, and the object closes it at the end of each pass.
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // A link back up the tree is walked once.
    ASSERT_TRUE(QFile::link(dir.filePath("Folder"), dir.filePath("Folder/Inner/up")));
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(dir.filePath("b.wav")), QUrl::fromLocalFile(dir.filePath("Folder")),
                   QUrl::fromLocalFile(dir.filePath("A.wav"))});
    ASSERT_TRUE(assigner->takeClipFromPasteboard(&files, false, 14));
    settle();
    // The drop listed b, Folder, A. Sorted, that is A, b, then Folder's files, where Inner's
    // "deep" comes ahead of "c" and "z". The hidden file and folder are absent, and so are the
    // folders' own names: the hook was given files alone.
    EXPECT_EQ(madeFrom, (QStringList{"A.wav", "b.wav", "deep.wav", "c.wav", "z.wav"}));
    EXPECT_TRUE(document.hasIncompleteSoundClips());
    EXPECT_TRUE(questions.isEmpty());
    EXPECT_EQ(QStringList({titleAt(14), titleAt(15), titleAt(16), titleAt(17), titleAt(18)}),
              QStringList({"A", "b", "deep", "c", "z"}));
    // The button after the fifth clip is still empty, so nothing was placed twice.
    EXPECT_EQ(document.clipAt(19, bank)->validationStatus(), SoundClip::NoFileValidated);
}

// A clip moved onto a taken button leaves its own button only once the operator accepts a place for it.
TEST_F(PresetAssignerTest, AMoveOntoATakenButtonTakesEffectOnlyOnceItsPlaceIsAccepted) {
    const struct {
        int answer;
        QString atSource, atTarget, atNextFree;
    } cases[] = {
        {PresetClipAssigner::CancelReplacement, "Moved", "Taken", ""},
        {PresetClipAssigner::ReplaceSoundClip, "", "Moved", ""},
        {PresetClipAssigner::FindNextEmptyButton, "", "Taken", "Moved"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        // A null clip empties the button, so no case sees what the one before it placed.
        for (int i = 0; i < 24; ++i)
            document.setClip(nullptr, i, bank);
        document.setClip(clipNamed("Moved"), 3, bank);
        document.setClip(clipNamed("Taken"), 7, bank);
        questions.clear();
        answer = c.answer;
        std::unique_ptr<QMimeData> data(assigner->clipDataAtIndex(3));
        ASSERT_TRUE(assigner->takeClipFromPasteboard(data.get(), true, 7));
        settle();
        EXPECT_EQ(questions.size(), 1);
        // Gives an empty text both for no clip and for one without a validated file, so either
        // form of an empty button matches the table.
        const auto title = [&](int button) {
            const auto clip = document.clipAt(button, bank);
            return clip && clip->validationStatus() != SoundClip::NoFileValidated ? clip->title() : QString();
        };
        EXPECT_EQ(title(3), c.atSource);
        EXPECT_EQ(title(7), c.atTarget);
        EXPECT_EQ(title(8), c.atNextFree);
    }
    // Onto its own button a move changes nothing and asks nothing.
    questions.clear();
    // The answer is still "find next empty button" from the last case, so a question asked here
    // would send the clip elsewhere instead of leaving it on 3.
    document.setClip(clipNamed("Moved"), 3, bank);
    std::unique_ptr<QMimeData> data(assigner->clipDataAtIndex(3));
    ASSERT_TRUE(assigner->takeClipFromPasteboard(data.get(), true, 3));
    settle();
    EXPECT_TRUE(questions.isEmpty());
    EXPECT_EQ(titleAt(3), "Moved");
}
