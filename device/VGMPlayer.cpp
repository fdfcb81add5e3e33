#include "VGMPlayer.h"

#include "VgmFields.h"
#include "spi_gpio.h"

#include <QMutexLocker>

#include <algorithm>
#include <cstdint>

namespace {

const double SampleRate = 44100.0;
const double NanosecondsPerSecond = 1e9;

// VGM header fields (32-bit little-endian).
using VGM::DataOffsetField;
using VGM::Gd3Field;
using VGM::LoopOffsetField;
using VGM::LoopSamplesField;
using VGM::TotalSamplesField;
const int HeaderFieldsEnd = 0x38; // the fields above all lie before this

const unsigned char DataBlockCommand = 0x67;
const int DataBlockHeadSize = 7; // 0x67 0x66 type size32
const int DataBlockSizeAt = 3;

const int FletcherBlockWords = 360; // both sums still fit 32 bits after this many words
const uint32_t FletcherModulus = 65535;

// The bytes of data from begin towards end, cut at the end of data. An end before begin means
// "to the end of data": the length is taken as an unsigned 32-bit distance.
QByteArray slice(const QByteArray& data, qint64 begin, qint64 end)
{
    const qint64 size = data.size();
    if (begin >= size)
        return QByteArray();
    const qint64 length = uint32_t(end - begin);
    return data.mid(begin, std::min(length, size - begin));
}

} // namespace

VGMPlayer::VGMPlayer(QObject* parent)
    : QThread(parent)
{
    spiFd = spi_init();
}

VGMPlayer::~VGMPlayer()
{
    spi_close(spiFd);
}

void VGMPlayer::setVGM(const QByteArray& vgm, int startByte)
{
    const qint64 size = vgm.size();
    const bool hasHeader = size >= HeaderFieldsEnd;
    length_ = hasHeader ? VGM::le32At(vgm, TotalSamplesField) : 0;
    loopLength_ = hasHeader ? VGM::le32At(vgm, LoopSamplesField) : 0;
    introLength_ = length_ - loopLength_;

    // Offsets in 64 bits, so a huge field points past the image instead of wrapping into it.
    const qint64 end = hasHeader ? qint64(VGM::le32At(vgm, Gd3Field)) + Gd3Field : 0;
    const qint64 start = hasHeader ? qint64(VGM::le32At(vgm, DataOffsetField)) + DataOffsetField : size;

    {
        QMutexLocker lock(&stateMutex);
        trackStarted = false;
    }
    QMutexLocker lock(&dataMutex);
    if (start >= size) {
        // No command data. The PCM block stays: the hardware still holds it. An image too short
        // for a header has nothing of its own to send either.
        commands.clear();
        if (!hasHeader)
            pcmBlock.clear();
        loopOffset = -1;
        loopIntroLength = -1;
        commandPosition = 0;
        return;
    }

    qint64 commandStart = start;
    if (uchar(vgm[start]) == DataBlockCommand) {
        const qint64 blockSize = start + DataBlockSizeAt + 4 <= size
            ? qint64(VGM::le32At(vgm, start + DataBlockSizeAt)) + DataBlockHeadSize
            : size - start;
        commandStart = std::min(start + blockSize, size);
        pcmBlock = vgm.mid(start, commandStart - start);
    } else {
        pcmBlock.clear();
    }
    commands = slice(vgm, commandStart, end);

    // The loop point's index in commands; outside the stream there is nothing to loop to. A loop
    // point on the leading data block loops to the first command after it: the hardware keeps
    // the block, so the whole track loops.
    const qint64 loopAt = hasHeader ? qint64(VGM::le32At(vgm, LoopOffsetField)) + LoopOffsetField : 0;
    qint64 loopIndex = loopAt - start - pcmBlock.size();
    if (VGM::le32At(vgm, LoopOffsetField) != 0 && loopAt >= start && loopIndex < 0)
        loopIndex = 0;
    if (loopIndex < 0 || loopIndex > commands.size()) {
        loopOffset = -1;
        loopIntroLength = -1;
    } else {
        loopOffset = int(loopIndex);
        loopIntroLength = int(introLength_); // negative when the loop is longer than the track
    }

    // A start byte before the command stream starts at its beginning, one past it sends nothing.
    qint64 position = startByte != 0 ? qint64(startByte) - commandStart : 0;
    commandPosition = int(std::clamp<qint64>(position, 0, commands.size()));
}

