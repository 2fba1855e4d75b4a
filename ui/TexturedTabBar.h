// A tab bar that composes each tab from named pieces chosen by its place next to the selected tab, with a
// MIDI mark and a warning mark; the preset banks and the schedule outputs use it. Main thread.
#pragma once

#include <QImage>
#include <QString>
#include <QTabBar>

class TexturedTabBar : public QTabBar {
    Q_OBJECT
public:
    struct Pieces {
        QString left, middle, right;
        int leftOffset = -10;
    };
    // The pieces of tab i when tab s is selected among n, in a main or a background window.
    static Pieces piecesForTab(int i, int s, int n, bool mainWindow);
    // The piece images by name; the "_na" ones are paler.
    static QImage pieceImage(const QString& name);
    static QString warningToolTip();

    explicit TexturedTabBar(QWidget* parent = nullptr);

    void setMIDIAssigned(int index, bool assigned);
    bool MIDIAssigned(int index) const;
    // Shows the warning mark and the tooltip, or removes both.
    void setWarningAssigned(int index, bool assigned);
    bool warningAssigned(int index) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
};
