// The collecting face of the progress sheet: the turning ring with "Collecting logs..." or
// "Zipping logs...". Main thread only.
#pragma once

#include "support/assistant/ProgressContainerView.h"

class ProfilingProgressView : public ProgressContainerView {
    Q_OBJECT
public:
    explicit ProfilingProgressView(bool isZipping, QWidget* parent = nullptr);

    void setZipping(bool isZipping);
    static QString textFor(bool isZipping);
};
