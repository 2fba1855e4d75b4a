/*
 * Paints one preset button from the clip and the flags held in the cell. draw() works from back to
 * front: drawBackground lays down the body and the corner tab, drawFinderLabel the tag bar, and
 * then come the letter, the texts and the small marks, so a later step covers an earlier one. The
 * clip's playback and validation statuses become a Gradient and a CornerColor in static functions,
 * and these become string keys into one colour table with a light and a dark value per key.
 * Positions are fixed pixel offsets from the frame's edges.
 */
#include "PresetButtonCell.h"

#include "clips/SoundClip.h"
#include "core/DecibelConverter.h"
#include "core/UserDefaults.h"
#include "ui/FinderLabelUtilities.h"
#include "ui/GradientAdditions.h"

#include <QFileInfo>
#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QPainterPath>

namespace {

// One named colour in both appearances; namedColor picks the side.
struct ColorPair {
    QColor light, dark;
};

// Built on the first call and kept from then on, so the iterators namedColor takes from it stay
// valid. Several keys are put together at run time (gradient and drawFinderLabel insert the kind
// or the tag's name), so a renamed key still compiles and only shows up as an invalid colour.
const QHash<QString, ColorPair>& colorTable() {
    static const QHash<QString, ColorPair> table = {
        {"PresetButtonCell_normalGrayContour", {QColor(140, 140, 140), QColor(90, 90, 90)}},
        {"PresetButtonCell_normalGreenContour", {QColor(60, 160, 60), QColor(50, 130, 50)}},
        {"PresetButtonCell_normalRedContour", {QColor(190, 50, 50), QColor(160, 40, 40)}},
        {"PresetButtonCell_normalOrangeContour", {QColor(220, 140, 30), QColor(190, 120, 20)}},
        {"PresetButtonCell_playGradientBegin", {QColor(170, 225, 160), QColor(50, 110, 50)}},
        {"PresetButtonCell_playGradientEnd", {QColor(110, 190, 100), QColor(30, 80, 30)}},
        {"PresetButtonCell_pauseGradientBegin", {QColor(250, 215, 150), QColor(130, 95, 30)}},
        {"PresetButtonCell_pauseGradientEnd", {QColor(235, 170, 70), QColor(100, 70, 20)}},
        {"PresetButtonCell_stopGradientBegin", {QColor(245, 245, 245), QColor(80, 80, 82)}},
        {"PresetButtonCell_stopGradientEnd", {QColor(210, 210, 212), QColor(55, 55, 58)}},
        {"PresetButtonCell_invalidGradientBegin", {QColor(245, 170, 170), QColor(120, 45, 45)}},
        {"PresetButtonCell_invalidGradientEnd", {QColor(215, 110, 110), QColor(90, 30, 30)}},
        {"PresetButtonCell_strokeColor", {QColor(110, 110, 110), QColor(20, 20, 20)}},
        {"PresetButtonCell_gray", {QColor(190, 190, 190), QColor(110, 110, 110)}},
        {"PresetButtonCell_green", {QColor(80, 200, 80), QColor(60, 170, 60)}},
        {"PresetButtonCell_orange", {QColor(245, 160, 40), QColor(220, 140, 30)}},
        {"PresetButtonCell_red", {QColor(225, 60, 60), QColor(200, 50, 50)}},
        {"PresetButtonCell_finderTagGrayFill", {QColor(170, 170, 170), QColor(150, 150, 150)}},
        {"PresetButtonCell_finderTagGrayStroke", {QColor(130, 130, 130), QColor(110, 110, 110)}},
        {"PresetButtonCell_finderTagGreenFill", {QColor(100, 200, 90), QColor(80, 180, 70)}},
        {"PresetButtonCell_finderTagGreenStroke", {QColor(60, 150, 50), QColor(50, 130, 40)}},
        {"PresetButtonCell_finderTagPurpleFill", {QColor(180, 120, 210), QColor(160, 100, 190)}},
        {"PresetButtonCell_finderTagPurpleStroke", {QColor(130, 80, 160), QColor(110, 60, 140)}},
        {"PresetButtonCell_finderTagBlueFill", {QColor(90, 150, 240), QColor(70, 130, 220)}},
        {"PresetButtonCell_finderTagBlueStroke", {QColor(50, 100, 190), QColor(40, 80, 170)}},
        {"PresetButtonCell_finderTagYellowFill", {QColor(245, 215, 70), QColor(225, 195, 50)}},
        {"PresetButtonCell_finderTagYellowStroke", {QColor(190, 160, 30), QColor(170, 140, 20)}},
        {"PresetButtonCell_finderTagRedFill", {QColor(240, 90, 80), QColor(220, 70, 60)}},
        {"PresetButtonCell_finderTagRedStroke", {QColor(180, 50, 40), QColor(160, 40, 30)}},
        {"PresetButtonCell_finderTagOrangeFill", {QColor(245, 160, 60), QColor(225, 140, 40)}},
        {"PresetButtonCell_finderTagOrangeStroke", {QColor(190, 110, 30), QColor(170, 90, 20)}},
    };
    return table;
}

// The lower-case part that gradient() inserts into a table key: Pause gives "pause" and so
// "PresetButtonCell_pauseGradientBegin". Stop leaves the switch and shares the final return, which
// also catches a value outside the enum.
const char* gradientName(PresetButtonCell::Gradient kind) {
    switch (kind) {
    case PresetButtonCell::Gradient::Play:
        return "play";
    case PresetButtonCell::Gradient::Pause:
        return "pause";
    case PresetButtonCell::Gradient::Invalid:
        return "invalid";
    case PresetButtonCell::Gradient::Stop:
        break;
    }
    return "stop";
}

// Full table key for a corner colour. Gray takes the final return, so an unknown value turns grey
// as well.
QString cornerColorName(PresetButtonCell::CornerColor color) {
    switch (color) {
    case PresetButtonCell::CornerColor::Green:
        return "PresetButtonCell_green";
    case PresetButtonCell::CornerColor::Orange:
        return "PresetButtonCell_orange";
    case PresetButtonCell::CornerColor::Red:
        return "PresetButtonCell_red";
    case PresetButtonCell::CornerColor::Gray:
        break;
    }
    return "PresetButtonCell_gray";
}

QColor textColor(bool dark) {
    return dark ? QColor(235, 235, 235) : QColor(0, 0, 0);
}

} // namespace

