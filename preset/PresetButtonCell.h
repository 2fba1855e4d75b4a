// Draws one preset button: a body whose gradient tells the clip's state, a corner tab with the letter, the
// clip's texts and marks, and the pressed look. Main thread (it paints with the GUI).
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QRectF>
#include <QString>

#include <memory>

class QFontMetricsF;
class QPainter;
class SoundClip;

class PresetButtonCell {
public:
    enum class Gradient { Stop, Pause, Play, Invalid };
    enum class CornerColor { Gray, Green, Orange, Red };

    // The body's gradient for a clip's playback and validation statuses.
    static Gradient gradientKind(qint32 playbackStatus, qint32 validationStatus);
    static CornerColor cornerColor(qint32 playbackStatus, qint32 validationStatus, bool highlightedOrPressed);
    // Text that fits the width, cut from the end and ended with "..."; empty below a width of 1.
    static QString trimString(const QString& text, double width, const QFontMetricsF& metrics);
    // "album, year", the album alone, the year alone, or nothing.
    static QString albumAndYear(const QString& album, qint64 year);
    // The named colours of the buttons, in the light or the dark appearance; invalid for an unknown name.
    static QColor namedColor(const QString& name, bool dark);
    static QLinearGradient gradient(Gradient kind, bool dark, bool keyWindow, const QRectF& frame);
    // The small named images: "MIDI", "InPoint_Custom", "InPoint_Grey", "OutPoint_Custom", "OutPoint_Grey".
    static QImage namedImage(const QString& name, bool dark);

    std::shared_ptr<SoundClip> clip;
    QString letter;
    bool hasMIDINote = false;
    bool pressedKey = false;
    bool highlighted = false;
    bool blinkedState = false;

    // Draws the button in the frame; `dark` is the window's appearance.
    void draw(QPainter& painter, const QRectF& frame, bool keyWindow, bool dark) const;
    // The button drawn alone into an image of that size, for dragging.
    QImage imageOfContents(const QSize& size, bool dark) const;

private:
    void drawBackground(QPainter& painter, const QRectF& frame, bool keyWindow, bool dark) const;
    void drawFinderLabel(QPainter& painter, const QRectF& frame, bool dark) const;
};
