// Settings page: which device kind to build. "Korvel Direct" is offered only on a Raspberry Pi.
#ifndef OUTPUTDEVICESETTINGSWIDGET_H
#define OUTPUTDEVICESETTINGSWIDGET_H

#include <QWidget>

class Ui_OutputDeviceSettingsWidget;

class OutputDeviceSettingsWidget : public QWidget {
    Q_OBJECT

public:
    explicit OutputDeviceSettingsWidget(QWidget* parent = nullptr);
    ~OutputDeviceSettingsWidget() override;

    // 0 emulated, 1 direct, -1 none (the stored kind is not offered on this machine).
    int outputDeviceIndex() const;

signals:
    // The chosen kind changed; building the page emits nothing.
    void changed();

private:
    Ui_OutputDeviceSettingsWidget* form;
};

#endif
