/*
 * Paints a whole tab bar from small generated images. For each tab, paintEvent asks piecesForTab
 * for three names, which depend on the tab's place relative to the selected one and on the window
 * being active, and pieceImage turns each name into a gradient strip. The name is the only link
 * between the two, so its wording decides the look. The MIDI and warning marks live in the tab's
 * data; their setters store them and ask for a repaint, and painting reads them back.
 */
#include "ui/TexturedTabBar.h"

#include <QEvent>
#include <QPainter>
#include <QVariantMap>

namespace {

constexpr int kPieceHeight = 24;

// Both marks share one map, so a setter reads it, changes its own entry and writes the whole map
// back. A tab without data gives an empty map, in which each mark reads as false.
QVariantMap marksOf(const QTabBar& bar, int index) {
    return bar.tabData(index).toMap();
}

} // namespace

// With five tabs and tab 2 selected, tabs 0 to 4 take the left, justLeft, selected, justRight and
// right pieces. The ends are then replaced: tab 0 gets the unselected firstTab piece and tab 4 the
// unselected lastTab piece.
TexturedTabBar::Pieces TexturedTabBar::piecesForTab(int i, int s, int n, bool mainWindow) {
    Pieces pieces;
    if (i == s) {
        pieces = {"tabViewItem_selected_leftPart", "tabViewItem_selected_middlePart",
                  "tabViewItem_selected_RightPart", -10};
    } else if (i + 1 == s) {
        pieces = {"tabViewItem_justLeft_leftPart", "tabViewItem_unselected_middlePart",
                  "tabViewItem_justLeft_rightPart", -10};
    } else if (i < s) {
        pieces = {"tabViewItem_left_leftPart", "tabViewItem_unselected_middlePart",
                  "tabViewItem_left_rightPart", -10};
    } else if (i - 1 == s) {
        pieces = {"tabViewItem_justRight_leftPart", "tabViewItem_unselected_middlePart",
                  "tabViewItem_justRight_partRight", -10};
    } else {
        pieces = {"tabViewItem_right_leftPart", "tabViewItem_unselected_middlePart",
                  "tabViewItem_right_rightPart", -9};
    }
    // Comes after the choice above because it overrides one side of it. A single tab is both first
    // and last and has both sides replaced.
    if (i == 0)
        pieces.left =
            i == s ? "tabViewItem_left_leftPart_firstTab" : "tabViewItem_left_leftPart_firstTab_unselected";
    if (i == n - 1)
        pieces.right =
            i == s ? "tabViewItem_right_rightPart_lastTab" : "tabViewItem_right_rightPart_lastTab_unselected";
    if (!mainWindow) {
        // Added last so that the end pieces get it too; pieceImage looks for it at the end of the
        // name.
        pieces.left += "_na";
        pieces.middle += "_na";
        pieces.right += "_na";
    }
    return pieces;
}

QImage TexturedTabBar::pieceImage(const QString& name) {
    const bool inactive = name.endsWith(QLatin1String("_na"));
    // The underscore before "selected" keeps "_unselected_" from matching. The search is
    // case-sensitive, so "Tab" is found in "firstTab" and "lastTab" but not in the "tabViewItem"
    // prefix.
    const bool selected =
        name.contains(QLatin1String("_selected_")) ||
        (name.contains(QLatin1String("Tab")) && !name.contains(QLatin1String("unselected")));
    const bool middle = name.contains(QLatin1String("middlePart"));
    // One column is enough for a middle piece, since painting stretches it to the width needed.
    QImage image(QSize(middle ? 1 : 10, kPieceHeight), QImage::Format_ARGB32_Premultiplied);
    QColor top = selected ? QColor(250, 250, 250) : QColor(200, 200, 203);
    QColor bottom = selected ? QColor(228, 228, 230) : QColor(175, 175, 180);
    if (inactive) {
        top = top.lighter(106);
        bottom = bottom.lighter(110);
    }
    for (int y = 0; y < kPieceHeight; ++y) {
        // Dividing by the height less one makes t exactly 0 in the top row and 1 in row 23, so
        // both end colours are reached.
        const double t = double(y) / (kPieceHeight - 1);
        const QColor c = QColor::fromRgbF(top.redF() + (bottom.redF() - top.redF()) * t,
                                          top.greenF() + (bottom.greenF() - top.greenF()) * t,
                                          top.blueF() + (bottom.blueF() - top.blueF()) * t);
        for (int x = 0; x < image.width(); ++x)
            image.setPixelColor(x, y, c);
    }
    if (!middle) {
        // The ends carry the tab's edge line.
        const int edge = name.contains(QLatin1String("leftPart")) ? 0 : image.width() - 1;
        for (int y = 0; y < kPieceHeight; ++y)
            image.setPixelColor(edge, y, QColor(130, 130, 135));
    }
    return image;
}

