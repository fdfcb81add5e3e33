#include "EmulationSettingsWidget.h"

#include "Marlinet.h"
#include "ui_EmulationSettingsWidget.h"

#include <QSettings>
#include <QSpinBox>

EmulationSettingsWidget::EmulationSettingsWidget(QWidget* parent)
    : QWidget(parent)
    , form(new Ui_EmulationSettingsWidget)
{
    form->setupUi(this);
    // The spin boxes limit stored values outside their ranges.
    const QSettings settings(Marlinet::Organization, Marlinet::Application);
    form->bassSpinBox->setValue(
        settings.value(Marlinet::EqualizerBassKey, Marlinet::DefaultEqualizerBass).toInt());
    form->trebleSpinBox->setValue(
        settings.value(Marlinet::EqualizerTrebleKey, Marlinet::DefaultEqualizerTreble).toInt());
    form->audioBufferSizeSpinBox->setValue(
        settings.value(Marlinet::AudioBufferSizeKey, Marlinet::DefaultAudioBufferSize).toInt());
    form->readBufferSizeSpinBox->setValue(
        settings.value(Marlinet::ReadBufferSizeKey, Marlinet::DefaultReadBufferSize).toInt());
}

EmulationSettingsWidget::~EmulationSettingsWidget()
{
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
