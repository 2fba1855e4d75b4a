#include "FixtureFiles.h"

#include "support/assistant/AdditionalFilesModel.h"

#include <QMimeData>

#include <gtest/gtest.h>

namespace {

constexpr qint64 MaxFile = 104857600;
constexpr qint64 MaxTotal = 1073741824;

class AdditionalFilesTest : public ::testing::Test {
protected:
    // Sparse: big sizes cost no disk.
    QUrl file(const QString& name, qint64 size) {
        const QString path = writeFixtureFile(home, name, "");
        QFile(path).resize(size);
        return QUrl::fromLocalFile(path);
    }

    TestHome home;
    QList<QUrl> list;
    AdditionalFilesModel model{list, MaxFile, MaxTotal};
};

} // namespace

TEST_F(AdditionalFilesTest, LimitsPerFileAndForAllOfThem) {
    model.addFile(file("exact.mov", MaxFile));
    model.addFile(file("over.mov", MaxFile + 1));
    EXPECT_EQ(list.size(), 1);
    EXPECT_EQ(model.totalFileSize(), MaxFile);
    model.addFile(list.front()); // already listed
    model.addFile(QUrl::fromLocalFile(home.filePath("missing.wav")));
    EXPECT_EQ(list.size(), 1);
    EXPECT_EQ(model.totalFileSize(), MaxFile);

    // Up to the total limit exactly; then a byte more is refused and an empty file still taken.
    for (int i = 0; list.size() < 10; ++i)
        model.addFile(file(QString("fill%1").arg(i), MaxFile));
    model.addFile(file("rest", MaxTotal - model.totalFileSize()));
    EXPECT_EQ(model.totalFileSize(), MaxTotal);
    model.addFile(file("byte", 1));
    model.addFile(file("empty", 0));
    EXPECT_EQ(model.totalFileSize(), MaxTotal);
    EXPECT_EQ(list.size(), 12);
    EXPECT_EQ(list.back().fileName(), "empty");
    EXPECT_TRUE(model.totalIsAlarming());
    EXPECT_EQ(model.totalSizeText(), "1 GB / 1 GB");
}

// Under a megabyte the total is in kilobytes: whole megabytes would read 0 for files that are there.
TEST_F(AdditionalFilesTest, TotalText) {
    struct Case {
        qint64 total;
        QString text;
        bool alarming;
    };
    for (const Case& c : std::vector<Case>{{0, "0 KB / 1 GB", false},
                                           {4, "1 KB / 1 GB", false},
                                           {300000, "300 KB / 1 GB", false},
                                           {999999, "999 KB / 1 GB", false},
                                           {1000000, "1 MB / 1 GB", false},
                                           {104857600, "104 MB / 1 GB", false},
                                           {999999999, "999 MB / 1 GB", false},
                                           {1000000000, "1 GB / 1 GB", true}}) {
        SCOPED_TRACE(c.total);
        QList<QUrl> files;
        AdditionalFilesModel sized(files, MaxTotal, MaxTotal);
        sized.addFile(file(QString("t%1").arg(c.total), c.total));
        EXPECT_EQ(sized.totalSizeText(), c.text);
        EXPECT_EQ(sized.totalIsAlarming(), c.alarming);
    }
}

TEST_F(AdditionalFilesTest, DropsAndPanelsSkipFoldersAndDropsWithoutFilesAreRefused) {
    QDir(home.path()).mkpath("Folder");
    const QUrl a = file("a.wav", 10), b = file("b.wav", 20);
    QMimeData drop;
    drop.setUrls({QUrl::fromLocalFile(home.filePath("Folder")), a, b, a});
    EXPECT_TRUE(model.dropFiles(&drop));
    EXPECT_EQ(list, (QList<QUrl>{a, b}));
    EXPECT_EQ(model.totalFileSize(), 30);

    QMimeData folderOnly;
    folderOnly.setUrls({QUrl::fromLocalFile(home.filePath("Folder"))});
    EXPECT_TRUE(model.dropFiles(&folderOnly)); // a file URL, taken, and nothing listed
    QMimeData text;
    text.setText("not a file");
    EXPECT_FALSE(AdditionalFilesModel::acceptsDrop(&text));
    QMimeData web;
    web.setUrls({QUrl("https://example.com/a.wav")});
    EXPECT_FALSE(model.dropFiles(&web));
    EXPECT_EQ(list.size(), 2);

    // A symbolic link is measured itself.
    const QString link = home.filePath("link.wav");
    QFile::link(file("big.wav", 5000).toLocalFile(), link);
    EXPECT_EQ(AdditionalFilesModel::itemFileSize(QUrl::fromLocalFile(link)),
              QFileInfo(link).symLinkTarget().size());
}

TEST_F(AdditionalFilesTest, RemovalMeasuresAgainAndKeepsEntriesWhoseFileIsGone) {
    const QUrl kept = file("kept.wav", 100), gone = file("gone.wav", 200), grown = file("grown.wav", 300);
    for (const QUrl& url : {kept, gone, grown})
        model.addFile(url);
    QFile::remove(gone.toLocalFile());
    QFile(grown.toLocalFile()).resize(1000);
    model.setSelectedFiles({gone, grown});
    model.removeSelectedFiles();
    EXPECT_EQ(list, (QList<QUrl>{kept, gone}));
    EXPECT_EQ(model.totalFileSize(), 600 - 1000);
    EXPECT_TRUE(model.selectedFiles().isEmpty());
    // A negative total reads as a negative whole number of megabytes and leaves room.
    QFile(kept.toLocalFile()).resize(2500000);
    model.setSelectedFiles({kept});
    model.removeSelectedFiles();
    EXPECT_EQ(model.totalFileSize(), -400 - 2500000);
    EXPECT_EQ(model.totalSizeText(), "-2 MB / 1 GB");
    model.removeSelectedFiles(); // nothing selected: nothing changes
    EXPECT_EQ(list, QList<QUrl>{gone});
}
