// The grid of one bank: 6 rows of 4 buttons lettered A to X. It turns clicks into presses, offers a
// button's context menu, drags a button's clip out and takes dropped clips and files; everything about
// the clips is asked of its delegate, the preset window. Main thread.
#pragma once

#include "PresetButtonCell.h"

#include "playlist/ClipPasteboard.h"

#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <array>

class PresetMatrixDelegate {
public:
    virtual ~PresetMatrixDelegate() = default;
    virtual void startPlayback(int button) = 0;
    virtual bool performKey(QKeyEvent* event) = 0;
    virtual QString filePathAtIndex(int button) const = 0;
    virtual std::shared_ptr<SoundClip> clipAtIndex(int button) const = 0;
    // The clip a grid shows, which need not be the visible bank's.
    virtual std::shared_ptr<SoundClip> clipInBank(int /*bank*/, int button) const {
        return clipAtIndex(button);
    }
    // The clip's pasteboard form (clip data and its file URL), or none for an empty button.
    virtual QMimeData* clipDataAtIndex(int button) const = 0;
    virtual bool takeClipFromPasteboard(const QMimeData* data, bool deleteOriginal, int button) = 0;
};

class PresetMatrix : public QWidget {
    Q_OBJECT
public:
    static constexpr int rows = 6;
    static constexpr int columns = 4;
    static constexpr int cellWidth = 190;
    static constexpr int cellHeight = 70;
    static constexpr int spacingX = 10;
    static constexpr int spacingY = 7;
    // The pasteboard type of clips dragged or copied inside the application.
    static QString clipMimeType() { return ClipPasteboard::clipMimeType(); }

    explicit PresetMatrix(int bank, PresetMatrixDelegate* delegate, QWidget* parent = nullptr);

    int tabViewIndex() const { return mTabViewIndex; }
    void setTabViewIndex(int bank) { mTabViewIndex = bank; }
    int lastClickedCellIndex() const { return mLastClickedCellIndex; }
    void setContextualMenu(QMenu* menu) { mContextualMenu = menu; }

    static QRect cellRect(int index);
    // The button under a point of the grid, or -1 (between buttons too).
    static int cellIndexAt(const QPoint& point);
    PresetButtonCell& cellAtIndex(int index) { return mCells[index]; }
    void updateCellAtIndex(int index);
    void setButtonHighlighted(int index, bool highlighted);
    int highlightedDropCell() const { return mHighlightCell; }
    // The 0.1 s pressed look of a button.
    void pressKey(int index);
    // Whether the window counts as key for drawing; the window tells it.
    void setKeyWindow(bool key);
    bool isDarkAppearance() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void clearDropHighlight();
    bool dropIsMove(Qt::KeyboardModifiers modifiers) const;

    int mTabViewIndex;
    PresetMatrixDelegate* mDelegate;
    std::array<PresetButtonCell, rows * columns> mCells;
    std::array<QTimer*, rows * columns> mPressTimers{};
    int mLastClickedCellIndex = -1;
    int mPressedCell = -1;
    int mDragCandidate = -1;
    QPoint mLastMouseDown;
    bool mDragSessionInProgress = false;
    bool mIsDragSource = false;
    int mHighlightCell = -1;
    bool mKeyWindow = true;
    QPointer<QMenu> mContextualMenu;
};
