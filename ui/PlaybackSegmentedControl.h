// A row of segments for a window's playback controls. A Control-click (Ctrl with the left button, or the
// right button) goes to controlMouseDown instead, so the window can offer its contextual menu. Main thread.
#pragma once

#include <QIcon>
#include <QList>
#include <QWidget>

class QMouseEvent;
class QToolButton;

class PlaybackSegmentedControl : public QWidget {
    Q_OBJECT
public:
    explicit PlaybackSegmentedControl(QWidget* parent = nullptr);

    void setSegmentCount(int count);
    int segmentCount() const { return mSegments.size(); }
    void setLabel(const QString& label, int segment);
    void setImage(const QIcon& image, int segment);
    void setToolTip(const QString& toolTip, int segment);
    // The button of a segment, for a window that sets its look.
    QToolButton* segmentButton(int segment) const;
    int selectedSegment() const { return mSelectedSegment; }

signals:
    // A plain click on a segment.
    void segmentClicked(int segment);
    // A Control-click anywhere on the control; the segment is not selected.
    void controlMouseDown(QMouseEvent* event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QList<QToolButton*> mSegments;
    int mSelectedSegment = -1;
};
