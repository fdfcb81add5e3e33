// TEMPORARY stand-in so the application compiles until the emulated device lands; removed on merge.
#ifndef KORVEL_EMU_H
#define KORVEL_EMU_H

#include "AudioOutput.h"
#include "Producer.h"
#include "Korvel.h"

class Korvel_Emu : public Korvel, public Producer<short> {
    Q_OBJECT
public:
    uint32_t position() override { return 0; }
    void setPosition(float) override {}
    void play(const QByteArray&, int, int, bool) override {}
    void play() override {}
    void pause() override {}
    void stop() override { emit stopped(); }
    bool isPlaying() const override { return false; }
    bool isPaused() const override { return false; }
    short* next(int) override { return nullptr; }
};

#endif
