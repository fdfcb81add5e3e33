// The settings dialog: device kind, the emulated device's sound card, equalizer and buffer sizes.
// Each page reads the store when built; only OK writes, all keys at once, then emits done().
#ifndef SETTINGSDIALOG_H
#define SETTINGSDIALOG_H

#include <QDialog>

class Ui_SettingsDialog;

class SettingsDialog : public QDialog {
    Q_OBJECT

public:
    explicit SettingsDialog(QWidget* parent);
    ~SettingsDialog() override;

signals:
    // Every setting was written; the receiver rebuilds the device from them.
    void done();

public slots:
    // OK: writes every key, emits done() and closes.
    void accepted();
    // Shows the emulator groups only while the emulated device is chosen.
    void korvelChanged();

private:
    Ui_SettingsDialog* form;
};

#endif
