// Formatter of the intro counter: minutes, seconds and tenths of the intro time left ("%02ld:%02ld.%01ld",
// hours dropped), coloured as the countdown. Main thread.
#pragma once

#include "ui/CountdownFormatter.h"

class IntroFormatter : public CountdownFormatter {
public:
    QString stringForObjectValue(const QVariant& value) const override;
};
