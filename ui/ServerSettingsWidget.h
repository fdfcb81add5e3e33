// Settings page: the server for MPD clients. Whether the window and the headless player serve
// them, the addresses and port (other addresses than the loopback need a password), the password,
// the music folder they browse and the folder of their stored playlists. The password field is
// never filled in: left empty it keeps the password set, and only its derived key is stored.
// Reads the store when built; the dialog calls write().
#ifndef SERVERSETTINGSWIDGET_H
#define SERVERSETTINGSWIDGET_H

#include <QStringList>
#include <QWidget>

class Ui_ServerSettingsWidget;

class ServerSettingsWidget : public QWidget {
    Q_OBJECT

public:
    explicit ServerSettingsWidget(QWidget* parent = nullptr);
    ~ServerSettingsWidget() override;

    // The addresses typed, split at commas and blanks.
    QStringList addresses() const;
    // Writes the keys of this page.
    void write() const;

private:
    void chooseFolder(class QLineEdit* edit);
    void updateHint();

    Ui_ServerSettingsWidget* form;
    bool passwordSet_ = false;
};

#endif
