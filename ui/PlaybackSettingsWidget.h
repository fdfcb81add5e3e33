// Settings page: how often looping tracks play (forever, or a number of times and a fade) and what
// follows the end of a track. Reads the store when built; the dialog writes.
#ifndef PLAYBACKSETTINGSWIDGET_H
#define PLAYBACKSETTINGSWIDGET_H

#include <QWidget>

class Ui_PlaybackSettingsWidget;

class PlaybackSettingsWidget : public QWidget {
    Q_OBJECT

public:
    explicit PlaybackSettingsWidget(QWidget* parent = nullptr);
    ~PlaybackSettingsWidget() override;

    // 0 for "forever", else the number of loops.
    int loopCount() const;
    int fadeSeconds() const;
    // The stored text of the end-of-track choice ("stop", "next", "repeat").
    QString endOfTrack() const;
    // Writes the three keys of this page.
    void write() const;

private:
    void updateEnabled();

    Ui_PlaybackSettingsWidget* form;
};

#endif
