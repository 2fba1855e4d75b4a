#include "ClipFadeControls.h"

#include "ClipPointEditor.h"

#include <QCheckBox>
#include <QLineEdit>

void ClipFadeControls::bind(const SoundClip& clip, double fadeOutShown) {
    const QSignalBlocker in(fadeInField), out(fadeOutField);
    fadeOutField->setText(QString::number(fadeOutShown));
    fadeInField->setText(QString::number(ClipPointEditor::fadeInFieldValue(clip)));
    fadeInCheckBox->setChecked(clip.fadeInDuration() != 0);
    fadeInField->setEnabled(clip.fadeInDuration() != 0);
    fadeOutCheckBox->setChecked(!clip.useDefaultFadeOut());
    fadeOutField->setEnabled(!clip.useDefaultFadeOut());
}

void ClipFadeControls::setFadeInDuration(SoundClip& clip) {
    ClipPointEditor::setFadeInFromField(clip, fadeInField->text().toDouble());
}

void ClipFadeControls::setFadeOutDuration(SoundClip& clip) {
    ClipPointEditor::setFadeOutFromField(clip, fadeOutField->text().toDouble());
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
