// Rows of a playlist dragged with the real pointer on a display of the test's own (xdotool moves it; the
// offscreen platform does no drags): a row, or a file dragged in from another program, let go over any
// field of a row lands between the rows where the pointer is, and every field goes on showing its clip's
// value; a row held at the table's edge scrolls it, faster the nearer the edge, and lands where the pointer
// is when it is let go, the table still moving or at its end, at one and at two times the size.
#include "OutsideFileSource.h"
#include "PlaylistTestClips.h"
#include "TestHome.h"
#include "VirtualDisplay.h"
#include "common/AudioFixtures.h"

#include "core/UserDefaults.h"
#include "playlist/PlaylistTableCellView.h"
#include "playlist/PlaylistWindowController.h"
#include "playlist/PlaylistWindowEditing.h"

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMap>
#include <QProcess>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QUndoStack>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

namespace {

// One step of a gesture: xdotool's arguments, then what to wait for (bounded) before the next step.
struct Step {
    QStringList tool;
    std::function<bool()> until = {};
    int timeoutMs = 0;
};

// Runs the steps from a timer of the application's loop, which a drag's own loop runs too; false when the
// tool failed or the whole took too long.
bool runSteps(const QList<Step>& steps, int overallMs = 90000) {
    QProcess tool;
    int current = 0;
    bool started = false;
    bool failed = false;
    QElapsedTimer since;
    QTimer ticker;
    ticker.setInterval(20);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (current >= steps.size() || tool.state() != QProcess::NotRunning)
            return;
        const Step& step = steps[current];
        if (!started) {
            started = true;
            since.start();
            if (!step.tool.isEmpty())
                tool.start("xdotool", step.tool);
            return;
        }
        if (!step.tool.isEmpty() && (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0))
            failed = true;
        if (step.until && !step.until() && since.elapsed() < step.timeoutMs)
            return;
        ++current;
        started = false;
    });
    ticker.start();
    const bool ended = QTest::qWaitFor([&] { return current >= steps.size(); }, overallMs);
    ticker.stop();
    if (!ended) {
        tool.kill();
        tool.waitForFinished();
        QProcess::execute("xdotool", {"mouseup", "1"});
    }
    return ended && !failed;
}

QStringList moveTo(const QPoint& pixels, const char* pause = "0.15") {
    return {"mousemove", QString::number(pixels.x()), QString::number(pixels.y()), "sleep", pause};
}

// What the table holds at the moment a drop reaches it: the boundary between rows under the pointer (the
// row under it, or the next one from its middle down; the row count past the last), and where the drop
// indicator stands then, in the viewport.
class DropWitness : public QObject {
public:
    DropWitness(RowTableView* table) : mTable(table) { table->viewport()->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Drop) {
            ++drops;
            pointerBoundary = boundaryAt(mTable->viewport()->mapFromGlobal(QCursor::pos()));
            const auto* indicator = mTable->viewport()->findChild<QWidget*>("dropIndicator");
            indicatorY = indicator && indicator->isVisible() ? indicator->geometry().center().y() : -1;
            scrollAtDrop = mTable->verticalScrollBar()->value();
        }
        return false;
    }
    int boundaryAt(const QPoint& point) const {
        const int row = mTable->rowAtPoint(point);
        if (row < 0)
            return point.y() < 0 ? 0 : mTable->numberOfRows();
        const QRect rect = mTable->rectOfRow(row).translated(0, -mTable->visibleRect().y());
        return point.y() >= rect.center().y() ? row + 1 : row;
    }
    // The boundary's line in the viewport.
    int boundaryY(int boundary) const {
        const int count = mTable->numberOfRows();
        const int y =
            boundary < count ? mTable->rectOfRow(boundary).y() : mTable->rectOfRow(count - 1).bottom() + 1;
        return y - mTable->visibleRect().y();
    }
    int drops = 0;
    int pointerBoundary = -1;
    int indicatorY = -1;
    int scrollAtDrop = -1;

private:
    RowTableView* mTable;
};

