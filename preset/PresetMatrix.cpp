/*
 * Draws one bank of clip buttons as a fixed grid and turns mouse, key and drag events into calls
 * on its delegate. Clips are fetched again from the delegate as cells are painted, so a change
 * needs no more than a repaint. A plain press and release on the same cell starts playback, while
 * a Ctrl press only marks a cell that a long enough movement then drags. A drop goes to the cell
 * highlighted by the last drag movement.
 */
#include "PresetMatrix.h"

#include "clips/SoundClip.h"
#include "platform/DragSession.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QPainter>

PresetMatrix::PresetMatrix(int bank, PresetMatrixDelegate* delegate, QWidget* parent)
    : QWidget(parent), mTabViewIndex(bank), mDelegate(delegate) {
    setAcceptDrops(true);
    setFocusPolicy(Qt::StrongFocus);
    setFixedSize(sizeHint());
    for (int n = 0; n < rows * columns; ++n) {
        // Letters follow the index: 0 is A, 3 is D.
        mCells[n].letter = QString(QChar('A' + n));
        auto* timer = new QTimer(this);
        timer->setSingleShot(true);
        timer->setInterval(100);
        connect(timer, &QTimer::timeout, this, [this, n] {
            mCells[n].pressedKey = false;
            updateCellAtIndex(n);
        });
        mPressTimers[n] = timer;
    }
}

QSize PresetMatrix::sizeHint() const {
    return {columns * cellWidth + (columns - 1) * spacingX, rows * cellHeight + (rows - 1) * spacingY};
}

QRect PresetMatrix::cellRect(int index) {
    const int row = index / columns, column = index % columns;
    return {column * (cellWidth + spacingX), row * (cellHeight + spacingY), cellWidth, cellHeight};
}

// Negative points are refused first, because integer division rounds towards zero and would put x
// = -1 in column 0. A remainder at or beyond the cell's size means that the point lies in the gap
// after a cell, which belongs to no button.
int PresetMatrix::cellIndexAt(const QPoint& point) {
    if (point.x() < 0 || point.y() < 0)
        return -1;
    const int column = point.x() / (cellWidth + spacingX), row = point.y() / (cellHeight + spacingY);
    if (column >= columns || row >= rows || point.x() % (cellWidth + spacingX) >= cellWidth ||
        point.y() % (cellHeight + spacingY) >= cellHeight)
        return -1;
    return row * columns + column;
}

void PresetMatrix::updateCellAtIndex(int index) {
    if (index < 0 || index >= rows * columns)
        return;
    if (mDelegate)
        mCells[index].clip = mDelegate->clipInBank(mTabViewIndex, index);
    update(cellRect(index));
}

void PresetMatrix::setButtonHighlighted(int index, bool highlighted) {
    if (index < 0 || index >= rows * columns)
        return;
    mCells[index].highlighted = highlighted;
    update(cellRect(index));
}

void PresetMatrix::pressKey(int index) {
    if (index < 0 || index >= rows * columns)
        return;
    mCells[index].pressedKey = true;
    update(cellRect(index));
    // Starting a running timer restarts it, so with quick repeats the pressed look lasts until 100
    // ms after the last press.
    mPressTimers[index]->start();
}

void PresetMatrix::setKeyWindow(bool key) {
    if (mKeyWindow == key)
        return;
    mKeyWindow = key;
    update();
}

// Lightness runs from 0 to 255, so a window colour of 127 counts as dark and one of 128 as light.
bool PresetMatrix::isDarkAppearance() const {
    return palette().color(QPalette::Window).lightness() < 128;
}

void PresetMatrix::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const bool dark = isDarkAppearance();
    for (int n = 0; n < rows * columns; ++n) {
        const QRect r = cellRect(n);
        if (!event->rect().intersects(r))
            continue;
        if (mDelegate)
            mCells[n].clip = mDelegate->clipInBank(mTabViewIndex, n);
        mCells[n].draw(painter, r, mKeyWindow, dark);
    }
}

void PresetMatrix::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    const int index = cellIndexAt(event->position().toPoint());
    // Ctrl picks a button up for dragging: Alt-drags are often the window manager's.
    if (event->modifiers() & Qt::ControlModifier) {
        mLastMouseDown = event->position().toPoint();
        mDragCandidate = index;
        return;
    }
    mDragCandidate = -1;
    // A press in a gap stores -1, and no release can match that, since the release handler turns
    // away negative indexes.
    mPressedCell = index;
    if (index >= 0)
        pressKey(index);
}

void PresetMatrix::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    // The press is forgotten before any test, so letting go on another button or outside the grid
    // cancels it for good.
    const int pressed = mPressedCell;
    mPressedCell = -1;
    mDragCandidate = -1;
    const int index = cellIndexAt(event->position().toPoint());
    if (index < 0 || index != pressed || !mDelegate)
        return;
    // Names the clicked button just for the duration of the call, so that code run by
    // startPlayback can ask which one it was.
    mLastClickedCellIndex = index;
    mDelegate->startPlayback(index);
    mLastClickedCellIndex = -1;
}

