/*
 * Resolves colour names to a light or a dark variant from one fixed table. A caller that names no
 * appearance gets the one currentAppearanceName derives from the application palette. The palette
 * is read again on every such call and nothing is cached, so a view that asks while painting
 * follows a theme change at its next repaint.
 */
#include "ui/NamedColors.h"

#include <QGuiApplication>
#include <QHash>
#include <QPalette>

namespace {

// Both variants have to be filled in for a new entry, since color() hands out the chosen one
// without checking it.
struct ColorPair {
    QColor light;
    QColor dark;
};

const QHash<QString, ColorPair>& colorTable() {
    // Built once, on the first call, and kept until the program ends, so the iterators taken in
    // color() stay valid. The keys are case-sensitive, and the view's name before the underscore
    // keeps equal endings such as "_gray" apart.
    static const QHash<QString, ColorPair> table = {
        {"PlaybackProgressView_background", {QColor(214, 214, 214), QColor(58, 58, 60)}},
        {"PlaybackProgressView_blueColorScheme_bar", {QColor(38, 118, 230), QColor(48, 132, 246)}},
        {"PlaybackProgressView_blueColorScheme_deactivatedBar", {QColor(150, 176, 214), QColor(70, 96, 134)}},
        {"PlaybackProgressView_redColorScheme_bar", {QColor(222, 50, 42), QColor(236, 66, 58)}},
        {"PlaybackProgressView_redColorScheme_deactivatedBar", {QColor(214, 156, 152), QColor(128, 72, 68)}},
        {"CountdownFormatter_green", {QColor(30, 160, 60), QColor(60, 205, 90)}},
        {"CountdownFormatter_orange", {QColor(232, 128, 0), QColor(255, 159, 10)}},
        {"CountdownFormatter_red", {QColor(214, 30, 30), QColor(255, 69, 58)}},
        {"CountdownFormatter_gray", {QColor(40, 40, 40), QColor(222, 222, 222)}},
        {"CountdownFormatter_disabledGreen", {QColor(120, 170, 130), QColor(70, 120, 80)}},
        {"CountdownFormatter_disabledOrange", {QColor(220, 170, 110), QColor(140, 100, 50)}},
        {"CountdownFormatter_disabledRed", {QColor(214, 130, 130), QColor(140, 60, 56)}},
        {"CountdownFormatter_disabledGray", {QColor(140, 140, 140), QColor(120, 120, 120)}},
        {"WaveformView_normal", {QColor(28, 102, 204), QColor(102, 173, 255)}},
        {"WaveformView_dimmed", {QColor(84, 87, 94), QColor(179, 181, 189)}},
        {"WaveformView_marker", {QColor(224, 41, 31), QColor(255, 97, 77)}},
        {"ElapsedFormatter_gray", {QColor(40, 40, 40), QColor(222, 222, 222)}},
        {"ElapsedFormatter_disabledGray", {QColor(140, 140, 140), QColor(120, 120, 120)}},
        {"CountersBackgroundView_gradientStart", {QColor(250, 250, 250), QColor(52, 52, 54)}},
        {"CountersBackgroundView_gradientEnd", {QColor(226, 226, 226), QColor(34, 34, 36)}},
        {"CountersBackgroundView_bottomInner", {QColor(236, 236, 236), QColor(40, 40, 42)}},
        {"CountersBackgroundView_topInner", {QColor(206, 206, 206), QColor(26, 26, 28)}},
        {"CountersBackgroundView_lightGray", {QColor(255, 255, 255, 200), QColor(80, 80, 80, 200)}},
        {"CountersBackgroundView_stroke", {QColor(160, 160, 160), QColor(14, 14, 14)}},
    };
    return table;
}

} // namespace

QString NamedColors::currentAppearanceName() {
    const QColor window = QGuiApplication::palette().color(QPalette::Window);
    // Lightness runs from 0 to 255 and is split in the middle: a window grey of 50 counts as dark,
    // one of 240 as light, and 128 itself as light.
    return window.lightness() < 128 ? DarkAppearanceName : LightAppearanceName;
}

QColor NamedColors::color(const QString& name, const QString& appearanceName) {
    const auto it = colorTable().constFind(name);
    // A misspelt name raises no error; the caller can tell only by isValid() on the returned
    // colour.
    if (it == colorTable().constEnd())
        return {};
    // Only the exact dark name selects the dark variant; every other appearance name falls back to
    // light.
    return appearanceName == DarkAppearanceName ? it->dark : it->light;
}
