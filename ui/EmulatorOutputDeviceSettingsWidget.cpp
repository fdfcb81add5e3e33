#include "EmulatorOutputDeviceSettingsWidget.h"

#include "AudioOutput.h"
#include "Marlinet.h"
#include "ui_EmulatorOutputDeviceSettingsWidget.h"

#include <QComboBox>
#include <QSignalBlocker>

#include <string>
#include <vector>

EmulatorOutputDeviceSettingsWidget::EmulatorOutputDeviceSettingsWidget(QWidget* parent)
    : QWidget(parent)
    , form(new Ui_EmulatorOutputDeviceSettingsWidget)
{
    form->setupUi(this);
    // Listed the way a refresh lists them: without an initialised audio output (the direct
    // device is in use) the list would be empty and OK would overwrite the stored device with "".
    doUpdate();
}

EmulatorOutputDeviceSettingsWidget::~EmulatorOutputDeviceSettingsWidget()
{
    delete form;
}

QString EmulatorOutputDeviceSettingsWidget::outputDevice() const
{
    return form->outputDeviceComboBox->currentText();
}

void EmulatorOutputDeviceSettingsWidget::doUpdate()
{
    QComboBox* combo = form->outputDeviceComboBox;
    const QSignalBlocker blocker(combo);
    combo->clear();

    AudioOutput<short>* output = AudioOutput<short>::instance();
    const bool initedHere = !output->isInited();
    if (initedHere)
        output->init();

    const std::vector<std::string> names = output->devices();
    for (const std::string& name : names)
        combo->addItem(QString::fromUtf8(name.c_str()));
    const int defaultIndex = AudioOutput<short>::defaultDeviceIndex();
    const QString defaultName = defaultIndex >= 0 && defaultIndex < static_cast<int>(names.size())
        ? QString::fromUtf8(names[static_cast<size_t>(defaultIndex)].c_str())
        : QString();
    const QString stored = Marlinet::readEmulatorOutputDevice(defaultName);
    const int index = combo->findText(stored, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0)
        combo->setCurrentIndex(index);

    // The device's owner may hold this very instance (its own init failed): destroying it would
    // leave the owner a dangling output. An output that has a device to play from is held, so it
    // stays initialised for its holder.
    const bool held = output->producerA() || output->producerB();
    if (initedHere && !held)
        output->destroy();
}
