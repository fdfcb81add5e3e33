/*
 * Fills spin boxes from the stored equalizer and buffer settings and returns their current values
 * through getters. Nothing here writes a setting, so edits are lost unless the owner reads the
 * getters before destroying the widget.
 */
#include "EmulationSettingsWidget.h"

#include "Marlinet.h"
#include "ui_EmulationSettingsWidget.h"

#include <QSpinBox>

EmulationSettingsWidget::EmulationSettingsWidget(QWidget* parent)
    : QWidget(parent)
    , form(new Ui_EmulationSettingsWidget)
{
    form->setupUi(this);
    // The ranges are those the settings' readers clamp to, and the values come through them.
    form->bassSpinBox->setRange(Marlinet::MinEqualizer, Marlinet::MaxEqualizer);
    form->trebleSpinBox->setRange(Marlinet::MinEqualizer, Marlinet::MaxEqualizer);
    form->readBufferSizeSpinBox->setRange(Marlinet::MinReadBufferSize, Marlinet::MaxReadBufferSize);
    // Values come after the ranges because QSpinBox clamps to the range in force: under its
    // default of 0 to 99, a negative level would become 0.
    form->bassSpinBox->setValue(Marlinet::readEqualizerBass());
    form->trebleSpinBox->setValue(Marlinet::readEqualizerTreble());
    form->audioBufferSizeSpinBox->setValue(Marlinet::readAudioBufferSize());
    form->readBufferSizeSpinBox->setValue(Marlinet::readReadBufferSize());
}

EmulationSettingsWidget::~EmulationSettingsWidget()
{
    // Frees only the form object; the spin boxes are deleted by their Qt parent.
    delete form;
}

int EmulationSettingsWidget::bass() const
{
    return form->bassSpinBox->value();
}

int EmulationSettingsWidget::treble() const
{
    return form->trebleSpinBox->value();
}

int EmulationSettingsWidget::audioBufferSize() const
{
    return form->audioBufferSizeSpinBox->value();
}

int EmulationSettingsWidget::readBufferSize() const
{
    return form->readBufferSizeSpinBox->value();
}
