// Rows as they look on screen: every text has the room its font needs, long texts end in an ellipsis and
// no two controls overlap, at the platform's font, at a larger one and (run again by CTest with
// QT_SCALE_FACTOR=2) at twice the scale. The grabs are saved for a person to look at.
#include "PlaylistTestClips.h"
#include "TestHome.h"

#include "core/UserDefaults.h"
#include "playlist/PlaylistTableCellView.h"
#include "playlist/PlaylistWindowController.h"
#include "ui/ElidedLabel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QSlider>

#include <gtest/gtest.h>

namespace {

// What a control needs to show its text, against what it was given.
std::string problemOf(const QWidget* w) {
    const QFontMetrics metrics = w->fontMetrics();
    QSize needed;
    if (const auto* elided = qobject_cast<const ElidedLabel*>(w)) {
        needed = {metrics.horizontalAdvance(elided->displayedText()), metrics.height()};
    } else if (const auto* label = qobject_cast<const QLabel*>(w)) {
        if (label->text().isEmpty())
            return {};
        needed = label->sizeHint();
    } else if (const auto* field = qobject_cast<const QLineEdit*>(w)) {
        needed = {metrics.horizontalAdvance(field->text()) + 4, metrics.height()};
    } else if (qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QSlider*>(w)) {
        needed = w->minimumSizeHint();
    } else {
        return {};
    }
    if (needed.width() <= w->width() && needed.height() <= w->height())
        return {};
    return w->objectName().toStdString() + " needs " + std::to_string(needed.width()) + "x" +
           std::to_string(needed.height()) + " but has " + std::to_string(w->width()) + "x" +
           std::to_string(w->height());
}

class PlaylistRowLayoutTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        UserDefaults::installShared();
        defaultFont = QApplication::font();
        if (GetParam() > 0) {
            QFont larger = defaultFont;
            larger.setPointSizeF(defaultFont.pointSizeF() * GetParam() / 100.0);
            QApplication::setFont(larger);
        }
        const QStringList titles{"Jingle A",
                                 "Flac Only Version Of The Very Long Station Identification Jingle",
                                 "東京の夜 — Ночь в Москве — ليلة القاهرة", "Ab"};
        int row = 0;
        for (const QString& title : titles) {
            auto clip = makeTestClip(title, 125.5 + row);
            clip->setArtist(row == 1 ? "The Orchestra Of The Long Names And Even Longer Album Titles"
                                     : "Artist");
            clip->setAlbum(row == 2 ? "Ансамбль — 合唱団" : "Album");
            clip->setHasInPoint(true);
            clip->setInPointInSeconds(1.5);
            clip->setHasOutPoint(true);
            clip->setOutPointInSeconds(120.25);
            clip->setFadeInDuration(row == 0 ? 0.0 : 2.5);
            clip->setVolume(row == 3 ? 0.5 : 1.0);
            document.insertSoundClip(clip, row++);
        }
        document.computeStartTimeCode();
        document.makeWindowControllers();
        controller = document.windowController();
    }
    void TearDown() override { QApplication::setFont(defaultFont); }

    QFont defaultFont;
    TestHome home;
    PlaylistDocument document;
    PlaylistWindowController* controller = nullptr;
};

} // namespace

