// Small VGM songs for the device tests, and the engine rendering a song the way the emulated
// device sets it up, as the reference the device's output must match.
#ifndef AUDIO_SONGS_H
#define AUDIO_SONGS_H

#include "VgmBuilder.h"

#include "Data_Reader.h"
#include "Korvel_Emu.h"
#include "Music_Emu.h"
#include "krell.h"

#include <QByteArray>

#include <cstdint>
#include <vector>

namespace audiotest {

constexpr uint32_t PsgClock = 3579545;

inline QByteArray toQByteArray(const vgmtest::Bytes& bytes)
{
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

// Tone period of the PSG for a frequency (clock / (32 f)).
inline int psgPeriod(double hz)
{
    return int(PsgClock / (32.0 * hz) + 0.5);
}
inline double psgFrequency(int period)
{
    return PsgClock / (32.0 * period);
}

// Channel 0 set to `period` at full volume.
inline void psgTone(vgmtest::VgmBuilder& b, int period)
{
    b.psg(uint8_t(0x80 | (period & 0x0F))).psg(uint8_t((period >> 4) & 0x3F)).psg(0x90);
}

// A square tone of `hz` for `frames`.
inline vgmtest::VgmBuilder& tone(vgmtest::VgmBuilder& b, double hz, uint32_t frames)
{
    psgTone(b, psgPeriod(hz));
    return b.wait(frames);
}

// A song without loop whose pitch changes every 1/60 s, so any sample handed out twice, lost or
// out of order shows.
inline QByteArray melody(uint32_t frames)
{
    vgmtest::VgmBuilder b;
    b.sn76489(PsgClock);
    for (uint32_t t = 0, i = 0; t < frames; t += 735, ++i) {
        psgTone(b, 60 + int((i * 37) % 700));
        b.wait(std::min<uint32_t>(735, frames - t));
    }
    return toQByteArray(b.end().build());
}

// introFrames of tone a, then a loop of loopFrames of tone b (no intro when introFrames is 0).
inline QByteArray loopingSong(uint32_t introFrames, uint32_t loopFrames, double a = 440, double b = 660)
{
    vgmtest::VgmBuilder v;
    v.sn76489(PsgClock);
    if (introFrames)
        tone(v, a, introFrames);
    v.loopHere();
    tone(v, b, loopFrames);
    return toQByteArray(v.end().build());
}

inline QByteArray toneSong(double hz, uint32_t frames)
{
    vgmtest::VgmBuilder v;
    v.sn76489(PsgClock);
    tone(v, hz, frames);
    return toQByteArray(v.end().build());
}

// `samples` samples of the song rendered in chunks of `chunk` samples, after skipping
// `skipSamples`, by an engine set up as the device sets up its own (44100 Hz, silence ignored,
// equalizer from the settings bass and treble).
inline std::vector<short> reference(
    const QByteArray& vgm, long samples, long chunk, long skipSamples = 0, int bass = 0, int treble = 0)
{
    std::vector<short> out(size_t(samples), 0);
    Music_Emu* emu = krell_new_emu(krell_vgm_type, 44100);
    if (!emu)
        return {};
    emu->ignore_silence(true);
    // The device sets its equalizer at construction and again after every start (and skip).
    emu->set_equalizer(Korvel_Emu::equalizer(bass, treble, emu->equalizer()));
    Mem_File_Reader reader(vgm.constData(), long(vgm.size()));
    if (emu->load(reader) || emu->start_track(0)) {
        krell_delete(emu);
        return {};
    }
    if (skipSamples)
        emu->skip(skipSamples);
    emu->set_equalizer(Korvel_Emu::equalizer(bass, treble, emu->equalizer()));
    for (long done = 0; done < samples; done += chunk)
        emu->play(std::min(chunk, samples - done), out.data() + done);
    krell_delete(emu);
    return out;
}

} // namespace audiotest

#endif
