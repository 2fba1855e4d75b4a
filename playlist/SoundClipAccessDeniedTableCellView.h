// One row of the verification sheet: the title and the full file path of a clip whose file the program
// was denied. Main thread only.
#pragma once

#include "clips/SoundClip.h"

#include <QWidget>

class QLabel;

class SoundClipAccessDeniedTableCellView : public QWidget {
    Q_OBJECT
public:
    explicit SoundClipAccessDeniedTableCellView(QWidget* parent = nullptr);
    void setSoundClip(const SoundClipPtr& clip);
    QLabel* titleField() const { return mTitleField; }
    QLabel* pathField() const { return mPathField; }

private:
    QLabel* mTitleField = nullptr;
    QLabel* mPathField = nullptr;
};