TEST_P(PlaylistRowLayoutTest, EveryTextHasRoomAndNothingOverlaps) {
    const QString folder = QCoreApplication::applicationDirPath() + "/output";
    QDir().mkpath(folder);
    for (int width : {560, 900}) {
        // Shown first: a window opens fitted to its screen, which is narrower than that at twice the scale.
        controller->showWindow();
        controller->window()->resize(width, 700);
        QCoreApplication::processEvents();
        for (int row = 0; row < document.playlistItems().size(); ++row) {
            PlaylistTableCellView* cell = controller->cellAtRow(row);
            ASSERT_NE(cell, nullptr);
            const std::string where = "row " + std::to_string(row) + " at width " + std::to_string(width);
            QList<QWidget*> shown;
            for (QWidget* w : cell->findChildren<QWidget*>()) {
                if (!w->isVisibleTo(cell) || !w->findChildren<QWidget*>().isEmpty())
                    continue;
                shown << w;
                const std::string problem = problemOf(w);
                EXPECT_TRUE(problem.empty()) << where << ": " << problem;
                EXPECT_TRUE(cell->rect().contains(QRect(w->mapTo(cell, QPoint(0, 0)), w->size())))
                    << where << ": " << w->objectName().toStdString() << " leaves the row";
            }
            for (int a = 0; a < shown.size(); ++a)
                for (int b = a + 1; b < shown.size(); ++b) {
                    const QRect ra(shown[a]->mapTo(cell, QPoint(0, 0)), shown[a]->size());
                    const QRect rb(shown[b]->mapTo(cell, QPoint(0, 0)), shown[b]->size());
                    EXPECT_FALSE(ra.intersects(rb)) << where << ": " << shown[a]->objectName().toStdString()
                                                    << " overlaps " << shown[b]->objectName().toStdString();
                }
            // A title that does not fit ends in an ellipsis; one that fits shows whole.
            auto* title = cell->findChild<ElidedLabel*>("titleTextField");
            ASSERT_NE(title, nullptr);
            const bool fits = title->fontMetrics().horizontalAdvance(title->text()) <= title->width();
            EXPECT_EQ(title->displayedText(), fits ? title->text() : title->displayedText());
            if (!fits)
                EXPECT_TRUE(title->displayedText().endsWith(QChar(0x2026))) << where;
        }
        EXPECT_TRUE(controller->window()->grab().save(
            folder + QStringLiteral("/playlist-rows-font%1-scale%2-width%3.png")
                         .arg(GetParam())
                         .arg(qEnvironmentVariable("QT_SCALE_FACTOR", "1"))
                         .arg(width)));
    }
    // The short titles show whole at the wide window.
    EXPECT_EQ(controller->cellAtRow(0)->findChild<ElidedLabel*>("titleTextField")->displayedText(),
              "Jingle A");
}

// 0: the platform's font; 150: a font half again as large.
INSTANTIATE_TEST_SUITE_P(Fonts, PlaylistRowLayoutTest, ::testing::Values(0, 150));

// The window's top rows (outputs, options and transport) with output B shown in a 720 px window: every
// button keeps its whole text and stays inside the window.
TEST_P(PlaylistRowLayoutTest, TopRowsKeepEveryButtonsText) {
    controller->window()->resize(720, 600);
    controller->showWindow();
    controller->abRollButton()->click();
    QCoreApplication::processEvents();
    QWidget* window = controller->window();
    int buttons = 0;
    // The events the loop lets run may rebuild the table's cells: a button listed before can be gone.
    QList<QPointer<QAbstractButton>> listed;
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>())
        listed << button;
    for (const QPointer<QAbstractButton>& button : listed) {
        if (!button || !button->isVisible() ||
            window->findChild<QWidget*>("tableView")->isAncestorOf(button) ||
            window->findChild<QWidget*>("playbackDisplay")->isAncestorOf(button) || button->text().isEmpty())
            continue;
        ++buttons;
        const std::string problem = problemOf(button);
        EXPECT_TRUE(problem.empty()) << button->text().toStdString() << ": " << problem;
        // Where the screen is narrower than the window's rows, they scroll into view.
        if (auto* scroll = window->findChild<QScrollArea*>("contentScrollView")) {
            scroll->ensureWidgetVisible(button, 0, 0);
            QCoreApplication::processEvents();
        }
        if (!button)
            continue;
        EXPECT_TRUE(window->rect().contains(QRect(button->mapTo(window, QPoint(0, 0)), button->size())))
            << button->text().toStdString() << " leaves the window";
    }
    EXPECT_GE(buttons, 10) << "the five options and the five transport buttons";
    EXPECT_TRUE(controller->configuredOutputBPopUpButton()->isVisible());
    const QString folder = QCoreApplication::applicationDirPath() + "/output";
    QDir().mkpath(folder);
    EXPECT_TRUE(window->grab().save(folder + QStringLiteral("/playlist-top-rows-font%1-scale%2.png")
                                                 .arg(GetParam())
                                                 .arg(qEnvironmentVariable("QT_SCALE_FACTOR", "1"))));
}
