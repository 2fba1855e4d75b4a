#include "ui/TimeFormatter.h"

#include <QDateTime>

#include <cmath>
#include <cstdint>

namespace {
constexpr double kLongestTime = 356400.0; // 99 hours
}

QString TimeFormatter::stringWithSeconds(double seconds) {
    if (std::isnan(seconds) || seconds > kLongestTime)
        return QStringLiteral("--:--:--.-");
    if (seconds < 0)
        seconds = 0;
    // Count whole tenths once, with a little slack, so that a typed 2.3 does not show as 2.2 because
    // 2.3 - 2 is 0.29999... in binary.
    const auto tenthsTotal = static_cast<std::int64_t>(std::floor(seconds * 10.0 + 1e-6));
    const std::int64_t hours = tenthsTotal / 36000;
    const std::int64_t minutes = tenthsTotal / 600 % 60;
    const std::int64_t secs = tenthsTotal / 10 % 60;
    const std::int64_t tenths = tenthsTotal % 10;
    return QString::asprintf("%02ld:%02ld:%02ld.%01ld", static_cast<long>(hours), static_cast<long>(minutes),
                             static_cast<long>(secs), static_cast<long>(tenths));
}

int TimeFormatter::dimmedPrefixLength(const QString& timeText) {
    int index = 0;
    while (index < timeText.size() && (timeText.at(index) == u'0' || timeText.at(index) == u':'))
        ++index;
    if (index < timeText.size() && timeText.at(index) == u'.' && index > 0)
        --index;
    return index;
}

QString TimeFormatter::richTextWithSeconds(double seconds, const QColor& foreground, double dimmedAlpha) {
    const QString text = stringWithSeconds(seconds);
    return richTextWithDimmedPrefix(text, dimmedPrefixLength(text), foreground, dimmedAlpha);
}

QString TimeFormatter::richTextWithDimmedPrefix(const QString& text, int dimmedLength,
                                                const QColor& foreground, double dimmedAlpha) {
    QColor faint = foreground;
    faint.setAlphaF(static_cast<float>(dimmedAlpha));
    const auto css = [](const QColor& c) {
        return QStringLiteral("rgba(%1,%2,%3,%4)")
            .arg(c.red())
            .arg(c.green())
            .arg(c.blue())
            .arg(c.alphaF(), 0, 'f', 3);
    };
    QString html = QStringLiteral("<span style=\"color:%1\">").arg(css(foreground));
    if (dimmedLength > 0)
        html += QStringLiteral("<span style=\"color:%1\">%2</span>")
                    .arg(css(faint), text.left(dimmedLength).toHtmlEscaped());
    html += text.mid(dimmedLength).toHtmlEscaped() + QStringLiteral("</span>");
    return html;
}

QDateTime TimeFormatter::dateTimeWithTimeInSeconds(double seconds) {
    const double shifted = seconds + 0.4;
    std::int64_t total =
        std::isfinite(shifted) && std::fabs(shifted) < 1e15 ? static_cast<std::int64_t>(shifted) : 0;
    std::int64_t hours = total / 3600;
    std::int64_t minutes = total % 3600 / 60;
    std::int64_t secs = total % 60;
    if (hours >= 100 || hours < 0)
        hours = 0;
    if (minutes < 0 || minutes > 59)
        minutes = 0;
    if (secs < 0 || secs > 59)
        secs = 0;
    // Hours past 23 roll into the next days, as calendar components do.
    return QDateTime(QDate(1, 1, 1), QTime(0, 0)).addSecs(hours * 3600 + minutes * 60 + secs);
}

QString TimeFormatter::stringForObjectValue(const QVariant& value) const {
    return stringWithSeconds(value.toDouble());
}

QString TimeFormatter::attributedStringForObjectValue(const QVariant& value, const QColor& foreground) const {
    return richTextWithSeconds(value.toDouble(), foreground, 0.1);
}

bool TimeFormatter::getObjectValue(QVariant* value, const QString& string, QString*) const {
    QList<int> d;
    for (const QChar c : string) {
        if (c >= u'0' && c <= u'9')
            d.append(c.unicode() - u'0');
    }
    const qsizetype n = d.size();
    if (n < 1 || n > 7)
        return false;
    const auto two = [&](qsizetype i) { return d[i] * 10 + d[i + 1]; };
    int hours = 0, minutes = 0, seconds = 0;
    const int tenths = d[n - 1];
    switch (n) {
    case 1:
        break;
    case 2:
        seconds = d[0];
        break;
    case 3:
        seconds = two(0);
        break;
    case 4:
        minutes = d[0];
        seconds = two(1);
        break;
    case 5:
        minutes = two(0);
        seconds = two(2);
        break;
    case 6:
        hours = d[0];
        minutes = two(1);
        seconds = two(3);
        break;
    default:
        hours = two(0);
        minutes = two(2);
        seconds = two(4);
        break;
    }
    if (value)
        *value = hours * 3600.0 + minutes * 60.0 + seconds + tenths / 10.0;
    return true;
}
