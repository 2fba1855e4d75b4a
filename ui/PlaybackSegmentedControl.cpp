/*
 * Builds a row of tool buttons and reports clicks by segment index. Each button carries its index
 * in its click handler, and the control filters the buttons' events so that a Control-click is
 * taken out before the button can react. The setters go through segmentButton, so an index out of
 * range is ignored.
 */
#include "ui/PlaybackSegmentedControl.h"

#include "ui/ControlClick.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QToolButton>

PlaybackSegmentedControl::PlaybackSegmentedControl(QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
}

void PlaybackSegmentedControl::setSegmentCount(int count) {
    // Segments go from the end and are added at the end, so the index each remaining button
    // captured stays equal to its place in mSegments.
    while (mSegments.size() > count)
        delete mSegments.takeLast();
    while (mSegments.size() < count) {
        auto* button = new QToolButton(this);
        const int segment = mSegments.size();
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        button->installEventFilter(this);
        connect(button, &QToolButton::clicked, this, [this, segment] {
            // Set before the signal, so a listener that reads selectedSegment() gets the new
            // segment.
            mSelectedSegment = segment;
            emit segmentClicked(segment);
        });
        layout()->addWidget(button);
        mSegments.append(button);
    }
}

QToolButton* PlaybackSegmentedControl::segmentButton(int segment) const {
    return segment >= 0 && segment < mSegments.size() ? mSegments[segment] : nullptr;
}

void PlaybackSegmentedControl::setLabel(const QString& label, int segment) {
    if (QToolButton* button = segmentButton(segment))
        button->setText(label);
}

void PlaybackSegmentedControl::setImage(const QIcon& image, int segment) {
    if (QToolButton* button = segmentButton(segment))
        button->setIcon(image);
}

void PlaybackSegmentedControl::setToolTip(const QString& toolTip, int segment) {
    if (QToolButton* button = segmentButton(segment))
        button->setToolTip(toolTip);
}

bool PlaybackSegmentedControl::eventFilter(QObject* watched, QEvent* event) {
    // The second press of a quick pair arrives as a double-click event, so both types are tested.
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (ControlClick::isControlClick(mouse)) {
            emit controlMouseDown(mouse);
            // Returning true keeps the press from the button, which then neither goes down nor
            // emits clicked.
            return true;
        }
    }
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::RightButton)
        return true;
    return QWidget::eventFilter(watched, event);
}