void VGMPlayer::setEndTime(unsigned samples)
{
    endTime = samples;
}

void VGMPlayer::start()
{
    if (isRunning())
        return;
    endReached_ = false;
    {
        QMutexLocker lock(&stateMutex);
        resumeRun = paused && trackStarted;
        paused = false;
        stopRequested = false;
        runActive = true;
    }
    QThread::start();
}

bool VGMPlayer::wait(QDeadlineTimer deadline)
{
    const bool finished = QThread::wait(deadline);
    if (finished) {
        QMutexLocker lock(&stateMutex);
    }
    return finished;
}

void VGMPlayer::stop()
{
    {
        QMutexLocker lock(&stateMutex);
        stopRequested = true;
        paused = false;
        if (!runActive)
            commandPosition = 0;
        requested.notify_all();
    }
    {
        QMutexLocker lock(&timeMutex);
        deviceTime = 0;
    }
    timerRunning = false;
}

void VGMPlayer::pause()
{
    {
        QMutexLocker lock(&stateMutex);
        stopRequested = true;
        paused = true;
        requested.notify_all();
    }
    timerRunning = false;
}

bool VGMPlayer::isPlaying() const
{
    return timerRunning && isRunning();
}

bool VGMPlayer::isPaused() const
{
    QMutexLocker lock(&stateMutex);
    return paused;
}

unsigned VGMPlayer::time()
{
    QMutexLocker lock(&timeMutex);
    if (!timerRunning)
        return deviceTime;
    const double elapsed = double(timeTimer.nsecsElapsed()) / NanosecondsPerSecond * SampleRate;
    // The hardware's 32-bit time wraps; so does the interpolated one.
    return unsigned(uint64_t(double(deviceTime) + elapsed));
}

unsigned VGMPlayer::fletcher32(const QByteArray& data)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData());
    const int size = data.size();
    uint32_t sum1 = 0;
    uint32_t sum2 = 0;
    int words = 0;
    for (int i = 0; i < size; i += 2) {
        const uint32_t word = bytes[i] | (i + 1 < size ? uint32_t(bytes[i + 1]) << 8 : 0);
        sum1 += word;
        sum2 += sum1;
        if (++words == FletcherBlockWords) {
            sum1 %= FletcherModulus;
            sum2 %= FletcherModulus;
            words = 0;
        }
    }
    sum1 %= FletcherModulus;
    sum2 %= FletcherModulus;
    return sum2 << 16 | sum1;
}

void VGMPlayer::run()
{
    runPlayback();
    // Last, after every local of the run is gone: this release is what wait() pairs with.
    finishRun();
}

void VGMPlayer::spi_write_wait(unsigned char value)
{
    // A spin, not a sleep: a sleep overshoots the gap by far more than the gap itself.
    if (spiTimer.isValid())
        while (spiTimer.nsecsElapsed() < SPI_DELAY) { }
    spi_write(spiFd, value);
    spiTimer.start();
}

void VGMPlayer::spi_xfer_wait(unsigned char* tx, unsigned char* rx)
{
    if (spiTimer.isValid())
        while (spiTimer.nsecsElapsed() < SPI_DELAY) { }
    spi_xfer(spiFd, tx, rx);
    spiTimer.start();
}

void VGMPlayer::finishRun()
{
    // The run only ends on a request, so the time stops here whatever the request raced with.
    timerRunning = false;
    bool stopped;
    {
        QMutexLocker lock(&stateMutex);
        stopped = !paused;
        if (stopped) {
            commandPosition = 0;
            trackStarted = false;
        }
        runActive = false;
    }
    if (stopped) {
        QMutexLocker lock(&timeMutex);
        deviceTime = 0;
    }
}

bool VGMPlayer::stopIsRequested()
{
    QMutexLocker lock(&stateMutex);
    return stopRequested;
}