void PresetMatrix::mouseMoveEvent(QMouseEvent* event) {
    if (mDragCandidate < 0 || !(event->buttons() & Qt::LeftButton) || !mDelegate)
        return;
    if ((event->position().toPoint() - mLastMouseDown).manhattanLength() < QApplication::startDragDistance())
        return;
    const int source = mDragCandidate;
    // Cleared before the data is asked for, so further movement in the same press does not try
    // again, even when the delegate had nothing to drag.
    mDragCandidate = -1;
    QMimeData* data = mDelegate->clipDataAtIndex(source);
    if (!data)
        return;
    const QImage cellImage = mCells[source].imageOfContents(cellRect(source).size(), isDarkAppearance());
    // The cell is redrawn at 80 percent opacity on a clear image, so what lies under the pointer
    // stays visible during the drag.
    QImage faded(cellImage.size(), QImage::Format_ARGB32_Premultiplied);
    faded.fill(Qt::transparent);
    {
        QPainter painter(&faded);
        painter.setOpacity(0.8);
        painter.drawImage(0, 0, cellImage);
    }
    // Lets dropIsMove recognise a drag that began in this grid. It has to be set before exec,
    // since the drag's events are handled inside that call.
    mIsDragSource = true;
    // The drag's loop may close this grid's preset (a later launch's document under the one-preset rule).
    const auto ended =
        platform::DragSession::exec(this, data, Qt::CopyAction | Qt::MoveAction, Qt::CopyAction,
                                    QPixmap::fromImage(faded), mLastMouseDown - cellRect(source).topLeft());
    // If the grid was deleted during the drag, its members are gone and must not be written.
    if (ended.sourceLives)
        mIsDragSource = false;
}

void PresetMatrix::contextMenuEvent(QContextMenuEvent* event) {
    const int index = cellIndexAt(event->pos());
    if (index < 0 || !mContextualMenu) {
        mLastClickedCellIndex = -1;
        return;
    }
    // Stays set after this handler returns, because popup does not wait for the menu, so an action
    // chosen later can still find its button.
    mLastClickedCellIndex = index;
    const bool hasPath = mDelegate && !mDelegate->filePathAtIndex(index).isEmpty();
    const QList<QAction*> actions = mContextualMenu->actions();
    // The first and third actions need a file, so they are disabled for a button without a path.
    // The size test allows for a shorter menu.
    for (int i : {0, 2})
        if (i < actions.size())
            actions[i]->setEnabled(hasPath);
    mContextualMenu->popup(event->globalPos());
}

void PresetMatrix::keyPressEvent(QKeyEvent* event) {
    if (mDelegate && mDelegate->performKey(event))
        return;
    QWidget::keyPressEvent(event);
}

// Only the kind of data is looked at here; takeClipFromPasteboard decides at the drop whether it
// can be used.
void PresetMatrix::dragEnterEvent(QDragEnterEvent* event) {
    mHighlightCell = -1;
    const QMimeData* data = event->mimeData();
    if (data->hasFormat(clipMimeType()) || data->hasUrls()) {
        mDragSessionInProgress = true;
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void PresetMatrix::dragMoveEvent(QDragMoveEvent* event) {
    const int index = cellIndexAt(event->position().toPoint());
    if (index < 0) {
        clearDropHighlight();
        event->ignore();
        return;
    }
    // Repaints just when the pointer reaches another cell, not on each movement within one.
    if (index != mHighlightCell) {
        clearDropHighlight();
        mHighlightCell = index;
        setButtonHighlighted(index, true);
    }
    event->setDropAction(dropIsMove(event->modifiers()) ? Qt::MoveAction : Qt::CopyAction);
    event->accept();
}

bool PresetMatrix::dropIsMove(Qt::KeyboardModifiers modifiers) const {
    // Shift asks for a move whatever else is held; only a drag inside this grid offers one.
    return mIsDragSource && modifiers.testFlag(Qt::ShiftModifier);
}

void PresetMatrix::dragLeaveEvent(QDragLeaveEvent*) {
    mDragSessionInProgress = false;
    clearDropHighlight();
}

void PresetMatrix::dropEvent(QDropEvent* event) {
    mDragSessionInProgress = false;
    // Copied first, because clearDropHighlight resets mHighlightCell to -1. Moving over a gap has
    // already cleared it, so a drop there finds no target and is ignored.
    const int target = mHighlightCell;
    clearDropHighlight();
    if (target < 0 || !mDelegate) {
        event->ignore();
        return;
    }
    // Decided from the keys, not from the drop's action: Qt turns Ctrl+Shift into a link, then a copy.
    const bool move = dropIsMove(event->modifiers());
    event->setDropAction(move ? Qt::MoveAction : Qt::CopyAction);
    if (mDelegate->takeClipFromPasteboard(event->mimeData(), move, target))
        event->accept();
    else
        event->ignore();
}

void PresetMatrix::clearDropHighlight() {
    if (mHighlightCell >= 0)
        setButtonHighlighted(mHighlightCell, false);
    // Reset after the old cell is repainted, since the index is needed to find it.
    mHighlightCell = -1;
}
