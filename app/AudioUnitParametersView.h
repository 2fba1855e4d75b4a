// The generic editor of an audio unit's parameters: one slider a parameter, each move set on the live unit
// (the render thread reads the values atomically). Shown in the outputs pane's effects sheet. Main thread.
#pragma once

#include <QWidget>

namespace platform {
class AudioUnit;
}
class QSlider;

class AudioUnitParametersView : public QWidget {
    Q_OBJECT
public:
    explicit AudioUnitParametersView(platform::AudioUnit& unit, QWidget* parent = nullptr);

    // Sliders have this many steps from a parameter's minimum to its maximum.
    static constexpr int Steps = 1000;
    QSlider* sliderOfParameter(uint32_t parameterID) const;

private:
    platform::AudioUnit& mUnit;
};