VGMPlayer::Offer VGMPlayer::offerBytes(
    const QByteArray& source, std::atomic<int>& position, unsigned char& rx)
{
    unsigned char tx = 0;
    spi_write_wait(QuerySpace);
    spi_xfer_wait(&tx, &rx);
    unsigned freeSpace = rx;
    spi_xfer_wait(&tx, &rx);
    freeSpace |= unsigned(rx) << 8;
    if (freeSpace == 0)
        return { 0, false };

    QMutexLocker lock(&dataMutex);
    const int remaining = source.size() - position;
    const int count = std::min(int(freeSpace), remaining);
    if (count > 0) {
        spi_write_wait(WriteData);
        for (int shift = 0; shift < 32; shift += 8)
            spi_write_wait(uchar(unsigned(count) >> shift));
        const auto* bytes = reinterpret_cast<const unsigned char*>(source.constData());
        for (int i = 0; i < count; ++i) {
            spi_write_wait(bytes[position]);
            ++position;
        }
    }
    return { freeSpace, remaining == count };
}

void VGMPlayer::runPlayback()
{
    if (spiFd < 0) {
        // No bus (its failure was reported when it was opened): every transfer would fail and
        // print, thousands of times a second, and spin a core on the pacing. Nothing can play, so
        // the run only waits for its stop or pause.
        QMutexLocker lock(&stateMutex);
        while (!stopRequested)
            requested.wait(stateMutex);
        return;
    }

    unsigned char tx = 0;
    unsigned char rx = 0;

    int loopTo;
    {
        QMutexLocker lock(&dataMutex);
        loopTo = loopOffset >= 0 && loopIntroLength >= 0 ? loopOffset : -1;
    }

    bool resuming;
    {
        QMutexLocker lock(&stateMutex);
        resuming = resumeRun;
    }
    if (resuming) {
        spi_write_wait(Pause);
    } else {
        spi_write_wait(Begin);
        QByteArray block;
        {
            QMutexLocker lock(&dataMutex);
            block = pcmBlock; // shared, not copied: setVGM cannot run during a run
        }
        if (!block.isEmpty()) {
            const unsigned checksum = fletcher32(block);
            if (checksum != pcmChecksum) {
                pcmChecksum = checksum;
                emit pcmUploadStarted();
                std::atomic<int> uploaded { 0 };
                for (;;) {
                    if (stopIsRequested()) {
                        // The hardware holds only part of the block: it must be sent again.
                        pcmChecksum = 0;
                        return;
                    }
                    const Offer offer = offerBytes(block, uploaded, rx);
                    if (offer.freeSpace != 0 && offer.fullySent)
                        break;
                }
                emit pcmUploadFinished();
            }
        }
    }

    spi_write_wait(Play);
    {
        QMutexLocker lock(&timeMutex);
        timeTimer.start();
    }
    timerRunning = true;
    {
        QMutexLocker lock(&stateMutex);
        trackStarted = true;
    }

    for (;;) {
        bool stopping;
        bool pausing;
        {
            QMutexLocker lock(&stateMutex);
            stopping = stopRequested;
            pausing = paused;
        }
        if (stopping) {
            spi_write_wait(pausing ? Pause : Stop);
            return;
        }

        const Offer offer = offerBytes(commands, commandPosition, rx);
        if (offer.freeSpace != 0 && loopTo >= 0 && offer.fullySent)
            commandPosition = loopTo;

        QMutexLocker lock(&timeMutex);
        spi_write_wait(QueryTime);
        unsigned time = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            spi_xfer_wait(&tx, &rx);
            time |= unsigned(rx) << shift;
        }
        deviceTime = time;
        timeTimer.start();
        lock.unlock();

        const unsigned end = endTime;
        if (end != 0 && time >= end) {
            // Ended as a stop is: Stop, then the time and the stream position go back to 0.
            {
                QMutexLocker state(&stateMutex);
                stopRequested = true;
                paused = false;
            }
            spi_write_wait(Stop);
            endReached_ = true;
            emit endTimeReached();
            return;
        }
    }
}
