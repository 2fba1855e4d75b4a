// The named images of the sliders ("Volume_Slider_Path", "Volume_Slider_Cursor",
// "Volume_Slider_Cursor_Black", "Volume_Slider_MinBorder", "Volume_Slider_MaxBorder", "meter_on"),
// drawn once on first use. Main thread.
#pragma once

#include <QImage>
#include <QString>

class SliderImages {
public:
    // A null image for an unknown name.
    static QImage imageNamed(const QString& name);
};
