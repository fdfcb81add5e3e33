/*
 * Joins the settings pages into one dialog and moves their values into the store on OK. accepted()
 * writes the device, sound and title keys itself, lets the playback and server pages write theirs,
 * then emits done() and closes; rejecting closes without writing.
 */
#include "SettingsDialog.h"

#include "Marlinet.h"
#include "ui_SettingsDialog.h"

#include <QDialogButtonBox>
#include <QSettings>

SettingsDialog::SettingsDialog(QWidget* parent)
    : QDialog(parent)
    , form(new Ui_SettingsDialog)
{
    form->setupUi(this);
    connect(form->buttonBox, &QDialogButtonBox::rejected, this, &QWidget::close);
    connect(form->buttonBox, &QDialogButtonBox::accepted, this, &SettingsDialog::accepted);
    connect(
        form->outputDeviceWidget, &OutputDeviceSettingsWidget::changed, this, &SettingsDialog::korvelChanged);
    // Sets the groups for the device chosen at the start, before any change is signalled.
    korvelChanged();
}

SettingsDialog::~SettingsDialog()
{
    delete form;
}

void SettingsDialog::accepted()
{
    {
        // The inner block ends this object before the pages write through their own and before
        // done(): its destructor flushes what is pending.
        QSettings settings(Marlinet::Organization, Marlinet::Application);
        settings.setValue(Marlinet::OutputDeviceKey,
            form->outputDeviceWidget->outputDeviceIndex() == 0 ? Marlinet::Emulator : Marlinet::KorvelDirect);
        settings.setValue(Marlinet::EqualizerBassKey, form->emulationSettingsWidget->bass());
        settings.setValue(Marlinet::EqualizerTrebleKey, form->emulationSettingsWidget->treble());
        settings.setValue(Marlinet::AudioBufferSizeKey, form->emulationSettingsWidget->audioBufferSize());
        settings.setValue(Marlinet::ReadBufferSizeKey, form->emulationSettingsWidget->readBufferSize());
        settings.setValue(
            Marlinet::EmulatorOutputDeviceKey, form->emulatorOutputDeviceWidget->outputDevice());
        settings.setValue(Marlinet::TitleLanguageKey, form->playlistSettingsWidget->titleLanguage());
    }
    form->playbackSettingsWidget->write();
    form->serverSettingsWidget->write();
    // The store is written through before the receiver rebuilds the device from it.
    emit done();
    close();
}

void SettingsDialog::korvelChanged()
{
    // Index 0 is the emulator, the same rule by which accepted() picks the key's value.
    const bool emulated = form->outputDeviceWidget->outputDeviceIndex() == 0;
    form->emuOutputDeviceGroupBox->setVisible(emulated);
    form->emuAdjustmentsGroupBox->setVisible(emulated);
    if (emulated)
        form->emulatorOutputDeviceWidget->doUpdate();
}
