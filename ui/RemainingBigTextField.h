// The big remaining counter: its menu's tick follows "showPlaylistRemaining". Main thread.
#pragma once

#include "ui/BigCounterTextField.h"

class RemainingBigTextField : public BigCounterTextField {
    Q_OBJECT
public:
    explicit RemainingBigTextField(QWidget* parent = nullptr)
        : BigCounterTextField(QStringLiteral("showPlaylistRemaining"), parent) {}
};
