// The Voices panel: the voices of the track started last, by the engine's names, each with a check
// box; clearing a box silences that voice on the emulated device. On a device that cannot silence
// voices (the hardware) the panel is disabled and says why in one line.
//
// The panel never keeps the device: it asks for the current one each time. The mutes stay while
// tracks with the same voices follow each other; a track with other voices, or a rebuilt device,
// starts with every voice on.
#ifndef VOICESPANEL_H
#define VOICESPANEL_H

#include <QDockWidget>
#include <QList>
#include <QStringList>

#include <functional>

class Korvel;
class QCheckBox;
class QLabel;
class QVBoxLayout;

class VoicesPanel : public QDockWidget {
    Q_OBJECT

public:
    VoicesPanel(QWidget* parent, std::function<Korvel*()> device);

    // A track was started on the current device: list its voices.
    void trackStarted();
    // The device was replaced: forget the mutes and show what the new one offers.
    void deviceChanged();

    // The mask the check boxes stand for (bit i: voice i silenced).
    int mutedMask() const;

private:
    void showVoices(const QStringList& names, int mask);
    void boxToggled();

    std::function<Korvel*()> device_;
    QLabel* reasonLabel_;
    QWidget* voicesWidget_;
    QVBoxLayout* voicesLayout_;
    QList<QCheckBox*> boxes_;
    QStringList names_;
};

#endif
