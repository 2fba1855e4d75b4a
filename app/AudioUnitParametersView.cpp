#include "AudioUnitParametersView.h"

#include "platform/audio/AudioUnit.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>

#include <cmath>

namespace {
QString valueText(float value, const char* unit) {
    const QString number = QString::number(value, 'f', std::fabs(value) < 10 ? 2 : 1);
    return *unit ? number + QLatin1Char(' ') + QString::fromLatin1(unit) : number;
}
} // namespace

AudioUnitParametersView::AudioUnitParametersView(platform::AudioUnit& unit, QWidget* parent)
    : QWidget(parent), mUnit(unit) {
    auto* form = new QFormLayout(this);
    for (const platform::AudioParameterInfo& info : mUnit.parameterList()) {
        const float range = info.maxValue - info.minValue;
        if (!(range > 0))
            continue;
        float value = info.defaultValue;
        mUnit.getParameter(info.parameterID, platform::AudioUnitScope::Global, 0, value);
        auto* slider = new QSlider(Qt::Horizontal, this);
        slider->setObjectName(QStringLiteral("parameter%1").arg(info.parameterID));
        slider->setRange(0, Steps);
        slider->setValue(qRound((value - info.minValue) / range * Steps));
        auto* shown = new QLabel(valueText(value, info.unitName), this);
        shown->setMinimumWidth(70);
        connect(slider, &QSlider::valueChanged, this, [this, info, range, shown](int step) {
            const float chosen = info.minValue + range * float(step) / Steps;
            mUnit.setParameter(info.parameterID, platform::AudioUnitScope::Global, 0, chosen);
            shown->setText(valueText(chosen, info.unitName));
        });
        auto* row = new QHBoxLayout;
        row->addWidget(slider, 1);
        row->addWidget(shown);
        form->addRow(QString::fromLatin1(info.name), row);
    }
}

QSlider* AudioUnitParametersView::sliderOfParameter(uint32_t parameterID) const {
    return findChild<QSlider*>(QStringLiteral("parameter%1").arg(parameterID));
}
