/*
 * Opens, edits and saves real files in a scratch home through DocumentController, with a small
 * text document whose reads and writes can be made to fail. The fixture registers that type for
 * "txt" and turns the controller's callback into a returned pointer. Where the code under test
 * would ask the user, ScriptedAlerts gives the queued answers by button title and records the
 * questions asked. The last test checks on its own how such an answer becomes a button index.
 */
#include "common/ScratchNodes.h"
#include "common/TestHome.h"

#include "platform/AlertPresenter.h"
#include "platform/DocumentController.h"
#include "platform/ScriptedAlerts.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace platform;

namespace {

// Keeps its contents as UTF-8 text. A write fails while failWrite is set, and a read fails when
// the data starts with "broken"; both give their reason through error, which must then point to a
// string.
class TextDocument : public Document {
public:
    QString text;
    bool failWrite = false;
    QByteArray dataOfType(const QString&, QString* error) const override {
        if (failWrite) {
            *error = QStringLiteral("refused");
            return {};
        }
        return text.toUtf8();
    }
    bool readFromData(const QByteArray& data, const QString&, QString* error) override {
        if (data.startsWith("broken")) {
            *error = QStringLiteral("broken document");
            return false;
        }
        // Assigned after the check, so a refused read leaves the earlier text in place.
        text = QString::fromUtf8(data);
        return true;
    }
};

// Replaces what the file held and returns the path, so that a call can stand directly inside
// open(). The file is closed on return, so the contents are there for the next reader.
QString writeFile(const QString& path, const QByteArray& contents) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(contents);
    return path;
}

// A file that cannot be opened reads as empty, so the tests compare with contents that are not
// empty.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The controller is declared after home, so it is destroyed first, while the scratch folder still
// exists.
struct DocumentControllerTest : ::testing::Test {
    TestHome home;
    DocumentController controller;
    void SetUp() override {
        controller.registerDocumentType(
            {"TextDocument", {"txt"}, "text/plain", [] { return new TextDocument; }});
    }
    // Returns null when the open fails. The result is read right after the call and the callback
    // captures locals by reference, so the callback has to run before
    // openDocumentWithContentsOfURL returns. The cast holds because the one registered factory
    // makes a TextDocument.
    TextDocument* open(const QString& path, QString* error = nullptr) {
        Document* opened = nullptr;
        controller.openDocumentWithContentsOfURL(QUrl::fromLocalFile(path), false,
                                                 [&](Document* document, bool, const QString& message) {
                                                     opened = document;
                                                     if (error)
                                                         *error = message;
                                                 });
        return static_cast<TextDocument*>(opened);
    }
};

} // namespace

TEST_F(DocumentControllerTest, OpensByExtensionOnceAndRefusesBrokenOrUnknownFiles) {
    const QString path = writeFile(home.filePath("a.txt"), "hello");
    TextDocument* document = open(path);
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->text, "hello");
    EXPECT_EQ(document->fileType(), "TextDocument");
    EXPECT_EQ(document->displayName(), "a");
    EXPECT_EQ(open(path), document) << "an open document is found, not read twice";
    EXPECT_EQ(controller.documents().size(), 1);
    EXPECT_EQ(controller.recentDocumentURLs().value(0), QUrl::fromLocalFile(path));

    // The callback overwrites this string at each open, so a message from an earlier failure does
    // not satisfy a later check.
    QString error;
    EXPECT_EQ(open(writeFile(home.filePath("b.txt"), "broken!"), &error), nullptr);
    EXPECT_EQ(error, "broken document");
    EXPECT_EQ(readFile(home.filePath("b.txt")), "broken!") << "a failed read leaves the file alone";
    EXPECT_EQ(open(writeFile(home.filePath("c.wav"), "x"), &error), nullptr);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(open(home.filePath("missing.txt"), &error), nullptr);
    EXPECT_FALSE(error.isEmpty());
    // The three failed opens added nothing to the list; a.txt is still the one document.
    EXPECT_EQ(controller.documents().size(), 1);
}

TEST_F(DocumentControllerTest, SaveIsAtomicAndAFailedSaveKeepsTheFileAndTheEditedState) {
    const QString path = writeFile(home.filePath("a.txt"), "old");
    TextDocument* document = open(path);
    ASSERT_NE(document, nullptr);
    document->text = "new";
    // Setting text directly tells the document nothing, so the edit has to be reported here.
    document->updateChangeCount(Document::ChangeType::Done);
    EXPECT_TRUE(document->isDocumentEdited());

    document->failWrite = true;
    QString error;
    EXPECT_FALSE(document->save(&error));
    EXPECT_EQ(readFile(path), "old");
    EXPECT_TRUE(document->isDocumentEdited());

    document->failWrite = false;
    // The path treats a.txt as a folder, so here the data is produced but cannot be written. The
    // document must keep its old URL, or the next plain save would go to the wrong place.
    EXPECT_FALSE(document->saveToURL(QUrl::fromLocalFile(path + "/under-a-file.txt"), &error));
    EXPECT_EQ(document->fileURL(), QUrl::fromLocalFile(path));
    EXPECT_TRUE(document->isDocumentEdited());

    EXPECT_TRUE(document->save(&error)) << error.toStdString();
    EXPECT_EQ(readFile(path), "new");
    EXPECT_FALSE(document->isDocumentEdited());
    EXPECT_EQ(QDir(home.path()).entryList(QDir::Files).size(), 1) << "no temporary file is left";
}

