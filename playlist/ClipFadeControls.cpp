#include "ClipFadeControls.h"

#include "ClipPointEditor.h"

#include "core/TypedNumber.h"
#include "ui/TextFieldEditing.h"

#include <QCheckBox>
#include <QLineEdit>

void ClipFadeControls::bind(const SoundClip& clip, double fadeOutShown) {
    const QSignalBlocker in(fadeInField), out(fadeOutField);
    defaultFadeOutShown = fadeOutShown;
    TextFieldEditing::showValue(fadeOutField, fadeOutText(clip));
    TextFieldEditing::showValue(fadeInField, fadeInText(clip));
    fadeInCheckBox->setChecked(clip.fadeInDuration() != 0);
    fadeInField->setEnabled(clip.fadeInDuration() != 0);
    fadeOutCheckBox->setChecked(!clip.useDefaultFadeOut());
    fadeOutField->setEnabled(!clip.useDefaultFadeOut());
}

QString ClipFadeControls::fadeInText(const SoundClip& clip) const {
    return QString::number(ClipPointEditor::fadeInFieldValue(clip));
}

QString ClipFadeControls::fadeOutText(const SoundClip& clip) const {
    return QString::number(clip.useDefaultFadeOut() ? defaultFadeOutShown : clip.fadeOutDuration());
}

void ClipFadeControls::whenEditingFinished(QObject* context, std::function<void()> setFadeIn,
                                           std::function<void()> setFadeOut,
                                           std::function<SoundClipPtr()> clip) {
    TextFieldEditing::whenEditingFinished(fadeInField, context, std::move(setFadeIn), [this, clip] {
        const SoundClipPtr shown = clip();
        return shown ? fadeInText(*shown) : fadeInField->text();
    });
    TextFieldEditing::whenEditingFinished(fadeOutField, context, std::move(setFadeOut), [this, clip] {
        const SoundClipPtr shown = clip();
        return shown ? fadeOutText(*shown) : fadeOutField->text();
    });
}

namespace {
std::optional<double> typedTenths(const QLineEdit* field) {
    return TypedNumber::parse(field->text(), 0.0, TypedNumber::LongestFadeTenths);
}
} // namespace

bool ClipFadeControls::setFadeInDuration(SoundClip& clip) {
    const auto tenths = typedTenths(fadeInField);
    if (!tenths) {
        // Whoever ends the edit (a key, a quit, the row's own action), the field shows what it holds.
        fadeInField->setText(fadeInText(clip));
        return false;
    }
    ClipPointEditor::setFadeInFromField(clip, *tenths);
    return true;
}

bool ClipFadeControls::setFadeOutDuration(SoundClip& clip) {
    const auto tenths = typedTenths(fadeOutField);
    if (!tenths) {
        fadeOutField->setText(fadeOutText(clip));
        return false;
    }
    ClipPointEditor::setFadeOutFromField(clip, *tenths);
    return true;
}

void ClipFadeControls::useDefaultFadeOut(SoundClip& clip) {
    const bool own = fadeOutCheckBox->isChecked();
    fadeOutField->setEnabled(own);
    clip.setUseDefaultFadeOut(!own);
}

void ClipFadeControls::useFadeIn(SoundClip& clip) {
    if (fadeInCheckBox->isChecked()) {
        // The duration stays until the field is edited.
        fadeInField->setEnabled(true);
        return;
    }
    fadeInField->setEnabled(false);
    fadeInField->setText(QStringLiteral("0"));
    clip.setFadeInDuration(0.0);
}