// A clip whose file is unsupported or offline shows Invalid whatever its playback status says,
// because validation is looked at first. A playback status without a case of its own, such as
// stopped, gives Stop.
PresetButtonCell::Gradient PresetButtonCell::gradientKind(qint32 playbackStatus, qint32 validationStatus) {
    if (validationStatus == SoundClip::NotSupported || validationStatus == SoundClip::Offline)
        return Gradient::Invalid;
    switch (playbackStatus) {
    case SoundClip::PlaybackPaused:
        return Gradient::Pause;
    case SoundClip::PlaybackPlaying:
        return Gradient::Play;
    case SoundClip::PlaybackOffline:
        return Gradient::Invalid;
    default:
        return Gradient::Stop;
    }
}

// The pressed look wins over the statuses: a playing clip's green tab turns grey while the button
// is highlighted or its key is down. Playback only counts for a valid clip.
PresetButtonCell::CornerColor PresetButtonCell::cornerColor(qint32 playbackStatus, qint32 validationStatus,
                                                            bool highlightedOrPressed) {
    if (highlightedOrPressed)
        return CornerColor::Gray;
    if (validationStatus == SoundClip::Valid) {
        if (playbackStatus == SoundClip::PlaybackPlaying)
            return CornerColor::Green;
        if (playbackStatus == SoundClip::PlaybackPaused)
            return CornerColor::Orange;
        return CornerColor::Gray;
    }
    // NoFileValidated stands for a button with nothing to report and stays grey; the other
    // statuses that are not Valid turn the tab red, even while the clip plays.
    return validationStatus != SoundClip::NoFileValidated ? CornerColor::Red : CornerColor::Gray;
}

// A null text stays null, and a width below 1 gives an empty text that is not null. The text is
// kept whole only when it is strictly narrower than the width; one of exactly that width is cut.
QString PresetButtonCell::trimString(const QString& text, double width, const QFontMetricsF& metrics) {
    if (text.isNull())
        return {};
    if (width < 1.0)
        return QStringLiteral("");
    if (metrics.horizontalAdvance(text) < width)
        return text;
    QString cut = text;
    // Measures the cut text together with its dots, so the dots are part of the fit. With letters
    // 10 wide, dots 5 wide and a width of 50, "ABCDEF" (60) is tried as 75, 65 and 55 and ends as
    // "ABC..." at 45.
    while (!cut.isEmpty() && metrics.horizontalAdvance(cut + QStringLiteral("...")) > width)
        cut.chop(1);
    return cut + QStringLiteral("...");
}

