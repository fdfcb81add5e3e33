// The thread that plays a track on the Korvel hardware over SPI.
//
// setVGM() splits a VGM image into its leading PCM data block and its command stream. Each start
// of the thread is one run of the device protocol: Begin, the PCM upload when the block differs
// from the one the hardware holds, Play, then passes of QuerySpace/WriteData/QueryTime until
// stop() or pause() asks the run to end. Every byte is its own SPI transfer, at least SPI_DELAY
// nanoseconds after the previous one.
//
// Threading: run() and everything it calls runs on the streaming thread; every other operation on
// the main thread. setVGM() only while the thread is not running. stop() and pause() only ask;
// a caller that needs the run over waits for the thread. The upload signals come from the
// streaming thread.
#ifndef VGMPLAYER_H
#define VGMPLAYER_H

#include <QByteArray>
#include <QElapsedTimer>
#include <QMutex>
#include <QThread>

#include <atomic>
#include <condition_variable>

class VGMPlayer : public QThread {
    Q_OBJECT

public:
    // Minimum gap between two SPI transfers, in nanoseconds.
    static constexpr int SPI_DELAY = 40000;

    // Command codes of the hardware protocol.
    enum Code : unsigned char {
        QuerySpace = 1, // answered by 16-bit free space, LSB first
        WriteData = 2, // followed by a 32-bit count, LSB first, and that many bytes
        QueryTime = 3, // answered by 32-bit play time in samples, LSB first
        Pause = 4, // last code of a paused run, first code of a resuming one
        Stop = 5, // last code of a stopped run
        Begin = 6, // first code of a run that starts a track
        Play = 9, // set-up of the run is complete
    };

    explicit VGMPlayer(QObject* parent = nullptr);
    // Closes the bus; the caller has ended the thread before.
    ~VGMPlayer() override;

    // Takes a new track. startByte is an offset into vgm where streaming starts (0: the start of
    // the command data). Never reads outside vgm, whatever its header claims.
    void setVGM(const QByteArray& vgm, int startByte);
    // Starts one run unless the thread still runs; hides QThread::start(). The run's requests are
    // taken here, in the caller's thread, so that a stop() or pause() made right after start()
    // cannot be cleared by the new run's set-up and leave a waiting caller blocked for good.
    void start();
    // QThread::wait(), then an acquire that pairs with the run's last release: Qt's own
    // thread-finish handshake is invisible to ThreadSanitizer, ours is not. Hides QThread::wait().
    bool wait(QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));
    // The hardware time at which the run stops the track by itself, as if stop() had been called
    // (0: never). Only while the thread is not running; kept for later tracks until changed.
    void setEndTime(unsigned samples);
    // The last run ended at the end time; cleared by the next start().
    bool endReached() const { return endReached_; }
    // Ask the run to end with Stop; the stream position and the time go back to 0.
    void stop();
    // Ask the run to end with Pause, keeping the stream position and the time.
    void pause();
    bool isPlaying() const;
    bool isPaused() const;
    // The hardware's play time, interpolated since it was last read (samples at 44100 per second).
    unsigned time();
    unsigned length() const { return length_; }
    unsigned introLength() const { return introLength_; }
    unsigned loopLength() const { return loopLength_; }

    // Fletcher-32 over 16-bit little-endian words, an odd last byte padded with zero.
    unsigned fletcher32(const QByteArray& data);

signals:
    void pcmUploadStarted();
    void pcmUploadFinished();
    // The run reached the end time and sent Stop (from the streaming thread).
    void endTimeReached();

protected:
    void run() override;

private:
    // What one offer of bytes found: the free space the hardware reported, and whether the
    // source has now been sent to its end.
    struct Offer {
        unsigned freeSpace;
        bool fullySent;
    };

    void spi_write_wait(unsigned char value);
    void spi_xfer_wait(unsigned char* tx, unsigned char* rx);
    void runPlayback();
    Offer offerBytes(const QByteArray& source, std::atomic<int>& position, unsigned char& rx);
    bool stopIsRequested();
    void finishRun();

    int spiFd = -1;
    QByteArray commands;
    QByteArray pcmBlock;
    unsigned deviceTime = 0;
    // Advanced by the streaming thread. stop() resets it only while no run is active; a run that
    // ends on a stop resets it itself, so a stop never rewinds the stream under a running offer.
    std::atomic<int> commandPosition { 0 };
    // The track's lengths (header) behind length(), introLength(), loopLength().
    unsigned length_ = 0;
    unsigned introLength_ = 0;
    unsigned loopLength_ = 0;
    mutable QMutex stateMutex; // stopRequested, paused, runActive, trackStarted, resumeRun
    // Signalled under stateMutex when a stop or pause is requested; only a run without an SPI bus
    // waits on it. Not a QWaitCondition: its unlock and relock happen inside the Qt library, where
    // ThreadSanitizer cannot follow them.
    std::condition_variable_any requested;
    QMutex timeMutex; // deviceTime, timeTimer
    QMutex dataMutex; // commands, pcmBlock, commandPosition, loopIntroLength, loopOffset
    bool stopRequested = false;
    bool paused = false;
    int loopIntroLength = -1;
    int loopOffset = -1;
    QElapsedTimer timeTimer;
    std::atomic<bool> timerRunning { false };
    QElapsedTimer spiTimer;
    unsigned pcmChecksum = 0;
    // Under stateMutex: a run has been started and has not finished yet.
    bool runActive = false;
    // Under stateMutex: a run has completed Begin, the upload and Play for the current track. A
    // pause before that point starts the track afresh rather than resume a half-made set-up.
    bool trackStarted = false;
    // Decided by start(): the run resumes a pause instead of beginning the track.
    bool resumeRun = false;
    std::atomic<unsigned> endTime { 0 };
    std::atomic<bool> endReached_ { false };
};

#endif
