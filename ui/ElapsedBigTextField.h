// The big elapsed counter: its menu's tick follows "showPlaylistElasped". Main thread.
#pragma once

#include "ui/BigCounterTextField.h"

class ElapsedBigTextField : public BigCounterTextField {
    Q_OBJECT
public:
    explicit ElapsedBigTextField(QWidget* parent = nullptr)
        : BigCounterTextField(QStringLiteral("showPlaylistElasped"), parent) {}
};