// A year of 0 counts as no year: "Live" with 1999 gives "Live, 1999", "Live" with 0 gives "Live",
// and no album with 1999 gives "1999".
QString PresetButtonCell::albumAndYear(const QString& album, qint64 year) {
    if (!album.isEmpty() && year != 0)
        return QStringLiteral("%1, %2").arg(album).arg(year);
    if (!album.isEmpty())
        return album;
    if (year != 0)
        return QString::number(year);
    return {};
}

// Callers can test the result with isValid(), as drawFinderLabel does before it paints.
QColor PresetButtonCell::namedColor(const QString& name, bool dark) {
    const auto it = colorTable().constFind(name);
    if (it == colorTable().constEnd())
        return {};
    return dark ? it->dark : it->light;
}

// The gradient runs in the frame's own coordinates, so it has to be made for the very rectangle
// that is filled; drawBackground passes the body, not the whole frame.
QLinearGradient PresetButtonCell::gradient(Gradient kind, bool dark, bool keyWindow, const QRectF& frame) {
    const QString base = QStringLiteral("PresetButtonCell_%1Gradient").arg(QLatin1String(gradientName(kind)));
    // Angle 90: the begin colour at the top.
    QLinearGradient gradient(frame.topLeft(), frame.bottomLeft());
    gradient.setColorAt(0.0, namedColor(base + "Begin", dark));
    gradient.setColorAt(1.0, namedColor(base + "End", dark));
    // In a window that is not the key window the colours go through an alpha of 0.5, which makes
    // the body look faded.
    return keyWindow ? gradient : GradientAdditions::gradientWithAlphaComponent(gradient, 0.5);
}

