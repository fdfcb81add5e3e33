#include "Korvel_Direct.h"

#include "PlaybackSettings.h"
#include "TrackTiming.h"
#include "VGMPlayer.h"
#include "spi_gpio.h"

namespace {

const int ResetLine = 2;
const unsigned long ResetHoldMicroseconds = 10000;

} // namespace

Korvel_Direct::Korvel_Direct()
{
    positionOffset = 0;
    gpioFd = gpio_init();
    player = new VGMPlayer(this);
    reset();
    connect(player, &VGMPlayer::pcmUploadStarted, this, &Korvel::pcmUploadStarted);
    connect(player, &VGMPlayer::pcmUploadFinished, this, &Korvel::pcmUploadFinished);
    connect(player, &VGMPlayer::endTimeReached, this, &Korvel_Direct::endTimeReached, Qt::QueuedConnection);
    player->start();
}

Korvel_Direct::~Korvel_Direct()
{
    endRun();
    delete player;
    gpio_close(gpioFd);
}

void Korvel_Direct::endRun()
{
    // The thread runs no event loop: only the stop request ends it.
    player->stop();
    player->wait();
}

uint32_t Korvel_Direct::position()
{
    const unsigned t = player->time();
    const unsigned intro = player->introLength();
    const unsigned loop = player->loopLength();
    const unsigned length = player->length();

    if (playedLength) {
        const int64_t p = int64_t(t) + positionOffset;
        if (player->endReached() || (player->isPlaying() && p >= int64_t(playedLength))) {
            stop();
            return 0;
        }
        return uint32_t(p);
    }
    if (loop == 0) {
        if (player->isPlaying() && int64_t(t) + positionOffset >= int64_t(length)) {
            stop();
            return 0;
        }
        return uint32_t(int64_t(t) + positionOffset);
    }
    // Offset and time together: the offset of a seek may lie anywhere in the loop.
    if (intro == 0)
        return uint32_t((uint64_t(positionOffset) + t) % length);
    const uint32_t p = uint32_t(int64_t(t) + positionOffset);
    return p < intro ? p : intro + (p - intro) % loop;
}

void Korvel_Direct::setPosition(float) { }

void Korvel_Direct::play(const QByteArray& vgm, int startSample, int startByte, bool offsetOnly)
{
    // Without offsetOnly the offset of an earlier start goes: it belonged to that track.
    positionOffset = offsetOnly ? startSample : 0;
    endRun();
    reset();
    player->setVGM(vgm, startByte);
    // A loop count ends a looping track where its fade would have ended: the hardware has no
    // volume to fade with.
    const PlaybackSettings playback = PlaybackSettings::read();
    playedLength = playback.playedLength(VGM::trackTiming(vgm));
    const int64_t end = int64_t(playedLength) - positionOffset;
    player->setEndTime(playedLength == 0 ? 0 : end > 0 ? unsigned(end) : 1);
    player->start();
}

void Korvel_Direct::endTimeReached()
{
    // Once: a position query may have found the end first, and its stop clears the length.
    if (playedLength && player->endReached())
        stop();
}

void Korvel_Direct::play()
{
    if (player->isPaused())
        player->wait();
    player->start(); // no effect on a thread that still runs
}

void Korvel_Direct::pause()
{
    player->pause();
}

void Korvel_Direct::stop()
{
    endRun();
    reset();
    positionOffset = 0;
    playedLength = 0;
    player->setEndTime(0);
    // Tells the window that a track ended by itself too (position() stops at a track's end).
    emit stopped();
}

bool Korvel_Direct::isPlaying() const
{
    return player->isPlaying();
}

bool Korvel_Direct::isPaused() const
{
    return player->isPaused();
}

void Korvel_Direct::reset()
{
    gpio_write(gpioFd, ResetLine, 0);
    QThread::usleep(ResetHoldMicroseconds);
    gpio_write(gpioFd, ResetLine, 1);
    QThread::usleep(ResetHoldMicroseconds);
}