// A document kept elsewhere through a link is saved behind the link, which stays; a save to a link to a
// FIFO is refused with the reason, the FIFO left as it was and the document still edited.
TEST_F(DocumentControllerTest, ASaveThroughALinkKeepsItOnlyWhenItLeadsToARegularFile) {
    const QString target = writeFile(home.filePath("kept elsewhere.txt"), "old");
    const QString link = home.filePath("a.txt");
    ASSERT_TRUE(QFile::link(target, link));
    TextDocument* document = open(link);
    ASSERT_NE(document, nullptr);
    document->text = "new";
    document->updateChangeCount(Document::ChangeType::Done);
    QString error;
    ASSERT_TRUE(document->save(&error)) << error.toStdString();
    EXPECT_EQ(scratchnodes::linkTarget(link), target);
    EXPECT_EQ(readFile(target), "new");

    const QString fifo = home.filePath("fifo");
    // An empty result means the node was made; otherwise the string tells why not.
    ASSERT_EQ(scratchnodes::make(scratchnodes::Kind::Fifo, fifo), "");
    const QString toFifo = home.filePath("b.txt");
    ASSERT_TRUE(QFile::link(fifo, toFifo));
    // The successful save above cleared the edited state; it is set again so that the last check
    // shows the refused save kept it.
    document->updateChangeCount(Document::ChangeType::Done);
    EXPECT_FALSE(document->saveToURL(QUrl::fromLocalFile(toFifo), &error));
    EXPECT_TRUE(error.contains("not a regular file")) << error.toStdString();
    EXPECT_TRUE(scratchnodes::isUnchanged(scratchnodes::Kind::Fifo, fifo));
    EXPECT_EQ(scratchnodes::linkTarget(toFifo), fifo);
    EXPECT_TRUE(document->isDocumentEdited());
}

TEST_F(DocumentControllerTest, ReviewAsksForEachEditedDocumentAndStopsOnCancelOrFailedSave) {
    TextDocument* first = open(writeFile(home.filePath("first.txt"), "1"));
    TextDocument* second = open(writeFile(home.filePath("second.txt"), "2"));
    open(writeFile(home.filePath("clean.txt"), "3"));
    for (TextDocument* document : {first, second}) {
        document->text += "+";
        document->updateChangeCount(Document::ChangeType::Done);
    }
    {
        // Answers are used in order: "Don't Save" moves on to the second document, and "Cancel"
        // there ends the review with false. Neither saves anything, so both documents are still
        // edited in the next block.
        ScriptedAlerts alerts({"Don't Save", "Cancel"});
        EXPECT_FALSE(controller.reviewUnsavedDocuments({}, true));
        ASSERT_EQ(alerts.asked().size(), 2) << "the clean document raises no question";
        EXPECT_EQ(alerts.asked()[0].buttonTitles, QStringList({"Save", "Don't Save", "Cancel"}));
        EXPECT_TRUE(alerts.asked()[0].messageText.contains("first"));
    }
    {
        ScriptedAlerts alerts({"Save", "Don't Save"});
        // With false as the second argument the question has no Cancel button. The first document
        // is written as "1+", while the second stays "2" on disk although its text is "2+".
        EXPECT_TRUE(controller.reviewUnsavedDocuments({}, false));
        EXPECT_EQ(alerts.asked()[0].buttonTitles, QStringList({"Save", "Don't Save"}));
        EXPECT_EQ(readFile(home.filePath("first.txt")), "1+");
        EXPECT_EQ(readFile(home.filePath("second.txt")), "2");
    }
    {
        // The first document was saved above, so the second is the one left to ask about. Its save
        // fails, which raises a critical alert as the second entry in asked().
        second->failWrite = true;
        ScriptedAlerts alerts({"Save"});
        EXPECT_FALSE(controller.reviewUnsavedDocuments({}, true)) << "a save that fails stops the quit";
        ASSERT_EQ(alerts.asked().size(), 2);
        EXPECT_EQ(alerts.asked()[1].style, Alert::Style::Critical);
    }
}

TEST(AlertPresenterTest, AnswersTheIndexOfTheChosenButton) {
    ScriptedAlerts alerts({"Third", "Nope"});
    const Alert alert{Alert::Style::Informational, "Title", "Message", {"First", "Second", "Third"}};
    // Indexes count from 0, so "Third" gives 2.
    EXPECT_EQ(AlertPresenter::runModal(alert), 2);
    EXPECT_EQ(AlertPresenter::runModal(alert), 0) << "an unknown answer presses the first button";
    EXPECT_EQ(AlertPresenter::runModal(alert), 0) << "with no answer queued, the first button";
    // An alert without button titles is presented with a single "OK", which is also what gets
    // recorded.
    EXPECT_EQ(AlertPresenter::runModal({Alert::Style::Warning, "Bare", {}, {}}), 0);
    EXPECT_EQ(alerts.asked().last().buttonTitles, QStringList({"OK"}));
}