class PlaylistRowDragTest : public ::testing::Test {
protected:
    // With points on every other clip, so that their rows show every field they have.
    void open(int rows, const QString& file = {}) {
        UserDefaults::installShared();
        for (int row = 0; row < rows; ++row) {
            auto clip = makeTestClip(QStringLiteral("Clip %1").arg(row + 1), 10 + row, file);
            // Fades of its own: its fade fields take typing (and, unless told not to, drops).
            clip->setFadeInDuration(1.0);
            clip->setUseDefaultFadeOut(false);
            clip->setFadeOutMode("Always");
            clip->setFadeOutDuration(20);
            if (row % 2 == 0) {
                clip->setHasInPoint(true);
                clip->setInPointInSeconds(1.5);
                clip->setHasOutPoint(true);
                clip->setOutPointInSeconds(8.5);
            }
            document.insertSoundClip(clip, row);
        }
        document.computeStartTimeCode();
        document.makeWindowControllers();
        controller = document.windowController();
        QWidget* window = controller->window();
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        window->resize(qMin(700, screen.width()), qMin(700, screen.height()));
        window->move(screen.topLeft());
        controller->showWindow();
        table = controller->playlistTableView();
        viewport = table->viewport();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        ASSERT_TRUE(settle());
        window->activateWindow();
        witness = std::make_unique<DropWitness>(table);
    }
    // Gestures are planned in screen points once the table has come to rest (the analysis bar of an added
    // file gone from above it).
    bool settle() {
        if (!QTest::qWaitFor(
                [&] { return controller->editing()->analysisBarState() == AnalysisBarState::Hidden; }, 60000))
            return false;
        QPoint origin(-1, -1);
        return QTest::qWaitFor([&] {
            const QPoint now = viewport->mapToGlobal(QPoint(0, 0));
            const bool still = now == origin;
            origin = now;
            QTest::qWait(200);
            return still;
        });
    }
    double scale() const { return viewport->window()->devicePixelRatioF(); }
    // xdotool's points are the display's pixels.
    QPoint pixels(const QPoint& viewportPoint) const {
        const QPoint global = viewport->mapToGlobal(viewportPoint);
        return QPoint(qRound(global.x() * scale()), qRound(global.y() * scale()));
    }
    QRect rowInViewport(int row) const {
        return table->rectOfRow(row).translated(0, -table->visibleRect().y());
    }
    // A press on the row where it holds no field: beside its picture.
    QPoint grip(int row) const { return QPoint(30, rowInViewport(row).center().y()); }
    QStringList titles() const {
        QStringList result;
        for (const auto& clip : document.playlistItems())
            result << clip->title();
        return result;
    }
    static QStringList moved(QStringList rows, int from, int boundary) {
        if (boundary != from && boundary != from + 1)
            rows.move(from, boundary > from ? boundary - 1 : boundary);
        return rows;
    }
    // Every field of every row in view: its clip's title and its name, to what it shows.
    QMap<QString, QString> fieldsShown() const {
        QMap<QString, QString> shown;
        for (int row : table->rowsWithViews())
            if (auto* cell = controller->cellAtRow(row))
                for (auto* field : cell->findChildren<QLineEdit*>())
                    shown.insert(document.playlistItems()[row]->title() + "/" + field->objectName(),
                                 field->isVisible() ? field->text() : QStringLiteral("(hidden)"));
        return shown;
    }
    // Pressed on the row, moved out of the start distance and over a few points, then to the end.
    QList<Step> pickUp(int row) const {
        const QPoint from = pixels(grip(row));
        return {{moveTo(from, "0.2") + QStringList{"mousedown", "1", "sleep", "0.2"} +
                 moveTo(from + QPoint(0, 4)) + moveTo(from + QPoint(3, 16))}};
    }

    TestHome home;
    PlaylistDocument document;
    PlaylistWindowController* controller = nullptr;
    RowTableView* table = nullptr;
    QWidget* viewport = nullptr;
    std::unique_ptr<DropWitness> witness;
};

} // namespace

TEST(PlaylistRowDragFileSource, Child) {
    if (!runOutsideFileSourceChild())
        GTEST_SKIP() << "started by the drag tests";
}