QString TexturedTabBar::warningToolTip() {
    return QStringLiteral(
        "The Schedule file cannot be read, therefore it has not been loaded. Please verify the "
        "Schedule file and try again.");
}

TexturedTabBar::TexturedTabBar(QWidget* parent) : QTabBar(parent) {
    // The base line and the stretching of tabs to the bar's width are turned off; paintEvent draws
    // filler beside the first and last tabs instead.
    setDrawBase(false);
    setExpanding(false);
}

void TexturedTabBar::setMIDIAssigned(int index, bool assigned) {
    QVariantMap marks = marksOf(*this, index);
    marks.insert(QStringLiteral("MIDIAssigned"), assigned);
    setTabData(index, marks);
    update();
}

bool TexturedTabBar::MIDIAssigned(int index) const {
    return marksOf(*this, index).value(QStringLiteral("MIDIAssigned")).toBool();
}

void TexturedTabBar::setWarningAssigned(int index, bool assigned) {
    QVariantMap marks = marksOf(*this, index);
    marks.insert(QStringLiteral("warningAssigned"), assigned);
    setTabData(index, marks);
    // The mark and the tooltip change together, so clearing the mark also empties the tab's
    // tooltip.
    setTabToolTip(index, assigned ? warningToolTip() : QString());
    update();
}

bool TexturedTabBar::warningAssigned(int index) const {
    return marksOf(*this, index).value(QStringLiteral("warningAssigned")).toBool();
}

void TexturedTabBar::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ActivationChange || event->type() == QEvent::PaletteChange)
        update();
    QTabBar::changeEvent(event);
}

void TexturedTabBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const int n = count();
    const int s = currentIndex();
    const bool mainWindow = window() && window()->isActiveWindow();
    const double half = width() / 2.0;
    for (int i = 0; i < n; ++i) {
        const QRect r = tabRect(i);
        // For a tab 100 wide at 0, x is 10 and w is 80. The middle then covers 5 to 94, the left
        // piece normally starts at 0 and the right piece runs from 94 to 105, into the next tab,
        // whose own pieces are painted later and lie on top.
        const double x = r.x() + 10, y = r.y() + 2, w = r.width() - 20;
        const Pieces pieces = piecesForTab(i, s, n, mainWindow);
        const QImage left = pieceImage(pieces.left), middle = pieceImage(pieces.middle),
                     right = pieceImage(pieces.right);
        const QImage filler = pieceImage(mainWindow ? "tabViewItem_unselected_middlePart"
                                                    : "tabViewItem_unselected_middlePart_na");
        // The font, pen and brush set for the marks are undone by restore(), so they reach neither
        // this tab's text nor the next tab.
        painter.save();
        painter.drawImage(QRectF(x - 5, y - 2, w + 9, middle.height()), middle);
        if (i != 0) {
            // Drawn after the middle, whose first pixels it covers.
            painter.drawImage(QPointF(x + pieces.leftOffset, y - 2), left);
        } else {
            painter.drawImage(QPointF(x - 55, y - 2), left);
            painter.drawImage(QRectF(i == s ? x - half - 15 : x - half, y - 2, half, left.height()), filler);
        }
        if (i == n - 1)
            painter.drawImage(QRectF(x + w + 50, y - 2, half, right.height()), filler);
        painter.drawImage(QRectF(x + w + 4, y - 2, right.width() + 1, right.height()), right);
        QRectF label(x, y, w, r.height() - 4);
        if (MIDIAssigned(i)) {
            QFont font = painter.font();
            font.setPixelSize(7);
            font.setBold(true);
            painter.setFont(font);
            painter.setPen(i == s ? Qt::white : Qt::black);
            painter.drawText(QRectF(x + w - 16 + 12, y - 3, 14, 9), Qt::AlignCenter, QStringLiteral("MIDI"));
        }
        if (warningAssigned(i)) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(230, 170, 20));
            const QPointF triangle[] = {{x + 4, y + 4}, {x + 9, y + 15}, {x - 1, y + 15}};
            painter.drawPolygon(triangle, 3);
            // Moves the text aside to make room for the triangle, which spans x - 1 to x + 9.
            label.translate(6, 0);
        }
        painter.restore();
        // Set after restore(), which would otherwise bring back the earlier pen.
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(label, Qt::AlignCenter, tabText(i));
    }
}
