// A simulated Korvel behind a simulated SPI bus and GPIO chip, for tests of the hardware link.
//
// The test program is linked with --wrap=open,open64,__open_2,__open64_2,ioctl,close,access: the
// wrappers route the device nodes "/dev/spidev0.0", "/dev/gpiochip4" and "/dev/gpiochip0" (and
// the line handles obtained from a chip) to this simulator and pass every other path and
// descriptor to the real calls. So the real spi_gpio code runs with its real ioctl requests and
// kernel structures, and the simulator checks them.
//
// The device model: an input buffer of `bufferSize` bytes that drains at `drainBytesPerSecond`
// while the device plays, a play clock counting 44100 samples per second while it plays, a sample
// bank that keeps the PCM block across tracks and resets, and a parser of the host's protocol
// (codes 1 QuerySpace, 2 WriteData, 3 QueryTime, 4 Pause, 5 Stop, 6 Begin, 9 Play). Bytes written
// between Begin and Play go to the sample bank, which takes them at once; bytes written after Play
// go to the input buffer and are recorded as the command stream. Line 2 of the chip is the
// active-low reset.
//
// Everything is recorded with its time: transfers, codes, reset pulses, writes. Anything the
// host does that the bus or the protocol does not allow is recorded in errors().
//
// Thread-safe: the streaming thread talks to the bus while the test inspects the record.
#ifndef KORVEL_SIM_H
#define KORVEL_SIM_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace korvelsim {

using Bytes = std::vector<uint8_t>;

struct Config {
    bool spiPresent = true; // "/dev/spidev0.0" exists
    bool gpioChip4 = true; // "/dev/gpiochip4" exists
    bool gpioChip0 = true; // "/dev/gpiochip0" exists
    uint32_t reportedMode = 0; // answer of SPI_IOC_RD_MODE32
    uint32_t reportedSpeedHz = 4000000; // answer of SPI_IOC_RD_MAX_SPEED_HZ
    unsigned long failingRequest = 0; // an SPI ioctl request that fails with EIO (0: none)
    bool failTransfers = false; // every SPI_IOC_MESSAGE fails with EIO
    uint32_t bufferSize = 4096; // input buffer; free space answers never exceed 65535
    double drainBytesPerSecond = 20000; // how fast the input buffer empties while playing
    bool clockFrozen = false; // the play clock moves only through setTime()
    // The device plays the command stream at its ticks, as the hardware does: the input buffer
    // drains as each command's tick comes (drainBytesPerSecond is not used), and the play clock
    // waits where the next command has not arrived yet, a late buffer.
    bool playsCommands = false;
};

// One device code (4, 5, 6, 9) or reset pulse, in the order received.
struct Event {
    char kind; // the code as a digit, or 'R' for a completed reset pulse
    int64_t ns; // steady-clock time of the transfer, or of the rising edge
    size_t transfer; // index of the transfer (for a pulse: transfers received before it)
    int64_t lowNs; // for a pulse: how long the line was held low
};

// One WriteData command.
struct Write {
    bool toBank; // between Begin and Play
    uint32_t count;
};

// What the simulator has recorded since the last reset(Config).
struct Record {
    std::vector<int64_t> transferNs; // steady-clock time at which each SPI transfer arrived
    std::vector<Event> events;
    std::vector<Write> writes;
    Bytes bank; // the sample bank as the device holds it
    Bytes stream; // command bytes received since the last Begin
    uint64_t spaceQueries = 0;
    uint64_t timeQueries = 0;
    // With playsCommands: the times the device ran out of commands before the end command (or
    // before more came after it).
    uint64_t lateBuffers = 0;
    std::vector<uint32_t> lineRequests; // line offset of every line handle requested
    std::vector<std::string> errors;
    int openSpi = 0; // descriptors open on the bus
    int openChips = 0;
    int openHandles = 0; // line handles not yet released
};

class Sim {
public:
    // Forgets the record and the device state and applies config. Descriptors that are still
    // open stay routed to the simulator.
    void reset(const Config& config = Config());

    // The device's play clock, in samples. With clockFrozen the clock stands at what is set here.
    void setTime(uint32_t samples);
    uint32_t playTime();
    void setBufferSize(uint32_t bytes);

    // The codes and pulses in order as text: digits for codes 4, 5, 6, 9 and R for a reset pulse.
    std::string transcript() const;
    Record record() const;
    std::vector<std::string> errors() const;
    Bytes stream() const;
    Bytes bank() const;

    // Waits until pred(record) holds (evaluated under the lock on every change) or timeoutMs
    // passes; returns whether it held.
    bool waitFor(const std::function<bool(const Record&)>& pred, int timeoutMs = 5000) const;

    // The received track as a VGM image: `header` (the device's chip set-up: the bytes of a VGM
    // header up to where its command data starts, padded to 0x40; its loop and GD3 fields are
    // cleared, the end-of-file offset set), then the sample bank (the whole data block command
    // as uploaded), then the command stream. A looping track's stream holds the loop as often as
    // it was sent, each pass ending in its 0x66, so only its first pass plays from the image.
    Bytes receivedImage(const Bytes& header) const;

    // --- called by the wrappers ---
    bool routes(int fd);
    int open(const char* path, int flags);
    int access(const char* path, int mode);
    int ioctl(int fd, unsigned long request, void* arg);
    int close(int fd);
    bool isDeviceNode(const char* path) const;

private:
    enum class Node { Spi, Chip, LineHandle };
    enum class Phase { Idle, Loading, Playing, Paused };
    enum class Parse { Code, SpaceAnswer, Count, Data, TimeAnswer };

    int spiIoctl(unsigned long request, void* arg);
    int gpioIoctl(Node node, uint32_t line, unsigned long request, void* arg);
    uint8_t transfer(uint8_t tx, int64_t now);
    void advance(int64_t now);
    void playCommands(double target);
    void readCommands();
    void clearDevice();
    void error(const std::string& text);
    int64_t nowNs() const;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    Config config;
    Record rec;
    struct Descriptor {
        Node node;
        uint32_t line;
    };
    std::map<int, Descriptor> descriptors;
    bool busConfigured = false; // mode, word size and clock written since the bus was opened

    // Device state.
    Phase phase = Phase::Idle;
    Parse parse = Parse::Code;
    int answerIndex = 0;
    uint32_t answer = 0;
    uint32_t allowed = 0; // bytes the last QuerySpace answer allows
    uint32_t count = 0;
    uint32_t remaining = 0;
    bool bankPending = false; // the first bank byte after Begin replaces the bank
    double clock = 0; // samples
    double fill = 0; // bytes in the input buffer
    int64_t mark = 0; // when clock and fill were last brought up to date
    bool lineLow = false;
    int64_t lowSince = 0;

    // With playsCommands: the received stream as the device plays it.
    size_t parsed = 0; // bytes of the stream read as whole commands
    uint64_t parsedTicks = 0; // ticks those commands play
    size_t played = 0; // bytes of the stream played
    std::deque<std::pair<uint64_t, size_t>> unplayed; // start tick and end of each whole command
    bool started = false; // a command that takes time has come since Play: the clock runs
    bool ended = false; // the last whole command is the end command
    bool starving = false; // the clock waits for commands
    bool starvedAtEnd = false; // ... after the end command: late only if more comes
};

Sim& sim();

} // namespace korvelsim

#endif
