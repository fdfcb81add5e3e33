// Settings page: the sound card the emulated device plays on, chosen by name from the audio
// output's device list.
#ifndef EMULATOROUTPUTDEVICESETTINGSWIDGET_H
#define EMULATOROUTPUTDEVICESETTINGSWIDGET_H

#include <QString>
#include <QWidget>

class Ui_EmulatorOutputDeviceSettingsWidget;

class EmulatorOutputDeviceSettingsWidget : public QWidget {
    Q_OBJECT

public:
    explicit EmulatorOutputDeviceSettingsWidget(QWidget* parent = nullptr);
    ~EmulatorOutputDeviceSettingsWidget() override;

    // The chosen device name.
    QString outputDevice() const;
    // Lists the audio output's devices afresh and selects the stored one (the first when it is
    // not listed). Initialises the audio output for the time of the listing when it is not.
    void doUpdate();

private:
    Ui_EmulatorOutputDeviceSettingsWidget* form;
};

#endif
