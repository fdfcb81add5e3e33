// TEMPORARY stand-in so the application compiles until the direct device lands; removed on merge.
#ifndef KORVEL_DIRECT_H
#define KORVEL_DIRECT_H

#include "Korvel.h"

class Korvel_Direct : public Korvel {
    Q_OBJECT
public:
    uint32_t position() override { return 0; }
    void setPosition(float) override {}
    void play(const QByteArray&, int, int, bool) override {}
    void play() override {}
    void pause() override {}
    void stop() override {}
    bool isPlaying() const override { return false; }
    bool isPaused() const override { return false; }
};

#endif
