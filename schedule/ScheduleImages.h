// The schedule window's small images by name ("Caution", "warning", "BlackCheckmark", "empty", "GreenLED",
// "RedLED"), drawn once. Main thread only.
#pragma once

#include <QPixmap>
#include <QString>

class ScheduleImages {
public:
    static QPixmap imageNamed(const QString& name);
};
