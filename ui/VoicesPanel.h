// The Voices dock: what each voice of the track plays, live (VoicesDisplay: name, level, note and
// keyboard per voice, in step with the position the window shows), and the emulated device's
// switches as check boxes; clearing a box, or clicking a voice's name, silences what that switch
// silences. On a device that cannot silence voices (the hardware) the switches are disabled and
// the panel says why in one line; the rows still show what plays, read from the command stream.
//
// The panel is a view of the playback core, which keeps the mutes: they stay while tracks with the
// same voices follow each other; a track with other voices, or a rebuilt device, starts with every
// voice on. The rows come from the voices reader's timeline of the loaded image, prepared on a
// worker thread once per track (tens of milliseconds for a long busy one) and only while the dock
// is shown; a frame is then a lookup, and nothing runs while the track is stopped or paused.
//
// Opening the dock from the View menu makes room for it: the window grows by what the dock takes
// (as far as the screen allows), so the transport and the playlist keep their size; closing it
// gives that room back unless the user has resized the window meanwhile.
#ifndef VOICESPANEL_H
#define VOICESPANEL_H

#include "VoiceState.h"
#include "VoiceSwitches.h"

#include <QByteArray>
#include <QDockWidget>
#include <QList>
#include <QSize>
#include <QStringList>

#include <memory>
#include <vector>

class PlaybackCore;
class QCheckBox;
class QGridLayout;
class QLabel;
class VoicesDisplay;

class VoicesPanel : public QDockWidget {
    Q_OBJECT

public:
    VoicesPanel(QWidget* parent, PlaybackCore* core);
    ~VoicesPanel() override;

    // The mask the check boxes stand for (bit i: switch i off).
    int mutedMask() const;
    VoicesDisplay* display() const { return display_; }
    // Whether the rows follow the track loaded now (its timeline is prepared).
    bool displayReady() const;

signals:
    // The rows can follow the loaded track from now on.
    void displayPrepared();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // Shows what the core says of the voices now.
    void update();
    // A newly loaded image: its voices, and its timeline once it is wanted. True when it changed.
    bool followImage();
    void prepare();
    // A timeline came from the worker.
    void prepared();
    void showPosition(quint32 position);
    void showBoxes(const QStringList& labels, int mask);
    void boxToggled();
    void flipSwitch(int bit);
    void makeRoom();
    void giveRoomBack();

    PlaybackCore* core_;
    QLabel* reasonLabel_;
    VoicesDisplay* display_;
    QWidget* rowsArea_ = nullptr;
    QWidget* boxesWidget_;
    QGridLayout* boxesLayout_;
    QList<QCheckBox*> boxes_;
    QStringList labels_;

    QByteArray image_; // the loaded image the rows are of
    quint64 imageId_ = 0; // raised with every new image
    quint64 requested_ = 0; // the image whose timeline was asked of the worker last
    std::vector<VGM::Voice> voices_;
    VoiceSwitches switches_;
    std::shared_ptr<const VGM::VoiceTimeline> timeline_;
    QString timelineError_;
    std::vector<VGM::VoiceState> states_;
    class Preparer;
    std::unique_ptr<Preparer> preparer_;

    // What opening the dock added to the window, and the size it gave it.
    bool grown_ = false;
    QSize room_;
    QSize grownTo_;
};

#endif
