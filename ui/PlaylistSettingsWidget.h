// Settings page: how the playlist shows the tags. "Titles:" English, or the original language
// (often Japanese) of the GD3 strings; either falls back to the other where a tag leaves it empty.
#ifndef PLAYLISTSETTINGSWIDGET_H
#define PLAYLISTSETTINGSWIDGET_H

#include <QString>
#include <QWidget>

class QComboBox;

class PlaylistSettingsWidget : public QWidget {
    Q_OBJECT

public:
    explicit PlaylistSettingsWidget(QWidget* parent = nullptr);

    // The value to store under the title language key.
    QString titleLanguage() const;

private:
    QComboBox* titlesComboBox;
};

#endif