// Row 1 dragged over each field of the first row, and over each field of the third row, and a file from
// another program let go over the same fields: each lands between the rows where the pointer is, and no
// field takes it as text.
TEST_F(PlaylistRowDragTest, ARowOrAFileLetGoOverAnotherRowsFieldLandsBetweenRowsAndNoFieldTakesIt) {
    if (!runsOnOwnDisplay())
        return;
    const QString wav = home.filePath("Outside.wav");
    ASSERT_TRUE(audiofixtures::writeWav(wav, 48000, 1, 4800, audiofixtures::sine(440, 48000, 0.2f)));
    open(5, home.filePath("Clip.wav"));
    OutsideFileSource source;
    ASSERT_TRUE(source.start(qEnvironmentVariable("DISPLAY"), wav, "PlaylistRowDragFileSource.Child"));

    const QMap<QString, QString> before = fieldsShown();
    int cases = 0;
    for (const int target : {0, 2}) {
        // By name: a drop reloads the rows, whose views are made again.
        QStringList names;
        for (QLineEdit* field : controller->cellAtRow(target)->findChildren<QLineEdit*>())
            if (field->isVisible() && field->isEnabled())
                names << field->objectName();
        for (const QString& name : names) {
            // A row that moves for a drop over either half of the target row.
            const int from = target == 0 ? 3 : 0;
            for (const bool file : {false, true}) {
                SCOPED_TRACE(
                    QStringLiteral("%1 over row %2's %3")
                        .arg(file ? QStringLiteral("a file") : QStringLiteral("row %1").arg(from + 1))
                        .arg(target + 1)
                        .arg(name)
                        .toStdString());
                ++cases;
                ASSERT_TRUE(settle());
                // Found again: a drop reloads the rows.
                QLineEdit* over = controller->cellAtRow(target)->findChild<QLineEdit*>(name);
                ASSERT_NE(over, nullptr);
                const QPoint point = over->mapTo(viewport, over->rect().center());
                const int boundary = witness->boundaryAt(point);
                const QStringList rows = titles();
                QStringList expected = moved(rows, from, boundary);
                if (file) {
                    expected = rows;
                    expected.insert(boundary, "Outside");
                }
                QList<Step> steps = file ? QList<Step>{{source.pickUp()}} : pickUp(from);
                steps.append({moveTo(pixels(point) + QPoint(0, 2)) + moveTo(pixels(point), "0.3") +
                              QStringList{"mouseup", "1", "sleep", "0.2"}});
                const int drops = witness->drops;
                ASSERT_TRUE(runSteps(steps));
                EXPECT_TRUE(QTest::qWaitFor([&] { return titles() == expected; }, 10000))
                    << titles().join(", ").toStdString() << " (wanted " << expected.join(", ").toStdString()
                    << ")";
                if (expected != rows)
                    EXPECT_EQ(witness->drops, drops + 1) << "the table took the drop";
                // Every field shows its clip's value, the one let go over too.
                const QMap<QString, QString> after = fieldsShown();
                for (auto it = before.cbegin(); it != before.cend(); ++it)
                    if (after.contains(it.key()))
                        EXPECT_EQ(after.value(it.key()).toStdString(), it.value().toStdString())
                            << it.key().toStdString();
                const QString key = rows[target] + "/" + name;
                std::printf("%-6s over row %d's %-18s: landed at row %d; the field shows \"%s\"\n",
                            file ? "a file" : qPrintable(QStringLiteral("row %1").arg(from + 1)), target + 1,
                            qPrintable(name), int(titles().indexOf(file ? "Outside" : rows[from])) + 1,
                            qPrintable(after.value(key, "(out of view)")));
                // Back as it was for the next case.
                if (titles() != rows)
                    controller->editing()->editor()->undoStack()->undo();
                ASSERT_TRUE(QTest::qWaitFor([&] { return titles() == rows; }, 5000));
            }
        }
    }
    EXPECT_GE(cases, 8) << "the fields of two rows, by a row and by a file";
}

namespace {

struct EdgeCase {
    const char* name;
    bool down;     // to the bottom edge, else to the top
    bool untilEnd; // held until the table has scrolled to its end, else let go while it moves
};

constexpr char kToolkitEndedMark[] = "OMBREL_DRAG_TOOLKIT_ENDED_MARK";

struct PlaylistRowEdgeTest : PlaylistRowDragTest, ::testing::WithParamInterface<double> {};

} // namespace

