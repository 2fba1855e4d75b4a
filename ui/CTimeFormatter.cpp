#include "ui/CTimeFormatter.h"

#include "ui/RoundToMultiple.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

void CTimeFormatter::scanTimeFields(const QString& string, const char* plainPattern, const char* colonPattern,
                                    double lastLimit, int fields[4]) {
    for (int i = 0; i < 4; ++i)
        fields[i] = 0;
    if (string.isEmpty())
        return;
    const QByteArray text = string.toUtf8();
    int scanned[4] = {0, 0, 0, 0};
    const int k = std::sscanf(text.constData(), text.contains(':') ? colonPattern : plainPattern, &scanned[0],
                              &scanned[1], &scanned[2], &scanned[3]);
    if (k < 1 || k > 4)
        return;
    for (int i = 0; i < k; ++i)
        fields[4 - k + i] = scanned[i];
    const double limits[4] = {24, 60, 60, lastLimit};
    for (int i = 0; i < 4; ++i) {
        if (fields[i] < 0 || fields[i] >= limits[i])
            fields[i] = 0;
    }
}

bool CTimeFormatter::isNumber(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
        return true;
    default:
        return false;
    }
}

QString CTimeFormatter::stringForObjectValue(const QVariant& value) const {
    const double seconds = isNumber(value) ? value.toDouble() : 0.0;
    if (!(seconds > 0) || !std::isfinite(seconds))
        return QStringLiteral("00:00:00:0");
    double whole = 0;
    const double fraction = std::modf(seconds, &whole);
    auto n = whole < 1e15 ? static_cast<std::int64_t>(whole) : std::int64_t(0);
    auto tenths = static_cast<std::int64_t>(std::trunc(RoundToMultiple(fraction, 0.1) * 10.0 + 1e-9));
    if (tenths >= 10) {
        // 0.96 s rounds to a whole second: show it carried rather than as a bare 0.
        ++n;
        tenths = 0;
    }
    std::int64_t hours = n / 3600, minutes = n % 3600 / 60, secs = n % 60;
    if (hours > 99)
        hours = 0;
    if (tenths < 0 || tenths > 9)
        tenths = 0;
    return QString::asprintf("%02d:%02d:%02d:%1d", int(hours), int(minutes), int(secs), int(tenths));
}

bool CTimeFormatter::getObjectValue(QVariant* value, const QString& string, QString* errorDescription) const {
    if (errorDescription)
        errorDescription->clear();
    int f[4];
    scanTimeFields(string, "%02d%02d%02d%1d", "%02d:%02d:%02d:%1d", 10, f);
    if (value)
        *value = double(float(f[0] * 3600.0 + f[1] * 60.0 + f[2] + f[3] / 10.0));
    return true;
}
