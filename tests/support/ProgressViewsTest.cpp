/*
 * Checks what the support assistant's progress views show: the size line, the percent figure, the
 * turning ring and the face that matches the current stage. The texts and the ring's angle come
 * from static functions tested with fixed values, and the ring is painted into an image whose
 * pixels are read back. The last test takes one submission view from collecting through zipping to
 * uploading with setState() and clicks the cancel button of each face.
 */
#include "RunUntil.h"

#include "support/QTRBackblazeUploadTaskWrapper.h"
#include "support/assistant/LogsSubmissionProgressView.h"
#include "support/assistant/ProfilingProgressIndicator.h"
#include "support/assistant/ProfilingProgressView.h"
#include "support/assistant/UploadProgressIndicator.h"
#include "support/assistant/UploadProgressView.h"

#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QToolButton>

#include <cmath>

#include <gtest/gtest.h>

TEST(ProgressViews, UploadSizeText) {
    struct Case {
        quint64 size;
        double progress;
        QString text;
    };
    // A megabyte is 1048576 bytes, and each figure picks its own unit: whole MB below 1 GB, two
    // decimals from there. A quarter of 2147483648 is 536870912, shown as 512 MB beside 2.00 GB.
    // One byte under 1 GB still reads 1024 MB. Size 0 gives no text, and a progress that is not a
    // number counts as 0.
    const std::vector<Case> cases = {
        {0, 0.5, ""},
        {52428800, 0.5, "(25 MB / 50 MB)"},
        {1073741823, 1.0, "(1024 MB / 1024 MB)"},
        {1073741824, 0.5, "(512 MB / 1.00 GB)"},
        {1073741824, 1.0, "(1.00 GB / 1.00 GB)"},
        {2147483648, 0.25, "(512 MB / 2.00 GB)"},
        {2147483648, 0.75, "(1.50 GB / 2.00 GB)"},
        {52428800, std::nan(""), "(0 MB / 50 MB)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(UploadProgressView::uploadSizeText(c.size, c.progress), c.text);
    }
}

TEST(ProgressViews, PercentAndRingAngle) {
    // The figure is cut, not rounded, so 0.999 reads 99% and 100% appears only from 1.0. Finite
    // values outside the range are clamped, while NaN and infinity both give 0%.
    for (auto [progress, text] : std::vector<std::pair<double, QString>>{{0.0, "0%"},
                                                                         {0.42, "42%"},
                                                                         {0.999, "99%"},
                                                                         {1.0, "100%"},
                                                                         {7.0, "100%"},
                                                                         {-1, "0%"},
                                                                         {std::nan(""), "0%"},
                                                                         {INFINITY, "0%"}})
        EXPECT_EQ(UploadProgressIndicator::percentText(progress), text) << progress;
    EXPECT_DOUBLE_EQ(ProfilingProgressIndicator::angleAt(0.0), 0.0);
    EXPECT_DOUBLE_EQ(ProfilingProgressIndicator::angleAt(1.5), 270.0);
    // The ring turns 180 degrees per unit, so 800000000 is a whole number of turns and the last 1
    // leaves 180. A float would lose that 1, as its steps are 64 wide at this size.
    EXPECT_DOUBLE_EQ(ProfilingProgressIndicator::angleAt(800000001.0), 180.0);
}

TEST(ProgressViews, TheTurningRingFadesFromItsLeadingEndToItsTail) {
    QImage frame(90, 90, QImage::Format_ARGB32_Premultiplied);
    // Samples the ring 41 pixels from the centre. Image rows count downwards, so a growing angle
    // runs clockwise from the right: 0 degrees is pixel (86, 45) and 90 degrees is (45, 86).
    const auto alphaAt = [&](double clockwiseDegrees) {
        const double radians = clockwiseDegrees * M_PI / 180.0;
        return qAlpha(frame.pixel(int(std::lround(45 + 41 * std::cos(radians))),
                                  int(std::lround(45 + 41 * std::sin(radians))))) /
               255.0;
    };
    // The gradient's opacity where its stops put it: 1.0 at 350 degrees down to 0 a full turn back.
    const auto expected = [](double clockwiseDegrees) {
        // Nine stops lie 45 degrees apart. At 180 degrees, (350 - 180) / 45 is 3.78, between 0.5
        // and 0.4, which gives about 0.42.
        const double opacities[] = {1.0, 0.8, 0.6, 0.5, 0.4, 0.3, 0.2, 0.1, 0.0};
        const double at = (350.0 - clockwiseDegrees) / 360.0 * 8.0;
        // The limit of 7 keeps stop + 1 inside the nine entries.
        const int stop = std::min(7, int(at));
        return opacities[stop] + (opacities[stop + 1] - opacities[stop]) * (at - stop);
    };
    for (const double turn : {0.0, 90.0}) {
        SCOPED_TRACE(turn);
        // Without this the second ring would be painted over the first, and the alphas would add
        // up.
        frame.fill(Qt::transparent);
        QPainter painter(&frame);
        ProfilingProgressIndicator::paintRing(painter, QRectF(0, 0, 90, 90), turn, Qt::blue);
        painter.end();
        for (const double degrees : {15.0, 60.0, 120.0, 180.0, 240.0, 283.0}) {
            SCOPED_TRACE(degrees);
            // Rounding to a whole pixel shifts a sample by at most about one degree, which changes
            // the opacity far less than this tolerance.
            EXPECT_NEAR(alphaAt(degrees + turn), expected(degrees), 0.05);
        }
        // The gap after the arc's leading end stays clear.
        EXPECT_EQ(alphaAt(320 + turn), 0.0);
    }
}

TEST(ProgressViews, FaceFollowsTheUploadAndEachCancelReachesItsOwnAction) {
    LogsSubmissionProgressView view;
    QSignalSpy uploadCancels(&view, &LogsSubmissionProgressView::uploadCancelRequested);
    QSignalSpy profilingCancels(&view, &LogsSubmissionProgressView::profilingCancelRequested);
    ASSERT_TRUE(view.profilingView());
    EXPECT_EQ(view.profilingView()->text(), "Collecting logs...");
    EXPECT_FALSE(view.profilingView()->subText());
    // Without an upload task, the second argument alone changes the profiling face from collecting
    // to zipping.
    view.setState(nullptr, true);
    EXPECT_EQ(view.profilingView()->text(), "Zipping logs...");
    view.profilingView()->cancelButton()->click();
    EXPECT_EQ(profilingCancels.count(), 1);

    QTRBackblazeUploadTaskWrapper wrapper(new QTRBackblazeUploadTask("Upload Task", QTRBackblazeSettings()));
    view.setState(&wrapper, true);
    ASSERT_TRUE(view.uploadView());
    // The task swaps the faces, and profilingView() is null from here on, so the test asks the
    // view for its face each time instead of keeping a pointer.
    EXPECT_FALSE(view.profilingView());
    EXPECT_EQ(view.uploadView()->text(), "Uploading logs...");
    EXPECT_EQ(view.uploadView()->subText(), QString("")); // archive of 0 bytes: the line stays, empty
    // No event loop runs before the next check, so the indicator has to follow within this call.
    // 0.5 is exact in a float, which allows the strict comparison.
    wrapper.task()->setTaskProgressRatio(0.5f);
    EXPECT_DOUBLE_EQ(view.uploadView()->indicator()->progress(), 0.5);
    view.uploadView()->cancelButton()->click();
    EXPECT_EQ(uploadCancels.count(), 1);
    // Still 1 from the earlier click: the upload's cancel button did not raise the profiling
    // signal too.
    EXPECT_EQ(profilingCancels.count(), 1);
}
