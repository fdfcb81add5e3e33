// The device kind that plays on real Korvel hardware: the stream player thread over SPI, and
// line 2 of the GPIO chip as the hardware's active-low reset.
//
// Built and used on the main thread only. Operations that end a run (play(...), stop(), and
// position() at the end of a track) block until the player thread has finished; each reset
// pulse takes 20 ms in the calling thread.
#ifndef KORVEL_DIRECT_H
#define KORVEL_DIRECT_H

#include "Korvel.h"

#include <cstdint>

class VGMPlayer;

class Korvel_Direct : public Korvel {
    Q_OBJECT

public:
    // Opens the GPIO chip and the SPI bus, resets the hardware and starts the idle run.
    Korvel_Direct();
    // Ends the player thread and closes both devices; no reset.
    ~Korvel_Direct() override;

    uint32_t position() override;
    void setPosition(float) override;
    void play(const QByteArray& vgm, int startSample, int startByte, bool offsetOnly) override;
    void play() override;
    void pause() override;
    // Ends the run with Stop, resets the hardware, clears the offset and emits stopped().
    void stop() override;
    bool isPlaying() const override;
    bool isPaused() const override;

    // Pulses the reset line: low for 10 ms, then high for 10 ms.
    void reset();

private:
    void endRun();
    // The player ran to the end of a track whose loop count is set.
    void endTimeReached();

    int gpioFd = -1;
    VGMPlayer* player = nullptr; // owned, also as Qt child
    int64_t positionOffset = 0;
    // The played length when the loop count limits a looping track (0: no limit); positions are
    // then not folded, and the player stops the track at that length.
    uint32_t playedLength = 0;
};

#endif
