// Settings page: the emulated device's equalizer (bass, treble) and buffer sizes.
#ifndef EMULATIONSETTINGSWIDGET_H
#define EMULATIONSETTINGSWIDGET_H

#include <QWidget>

class Ui_EmulationSettingsWidget;

class EmulationSettingsWidget : public QWidget {
    Q_OBJECT

public:
    explicit EmulationSettingsWidget(QWidget* parent = nullptr);
    ~EmulationSettingsWidget() override;

    int bass() const;
    int treble() const;
    // Frames per audio callback.
    int audioBufferSize() const;
    // Audio buffers per device buffer.
    int readBufferSize() const;

private:
    Ui_EmulationSettingsWidget* form;
};

#endif
