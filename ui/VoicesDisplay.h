// The live rows of the Voices dock: for each voice of the track its name, a level bar, the note it
// plays and a piano-keyboard strip with that note's key lit, under a heading for each chip. The
// rows show what the panel hands over (the voices reader's state at the shown position); nothing
// here knows about time.
//
// One widget paints every row, and a frame repaints only the rows whose picture changed: a
// display asked 30 times a second must cost well under a millisecond a frame. A click on a row's
// name asks for the switch that silences it to be flipped. GUI thread only.
#ifndef VOICESDISPLAY_H
#define VOICESDISPLAY_H

#include "VoiceState.h"
#include "VoiceSwitches.h"

#include <QFont>
#include <QHash>
#include <QPixmap>
#include <QStaticText>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <array>
#include <vector>

class VoicesDisplay : public QWidget {
    Q_OBJECT

public:
    explicit VoicesDisplay(QWidget* parent = nullptr);

    // The voices to show (none: no rows), with the switch of each and the switches' labels.
    void setVoices(const std::vector<VGM::Voice>& voices, const VoiceSwitches& switches);
    // Bit i set: switch i is off, and the rows of its voices are drawn silenced.
    void setSilenced(int mask);
    // Whether clicks on the names flip switches (only the emulated device has them).
    void setSwitchable(bool on);
    // A frame: every voice's state, in the order of setVoices (a list of another size is ignored).
    void showStates(const std::vector<VGM::VoiceState>& states);
    // Nothing plays: every row idle.
    void showIdle();

    // What the rows show now: the state drawn for each voice (an idle row: a default state).
    const std::vector<VGM::VoiceState>& shownStates() const { return states_; }
    // The name of a voice's row, in the widget's coordinates (empty for no such voice).
    QRect nameRect(int voice) const;
    // The keyboard key lit in a voice's row (a MIDI note number), or -1 for none.
    int litKey(int voice) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // The user clicked the name of a voice that switch `bit` silences.
    void switchClicked(int bit);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // What a voice's row shows, so a frame can tell which rows changed.
    struct Shown {
        enum Kind : uint8_t { Idle, Pitch, Unpitched };
        Kind kind = Idle;
        bool dim = false; // sounding by its registers, yet unheard: the chip sends it nowhere, or
                          // its pitch gives nothing a listener hears
        uint8_t bar = 0; // level bar, 0 to BarSteps
        uint8_t marks = 0;
        VGM::Note note;
        bool operator==(const Shown& o) const;
        bool operator!=(const Shown& o) const { return !(*this == o); }
    };
    struct Row {
        int voice = -1; // -1: a chip's heading
        QString name;
        int y = 0;
        QStaticText text, struck;
    };
    enum Tag { NoTag, MutedTag, InaudibleTag, EnvelopeNoiseTag, EnvelopeTag, NoiseTag };

    static Shown shownOf(const VGM::VoiceState& state);
    void layOut();
    void drawKeyboard();
    // A key of the strip in the row at y.
    QRect keyRect(int key, int y) const;
    void paintRow(QPainter& p, const Row& row) const;
    void updateVoice(int voice);
    int voiceAt(const QPoint& at, bool nameOnly) const;
    bool silenced(int voice) const;
    QString noteText(const Shown& s, int voice) const;
    int unpitched(const Shown& s, int voice) const;
    const QStaticText& noteStaticText(const Shown& s, int voice) const;
    static Tag tagOf(const Shown& s);
    QStaticText staticText(const QString& text, const QFont& font) const;
    QString toolTipAt(const QPoint& at) const;

    std::vector<VGM::Voice> voices_;
    VoiceSwitches switches_;
    std::vector<Row> rows_;
    std::vector<int> rowOfVoice_;
    std::vector<VGM::VoiceState> states_;
    std::vector<Shown> shown_;
    int silenced_ = 0;
    bool switchable_ = false;

    // Geometry, from the font and the width.
    int rowHeight_ = 16;
    int nameWidth_ = 0, barWidth_ = 0, noteWidth_ = 0, tagWidth_ = 0;
    int keyboardLeft_ = 0, keyboardWidth_ = 0;
    int pad_ = 4, textTop_ = 0, tagTop_ = 0, headingTop_ = 0;
    QFont headingFont_, struckFont_, tagFont_;
    mutable QHash<int, QStaticText> noteTexts_;
    std::array<QStaticText, 3> unpitchedTexts_;
    std::array<QStaticText, 6> tagTexts_;
    QPixmap keyboard_;
    std::array<QRect, 128> keys_ {};
};

#endif
