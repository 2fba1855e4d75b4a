// The scroll area that holds a window's contents: the window opens as it would around the contents
// themselves where its screen has room for them, and smaller where the screen has not (the window's least
// size is bounded by the screen as it opens), the contents scrolling there instead of reaching past the
// screen's edge. Main thread.
#pragma once

#include <QScrollArea>

namespace platform {

class ContentScrollArea : public QScrollArea {
public:
    explicit ContentScrollArea(QWidget* parent = nullptr);

    // The contents' own: a plain scroll area offers a few dozen lines at most, and a least size of its
    // scroll bars alone.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
};

} // namespace platform