// Forty rows on a 1024x768 screen, at one and two times the size: the first row held at the table's
// bottom edge scrolls it to its end and lands there; held at the top edge it comes back to the top; let go
// while the table still moves, it lands where the pointer is at that moment. Each time the indicator
// shows where it lands.
TEST_P(PlaylistRowEdgeTest, ARowHeldAtTheTablesEdgeScrollsItAndLandsWhereThePointerIs) {
    const double factor = GetParam();
    // At twice the size the toolkit's X11 drag often ends drags as cancelled on a busy machine (see below):
    // the suite runs it at one time the size, OMBREL_PLAYLIST_EDGE_2X=1 at both.
    if (factor != 1.0 && !qEnvironmentVariableIsSet("OMBREL_PLAYLIST_EDGE_2X"))
        GTEST_SKIP() << "OMBREL_PLAYLIST_EDGE_2X=1 runs it";
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        // Under heavy load the toolkit's X11 drag now and then leaves a process's drags without positions
        // from their first moves on, and ends each as cancelled (at twice the size, in about half the
        // processes beside two busy loops a core): a run that met that is made again, in a process of its
        // own, twice at most.
        const QString mark = home.filePath("toolkit-ended-the-drag");
        int status = -1;
        for (int run = 1; run <= 3; ++run) {
            QFile::remove(mark);
            status = runTestOnOwnDisplay(QString::fromLatin1(test->test_suite_name()) + '.' + test->name(),
                                         QSize(1024, 768),
                                         {QStringLiteral("QT_SCALE_FACTOR=%1").arg(factor),
                                          QStringLiteral("%1=%2").arg(kToolkitEndedMark, mark)});
            if (status == 0 || !QFile::exists(mark))
                break;
            std::printf("%.0fx: the toolkit ended the drag without a drop; run %d made again\n", factor, run);
        }
        EXPECT_EQ(status, 0);
        return;
    }
    open(40);
    const int inside = 3; // from the edge, in the table's points
    const auto edge = [&](bool down) {
        return QPoint(viewport->width() / 2, down ? viewport->height() - 1 - inside : inside);
    };
    const EdgeCase cases[] = {
        {"to the bottom edge, held until the end", true, true},
        {"back to the top edge, held until the top", false, true},
        {"to the bottom edge, let go while it scrolls", true, false},
    };
    QScrollBar* bar = table->verticalScrollBar();
    std::printf("%.0fx: the table shows %d of 40 rows (%d points high)\n", factor,
                qMax(1, viewport->height() / table->rowHeight()), viewport->height());
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The row to drag is the one in view nearest the far edge's opposite: the first one shown.
        const int from = table->rowAtPoint(QPoint(30, c.down ? 2 : viewport->height() - 3));
        ASSERT_GE(from, 0);
        const QStringList rows = titles();
        const QString dragged = rows[from];
        const int drops = witness->drops;
        QElapsedTimer held;
        QList<Step> steps = pickUp(from);
        const int far = c.down ? bar->maximum() : 0;
        steps.append(
            {moveTo(pixels(edge(c.down)) + QPoint(0, c.down ? -8 : 8)) + moveTo(pixels(edge(c.down))),
             [&] {
                 if (!held.isValid())
                     held.start();
                 return c.untilEnd ? bar->value() == far && held.elapsed() > 1500 : held.elapsed() > 600;
             },
             30000});
        steps.append({{"mouseup", "1", "sleep", "0.2"}});
        ASSERT_TRUE(runSteps(steps));
        if (!QTest::qWaitFor([&] { return witness->drops == drops + 1; }, 5000) && titles() == rows) {
            if (QFile mark(qEnvironmentVariable(kToolkitEndedMark)); !mark.fileName().isEmpty())
                mark.open(QIODevice::WriteOnly);
            FAIL() << "no drop came, and nothing changed";
        }
        ASSERT_EQ(witness->drops, drops + 1) << "no drop came";
        if (c.untilEnd)
            EXPECT_EQ(witness->scrollAtDrop, far) << "the table scrolled to its end under the held row";
        else
            EXPECT_NE(witness->scrollAtDrop, c.down ? 0 : bar->maximum()) << "the table scrolled";
        const int boundary = witness->pointerBoundary;
        const QStringList expected = moved(rows, from, boundary);
        EXPECT_TRUE(QTest::qWaitFor([&] { return titles() == expected; }, 5000))
            << "landed at row " << titles().indexOf(dragged) + 1
            << ", the pointer was at the boundary before row " << boundary + 1;
        EXPECT_NEAR(witness->indicatorY, witness->boundaryY(boundary), 2) << "the indicator showed it there";
        std::printf("%.0fx, %s: row %d landed at row %d of 40 (scrolled %d of %d)\n", factor, c.name,
                    from + 1, int(titles().indexOf(dragged)) + 1, witness->scrollAtDrop, bar->maximum());
    }
}

INSTANTIATE_TEST_SUITE_P(Scales, PlaylistRowEdgeTest, ::testing::Values(1.0, 2.0),
                         [](const auto& info) { return std::string(info.param == 1.0 ? "OneX" : "TwoX"); });
