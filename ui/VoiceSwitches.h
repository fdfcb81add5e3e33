// The emulated device's voice switches (the engine's mute bits) against the voices the reader
// lists for a track: which switch silences each voice, and what each switch silences, in words.
//
// The engine has fewer switches than the chips have voices, and some switch more than their names
// say: without an FM chip, switch i silences square i and the AY-3-8910's channel i alike; with an
// FM chip one "PSG" switch silences every SN76489 and AY-3-8910 voice, and on the YM2413 "FM 6"
// silences channels 6 to 9 and "PCM" the rhythm with the DAC. The labels say so.
#ifndef VOICESWITCHES_H
#define VOICESWITCHES_H

#include "VoiceState.h"

#include <QList>
#include <QStringList>

#include <vector>

struct VoiceSwitches {
    // One per switch of the engine, in its order (bit i: switch i).
    QStringList labels;
    // For each voice of the reader's list, its switch; -1 where none silences it.
    QList<int> ofVoice;
};

// From the engine's voice names for the loaded track and the reader's voices of the same image.
// Names the engine does not lay out as it does today are kept as they are, with no voice mapped.
VoiceSwitches voiceSwitches(const QStringList& engineNames, const std::vector<VGM::Voice>& voices);

#endif