// Paints the image afresh on each call. A name that is neither "MIDI" nor starts with "InPoint_"
// or "OutPoint_" gives a null image.
QImage PresetButtonCell::namedImage(const QString& name, bool dark) {
    const bool custom = name.endsWith(QLatin1String("_Custom"));
    const bool isMIDI = name == QLatin1String("MIDI");
    if (!isMIDI && !name.startsWith(QLatin1String("InPoint_")) &&
        !name.startsWith(QLatin1String("OutPoint_")))
        return {};
    QImage image(isMIDI ? QSize(16, 10) : QSize(7, 10), QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so it must be cleared before the mark is painted over
    // part of it.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Only the "_Custom" ending decides a flag's colour: blue with it, grey with any other ending
    // such as "_Grey". The flags look the same in both appearances; the MIDI text follows `dark`.
    const QColor ink = isMIDI ? textColor(dark) : custom ? QColor(40, 110, 220) : QColor(150, 150, 150);
    if (isMIDI) {
        painter.setPen(ink);
        QFont font;
        font.setPixelSize(8);
        font.setBold(true);
        painter.setFont(font);
        painter.drawText(QRectF(0, 0, 16, 10), Qt::AlignCenter, QStringLiteral("MIDI"));
    } else {
        // A flag pointing into the clip: right for the in point, left for the out point.
        QPainterPath path;
        // The triangle fills the upper 7 of the image's 10 rows, with its tip halfway down at 3.5.
        if (name.startsWith(QLatin1String("InPoint_"))) {
            path.moveTo(0, 0);
            path.lineTo(7, 3.5);
            path.lineTo(0, 7);
        } else {
            path.moveTo(7, 0);
            path.lineTo(0, 3.5);
            path.lineTo(7, 7);
        }
        path.closeSubpath();
        painter.fillPath(path, ink);
    }
    return image;
}

// Paints the body first and then the tab over its top left corner. Without a clip it falls back to
// stopped and NoFileValidated, which gives the grey tab.
void PresetButtonCell::drawBackground(QPainter& painter, const QRectF& frame, bool keyWindow,
                                      bool dark) const {
    const qint32 playback = clip ? clip->playbackStatus() : SoundClip::PlaybackStopped;
    const qint32 validation = clip ? clip->validationStatus() : SoundClip::NoFileValidated;
    const QColor corner =
        namedColor(cornerColorName(cornerColor(playback, validation, highlighted || pressedKey)), dark);
    // A button without a media file gets the Stop body whatever its statuses say. The corner
    // colour above does not look at the path.
    const bool empty = !clip || clip->mediaFilePath().isEmpty();
    const Gradient kind = empty ? Gradient::Stop : gradientKind(playback, validation);
    const QColor stroke = namedColor("PresetButtonCell_strokeColor", dark);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The half pixels put the 1 pixel outline on pixel centres, so it stays sharp with
    // antialiasing on. A frame of height 70 at y 0 gives a body from 1.5 to 69.5.
    const QRectF body(frame.x() + 0.5, frame.y() + 1.5, frame.width() - 1, frame.height() - 2);
    QPainterPath bodyPath;
    bodyPath.addRoundedRect(body, 3, 3);
    painter.fillPath(bodyPath, gradient(kind, dark, keyWindow, body));
    painter.setPen(QPen(stroke, 1));
    painter.drawPath(bodyPath);

    const double x = frame.x(), y = frame.y();
    const QRectF tab(x + 0.5, y + 1.5, 22, 19);
    const QRectF inset = tab.adjusted(2, 2, -2, -2);
    QPainterPath tabPath;
    // The tab's outline rounds only two corners, with a radius of 2: the top left, where it
    // follows the body, and the bottom right. The arcs sit in 4 by 4 squares around the corners of
    // `inset`; the first runs from its left point to its top, the second from its right point to
    // its bottom, and the lines between them leave the other two corners square.
    tabPath.arcMoveTo(QRectF(inset.x() - 2, inset.y() - 2, 4, 4), 180);
    tabPath.arcTo(QRectF(inset.x() - 2, inset.y() - 2, 4, 4), 180, -90);
    tabPath.lineTo(x + 22.5, y + 1.5);
    tabPath.arcTo(QRectF(inset.right() - 2, inset.bottom() - 2, 4, 4), 0, -90);
    tabPath.lineTo(x + 0.5, y + 20.5);
    tabPath.closeSubpath();
    painter.fillPath(tabPath, corner);
    painter.drawPath(tabPath);
    painter.restore();
}

// Draws the file's Finder tag as an upright bar left of the texts, 7 wide with fully rounded ends.
void PresetButtonCell::drawFinderLabel(QPainter& painter, const QRectF& frame, bool dark) const {
    static const char* const names[] = {"Gray", "Green", "Purple", "Blue", "Yellow", "Red", "Orange"};
    if (!clip)
        return;
    // Labels 1 to 7 map to `names` in order, so 1 is "Gray" and 7 is "Orange". The range check
    // also protects the array access, and 0 draws nothing. The order of `names` must match the
    // label numbers.
    const qint64 label = FinderLabelUtilities::finderLabelIndexWithPath(clip->mediaFilePath());
    if (label < 1 || label > 7)
        return;
    const QColor fill =
        namedColor(QStringLiteral("PresetButtonCell_finderTag%1Fill").arg(names[label - 1]), dark);
    const QColor stroke =
        namedColor(QStringLiteral("PresetButtonCell_finderTag%1Stroke").arg(names[label - 1]), dark);
    // An invalid QColor would paint as black, so a tag missing from the table is left out instead.
    if (!fill.isValid() || !stroke.isValid())
        return;
    QPainterPath bar;
    bar.addRoundedRect(QRectF(frame.x() + 7, frame.y() + 26, 7, 37), 3.5, 3.5);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The stroke goes first: the fill then covers the inner half of its width of 2 and leaves a 1
    // pixel rim outside the bar.
    painter.strokePath(bar, QPen(stroke, 2));
    painter.fillPath(bar, fill);
    painter.restore();
}

// The save and restore around the foreground keep the fonts and pens set here from reaching the
// caller; the two background steps do the same for themselves.
void PresetButtonCell::draw(QPainter& painter, const QRectF& frame, bool keyWindow, bool dark) const {
    const double x = frame.x(), y = frame.y(), w = frame.width(), h = frame.height();
    drawBackground(painter, frame, keyWindow, dark);
    drawFinderLabel(painter, frame, dark);

    painter.save();
    const QColor ink = textColor(dark);
    QFont letterFont;
    letterFont.setPixelSize(14);
    letterFont.setBold(true);
    QColor letterColor = ink;
    letterColor.setAlphaF(0.7f);
    painter.setFont(letterFont);
    painter.setPen(letterColor);
    painter.drawText(QRectF(x + 1, y + 1, 20, 19), Qt::AlignCenter, letter);

    if (clip) {
        QFont titleFont;
        titleFont.setPixelSize(12);
        titleFont.setBold(true);
        QFont subtitleFont;
        subtitleFont.setPixelSize(12);
        painter.setPen(ink);
        // The setting is asked for on each draw, so a change shows at the next repaint.
        // completeBaseName drops only the last suffix: "mix.v2.wav" gives "mix.v2".
        const QString title =
            UserDefaults::sharedUserDefaults().boolForKey(QStringLiteral("useFileNameForTitle"))
                ? QFileInfo(clip->mediaFilePath()).completeBaseName()
                : clip->title();
        painter.setFont(titleFont);
        const QFontMetricsF titleMetrics(titleFont);
        // drawText with a point takes the baseline, so the ascent is added to place the top of the
        // text at y + 3. The title starts 28 from the left and may be w - 45 wide, which keeps 17
        // free on the right: in a frame of 200 it ends at 183 at the latest.
        painter.drawText(QPointF(x + 28, y + 3 + titleMetrics.ascent()),
                         trimString(title, w - 45, titleMetrics));
        // Artist and album rows need a button higher than 60; a lower one shows the title alone.
        if (h > 60) {
            painter.setFont(subtitleFont);
            const QFontMetricsF metrics(subtitleFont);
            painter.drawText(QPointF(x + 28, y + 17 + metrics.ascent()),
                             trimString(clip->artist(), w - 45, metrics));
            painter.drawText(QPointF(x + 28, y + 31 + metrics.ascent()),
                             albumAndYear(clip->album(), clip->year()));
        }
    }
    if (hasMIDINote)
        painter.drawImage(QPointF(x + w - 19, y + 56), namedImage("MIDI", dark));
    if (clip) {
        // A point set by hand hides the automatic one, and an automatic one needs to be both
        // activated and found. The flags are 7 wide and start at 28 and 36, so one pixel stays
        // between them.
        if (clip->hasInPoint())
            painter.drawImage(QPointF(x + 28, y + 56), namedImage("InPoint_Custom", dark));
        else if (clip->autoInPointActivated() && clip->autoInPointFound())
            painter.drawImage(QPointF(x + 28, y + 56), namedImage("InPoint_Grey", dark));
        if (clip->hasOutPoint())
            painter.drawImage(QPointF(x + 36, y + 56), namedImage("OutPoint_Custom", dark));
        else if (clip->autoOutPointActivated() && clip->autoOutPointFound())
            painter.drawImage(QPointF(x + 36, y + 56), namedImage("OutPoint_Grey", dark));
        const qint32 validation = clip->validationStatus();
        // Duration and level are left out while the file is not validated or not supported. An
        // offline clip still shows them.
        if (validation != SoundClip::NoFileValidated && validation != SoundClip::NotSupported) {
            QFont small;
            small.setPixelSize(10);
            painter.setFont(small);
            painter.setPen(ink);
            painter.drawText(QRectF(x + w - 60, y + h - 17, 58, 14), Qt::AlignLeft | Qt::AlignTop,
                             SoundClip::stringWithSeconds(clip->durationInSeconds()));
            // A clip at full level shows no figure; only a reduced one gets its decibels, with one
            // decimal.
            if (clip->volume() < 1.0)
                painter.drawText(
                    QRectF(x + 48, y + 54, 50, 11), Qt::AlignLeft | Qt::AlignTop,
                    QString::asprintf("%0.1f dB",
                                      DecibelConverter::decibelValueForAmplitudeRatio(clip->volume())));
        }
    }
    painter.restore();
}

// Draws with keyWindow set, so the picture has full colours even when the window is in the
// background. What the rounded body leaves uncovered stays transparent.
QImage PresetButtonCell::imageOfContents(const QSize& size, bool dark) const {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    draw(painter, QRectF(QPointF(0, 0), size), true, dark);
    return image;
}
