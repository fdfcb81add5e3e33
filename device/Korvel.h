// The abstract Korvel device: everything the user hears goes through these operations.
//
// Two kinds implement it: Korvel_Emu (software emulation on a sound card) and Korvel_Direct (real
// hardware over SPI). The application object owns exactly one, created without a Qt parent and
// deleted through the virtual destructor. Every operation is called from the GUI thread, at any
// time, also before the first play(...). Signals raised on a device thread reach GUI receivers
// queued through the event loop.
//
// Positions are counts of stereo sample frames at 44100 per second (the VGM rate), from the start
// of the track. position() folds the raw position p = elapsed + offset with the lengths from the
// VGM header (total L, loop N, intro I = L - N):
//   - N == 0 (no loop): once p has reached L the device calls its own stop() and returns 0;
//     otherwise p. (The direct device checks this only while playing.)
//   - N > 0, I > 0: p while p < I, then I + ((p - I) mod N).
//   - N > 0, I == 0: (offset + elapsed) mod N.
// The offset is set by play(vgm, startSample, ..., offsetOnly = true), or on the emulated device
// by the samples a play(...) without offsetOnly skips, and cleared by stop().
// With a loop count in the playback settings (read at each play(...)), a looping track plays its
// intro, that many loops and the fade, and is then stopped as a track without loop is: its
// positions are not folded and run up to that played length.
#ifndef KORVEL_H
#define KORVEL_H

#include <QByteArray>
#include <QObject>
#include <QStringList>

#include <cstdint>

class Korvel : public QObject {
    Q_OBJECT

public:
    Korvel() = default;
    ~Korvel() override = default;

    // The play position in samples, folded as described above.
    virtual uint32_t position() = 0;
    // Accepted and ignored by every device kind.
    virtual void setPosition(float) = 0;
    // Replaces whatever plays with the complete VGM image vgm and starts it. startByte is where the
    // direct device begins sending command data (0: the start of the data). With offsetOnly,
    // startSample becomes the position offset; without, the emulated device skips startSample
    // samples before any sound is output and counts them into its position and its end, so the
    // position is the music's time on either way in.
    virtual void play(const QByteArray& vgm, int startSample, int startByte, bool offsetOnly) = 0;
    // Resumes after pause(), from where the track was paused.
    virtual void play() = 0;
    // Suspends playback and keeps the place.
    virtual void pause() = 0;
    // Ends playback; position and offset go back to 0.
    virtual void stop() = 0;
    virtual bool isPlaying() const = 0;
    virtual bool isPaused() const = 0;

    // Whether the device can silence single voices at all (the hardware always plays every voice).
    virtual bool canMuteVoices() const { return false; }
    // The voices of the track started last, by the engine's names; empty before a track, after a
    // stop and on a device that cannot silence voices.
    virtual QStringList voiceNames() const { return {}; }
    // Bit i silences voice i of voiceNames(). The mask holds until it is set again, across tracks.
    virtual void setMutedVoices(int mask) { (void)mask; }
    virtual int mutedVoices() const { return 0; }

signals:
    // The device begins copying the track's PCM sample block to the hardware.
    void pcmUploadStarted();
    // That copy is complete.
    void pcmUploadFinished();
    // Emitted at the end of stop(), including the stop that position() makes at a track's end.
    void stopped();
};

#endif
