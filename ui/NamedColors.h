// The named colours of the shared views, in the light and the dark appearance, and the name of the
// appearance the application shows now. Main thread (reads the application palette).
#pragma once

#include <QColor>
#include <QString>

class NamedColors {
public:
    static inline const QString LightAppearanceName = QStringLiteral("Light");
    static inline const QString DarkAppearanceName = QStringLiteral("Dark");

    // "Dark" when the application's window colour is dark, else "Light".
    static QString currentAppearanceName();
    static bool isDarkAppearance() { return currentAppearanceName() == DarkAppearanceName; }
    // The colour of that name in the appearance; invalid for an unknown name.
    static QColor color(const QString& name, const QString& appearanceName);
    static QColor color(const QString& name) { return color(name, currentAppearanceName()); }
};
