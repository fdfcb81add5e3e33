// The Voices panel: the voices of the track started last, by the engine's names, each with a check
// box; clearing a box silences that voice on the emulated device. On a device that cannot silence
// voices (the hardware) the panel is disabled and says why in one line.
//
// The panel is a view of the playback core, which keeps the mutes: they stay while tracks with the
// same voices follow each other; a track with other voices, or a rebuilt device, starts with every
// voice on.
#ifndef VOICESPANEL_H
#define VOICESPANEL_H

#include <QDockWidget>
#include <QList>
#include <QStringList>

class PlaybackCore;
class QCheckBox;
class QLabel;
class QVBoxLayout;

class VoicesPanel : public QDockWidget {
    Q_OBJECT

public:
    VoicesPanel(QWidget* parent, PlaybackCore* core);

    // The mask the check boxes stand for (bit i: voice i silenced).
    int mutedMask() const;

private:
    // Shows what the core says of the voices now.
    void update();
    void showVoices(const QStringList& names, int mask);
    void boxToggled();

    PlaybackCore* core_;
    QLabel* reasonLabel_;
    QWidget* voicesWidget_;
    QVBoxLayout* voicesLayout_;
    QList<QCheckBox*> boxes_;
    QStringList names_;
};

#endif
