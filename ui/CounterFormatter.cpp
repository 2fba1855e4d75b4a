#include "ui/CounterFormatter.h"

#include "ui/NamedColors.h"
#include "ui/TimeFormatter.h"

#include <cmath>

QColor CounterText::dimmedColor() const {
    QColor faint = color;
    faint.setAlphaF(DimmedAlpha);
    return faint;
}

QString CounterText::html() const {
    return TimeFormatter::richTextWithDimmedPrefix(text, dimmedLength, color, DimmedAlpha);
}

CounterText CounterFormatter::attributedStringForObjectValue(const QVariant& value) {
    const QString appearance = NamedColors::currentAppearanceName();
    if (appearance != mCurrentAppearanceName) {
        mCurrentAppearanceName = appearance;
        updateColors();
    }
    CounterText result;
    result.color = colorForSeconds(value.toDouble());
    result.text = stringForObjectValue(value);
    result.dimmedLength = dimmedPrefixLength(result.text);
    return result;
}

int CounterFormatter::dimmedPrefixLength(const QString& text) {
    if (text.size() == 3)
        return 0;
    const int limit = text.size() - 3;
    int count = 0;
    while (count < limit && (text.at(count) == u'0' || text.at(count) == u':'))
        ++count;
    if (count < limit && text.at(count) == u'.' && count > 0)
        --count;
    return count;
}

void CounterFormatter::splitSeconds(double seconds, long* hours, long* minutes, long* wholeSeconds) {
    // A negative time left would print as "-1:59:59"; the counters show zero instead.
    if (!(seconds > 0))
        seconds = 0;
    *hours = static_cast<long>(std::floor(seconds / 3600));
    *minutes = static_cast<long>(std::floor((seconds - 3600.0 * *hours) / 60));
    *wholeSeconds = static_cast<long>(std::floor(seconds - 3600.0 * *hours - 60.0 * *minutes));
}
