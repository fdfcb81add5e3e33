/*
 * Plays the part of a device on an SPI bus with a GPIO reset line. open() hands out descriptors
 * that ioctl() later recognises; SPI messages end in transfer(), which takes the byte stream apart
 * one byte at a time, answers queries and records what it got. No thread drives the time:
 * advance() catches the play clock up when a byte arrives or the clock is read or set. One mutex
 * guards the state, and the helpers that do not lock it expect it to be held. Protocol faults are
 * noted in the record as text.
 */
#include "KorvelSim.h"

#include "VgmConverter.h"

#include <linux/gpio.h>
#include <linux/spi/spidev.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>

extern "C" {
// These are the names under which the linker's --wrap option offers the real open and close. Using
// the plain names here could lead back into the simulator, whose mutex is already held.
int __real_open(const char* path, int flags, ...);
int __real_close(int fd);
}

namespace korvelsim {

namespace {

    const char* const SpiPath = "/dev/spidev0.0";
    const char* const Chip4Path = "/dev/gpiochip4";
    const char* const Chip0Path = "/dev/gpiochip0";

    const uint32_t ExpectedSpeedHz = 4000000;
    const uint8_t ExpectedBits = 8;
    const uint32_t ChipLines = 54;
    const uint32_t ResetLine = 2;
    const double SampleRate = 44100;
    const uint32_t MaxAnswer = 65535;

    const size_t MinHeaderSize = 0x40;

    void put32(Bytes& b, size_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b[at + i] = uint8_t(v >> (8 * i));
    }

} // namespace

Sim& sim()
{
    static Sim instance;
    return instance;
}

int64_t Sim::nowNs() const
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void Sim::reset(const Config& newConfig)
{
    std::lock_guard<std::mutex> lock(mutex);
    config = newConfig;
    // Descriptors survive a reset, so their counts must too; otherwise closing them later would
    // take the counts below zero.
    const int openSpi = rec.openSpi;
    const int openChips = rec.openChips;
    const int openHandles = rec.openHandles;
    rec = Record();
    rec.openSpi = openSpi;
    rec.openChips = openChips;
    rec.openHandles = openHandles;
    clearDevice();
    bankPending = false;
    mark = nowNs();
    lineLow = false;
    changed.notify_all();
}

void Sim::setTime(uint32_t samples)
{
    std::lock_guard<std::mutex> lock(mutex);
    // Catching up first moves mark to now. Without it the next advance() would add time from
    // before this call to the new clock.
    advance(nowNs());
    clock = samples;
    changed.notify_all();
}

uint32_t Sim::playTime()
{
    std::lock_guard<std::mutex> lock(mutex);
    advance(nowNs());
    return uint32_t(clock);
}

void Sim::setBufferSize(uint32_t bytes)
{
    std::lock_guard<std::mutex> lock(mutex);
    config.bufferSize = bytes;
}

std::string Sim::transcript() const
{
    std::lock_guard<std::mutex> lock(mutex);
    std::string text;
    for (const Event& e : rec.events)
        text += e.kind;
    return text;
}

Record Sim::record() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return rec;
}

std::vector<std::string> Sim::errors() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return rec.errors;
}

Bytes Sim::stream() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return rec.stream;
}

Bytes Sim::bank() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return rec.bank;
}

// The predicate runs with the mutex held, so it must not call locking methods such as record(). It
// is tried at once and after each notification; time passing alone wakes nobody, and at the
// timeout the last check decides.
bool Sim::waitFor(const std::function<bool(const Record&)>& pred, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return pred(rec); });
}

// Puts the loading bytes, then the playback bytes, behind the given header. The GD3 and loop
// fields are zeroed because their offsets would not fit the joined image.
Bytes Sim::receivedImage(const Bytes& header) const
{
    std::lock_guard<std::mutex> lock(mutex);
    Bytes image = header;
    if (image.size() < MinHeaderSize)
        image.resize(MinHeaderSize, 0);
    put32(image, 0x14, 0); // no GD3
    put32(image, 0x1C, 0); // no loop
    put32(image, 0x20, 0);
    image.insert(image.end(), rec.bank.begin(), rec.bank.end());
    image.insert(image.end(), rec.stream.begin(), rec.stream.end());
    put32(image, 0x04, uint32_t(image.size() - 0x04));
    return image;
}

void Sim::error(const std::string& text)
{
    // Keep the record bounded when a fault repeats on every transfer.
    if (rec.errors.size() < 100)
        rec.errors.push_back(text);
}

bool Sim::isDeviceNode(const char* path) const
{
    return path
        && (std::strcmp(path, SpiPath) == 0 || std::strcmp(path, Chip4Path) == 0
            || std::strcmp(path, Chip0Path) == 0);
}

bool Sim::routes(int fd)
{
    std::lock_guard<std::mutex> lock(mutex);
    return descriptors.count(fd) != 0;
}

// Expects a path that isDeviceNode() accepts: anything that is not one of the first two counts as
// the third node. The mode is ignored.
int Sim::access(const char* path, int)
{
    std::lock_guard<std::mutex> lock(mutex);
    const bool present = std::strcmp(path, SpiPath) == 0 ? config.spiPresent
        : std::strcmp(path, Chip4Path) == 0              ? config.gpioChip4
                                                         : config.gpioChip0;
    if (!present) {
        errno = ENOENT;
        return -1;
    }
    return 0;
}

int Sim::open(const char* path, int flags)
{
    std::lock_guard<std::mutex> lock(mutex);
    const bool spi = std::strcmp(path, SpiPath) == 0;
    const bool present = spi                ? config.spiPresent
        : std::strcmp(path, Chip4Path) == 0 ? config.gpioChip4
                                            : config.gpioChip0;
    if (!present) {
        errno = ENOENT;
        return -1;
    }
    const int access = flags & O_ACCMODE;
    if (spi && access != O_RDWR)
        error("spidev opened without O_RDWR");
    if (!spi && access != O_RDONLY)
        error("gpio chip opened other than read-only");
    // A real descriptor keeps the number from being handed out twice.
    const int fd = __real_open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    descriptors[fd] = { spi ? Node::Spi : Node::Chip, 0 };
    if (spi) {
        ++rec.openSpi;
        busConfigured = false;
    } else {
        ++rec.openChips;
    }
    return fd;
}

int Sim::close(int fd)
{
    std::lock_guard<std::mutex> lock(mutex);
    auto it = descriptors.find(fd);
    if (it == descriptors.end()) {
        errno = EBADF;
        return -1;
    }
    if (it->second.node == Node::Spi)
        --rec.openSpi;
    else if (it->second.node == Node::Chip)
        --rec.openChips;
    else
        --rec.openHandles;
    // Forgotten before the real close, because another thread may be given the same number the
    // moment it is free.
    descriptors.erase(it);
    changed.notify_all();
    return __real_close(fd);
}

int Sim::ioctl(int fd, unsigned long request, void* arg)
{
    std::lock_guard<std::mutex> lock(mutex);
    auto it = descriptors.find(fd);
    if (it == descriptors.end()) {
        errno = EBADF;
        return -1;
    }
    const Descriptor d = it->second;
    const int result = d.node == Node::Spi ? spiIoctl(request, arg) : gpioIoctl(d.node, d.line, request, arg);
    changed.notify_all();
    return result;
}

int Sim::spiIoctl(unsigned long request, void* arg)
{
    if (config.failingRequest != 0 && request == config.failingRequest) {
        errno = EIO;
        return -1;
    }
    switch (request) {
    case SPI_IOC_WR_MODE32:
        if (*static_cast<uint32_t*>(arg) != SPI_MODE_0)
            error("SPI mode other than 0 requested");
        return 0;
    case SPI_IOC_RD_MODE32:
        *static_cast<uint32_t*>(arg) = config.reportedMode;
        return 0;
    case SPI_IOC_WR_BITS_PER_WORD:
        if (*static_cast<uint8_t*>(arg) != ExpectedBits)
            error("bits per word other than 8 requested");
        return 0;
    case SPI_IOC_WR_MAX_SPEED_HZ:
        if (*static_cast<uint32_t*>(arg) != ExpectedSpeedHz)
            error("SPI clock other than 4 MHz requested");
        busConfigured = true;
        return 0;
    case SPI_IOC_RD_MAX_SPEED_HZ:
        *static_cast<uint32_t*>(arg) = config.reportedSpeedHz;
        return 0;
    }
    if (request != SPI_IOC_MESSAGE(1)) {
        error("unexpected SPI ioctl request " + std::to_string(request));
        errno = EINVAL;
        return -1;
    }

    const int64_t now = nowNs();
    // A failed transfer never reaches transfer(), so neither the parser nor the record sees the
    // byte.
    if (config.failTransfers) {
        errno = EIO;
        return -1;
    }
    const auto* t = static_cast<const spi_ioc_transfer*>(arg);
    // In spidev a zero speed or word size means the descriptor's own setting, so a plain transfer
    // leaves these at zero.
    if (t->len != 1 || t->speed_hz != 0 || t->delay_usecs != 0 || t->bits_per_word != 0 || t->cs_change != 0
        || t->tx_nbits != 0 || t->rx_nbits != 0 || t->word_delay_usecs != 0 || t->pad != 0)
        error("SPI transfer other than one plain byte");
    if (t->tx_buf == 0 || t->rx_buf == 0)
        error("SPI transfer without both buffers");
    if (!busConfigured)
        error("SPI transfer before the bus was configured");
    if (t->tx_buf == 0 || t->rx_buf == 0)
        return 1;
    const uint8_t tx = *reinterpret_cast<const uint8_t*>(uintptr_t(t->tx_buf));
    *reinterpret_cast<uint8_t*>(uintptr_t(t->rx_buf)) = transfer(tx, now);
    return 1;
}

int Sim::gpioIoctl(Node node, uint32_t line, unsigned long request, void* arg)
{
    if (node == Node::Chip && request == GPIO_GET_LINEHANDLE_IOCTL) {
        auto* r = static_cast<gpiohandle_request*>(arg);
        if (r->lines != 1 || r->flags != GPIOHANDLE_REQUEST_OUTPUT || r->consumer_label[0] != 0
            || r->default_values[0] != 0)
            error("line handle request other than one output line");
        if (r->lineoffsets[0] >= ChipLines) {
            errno = EINVAL;
            return -1;
        }
        const int fd = __real_open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return -1;
        descriptors[fd] = { Node::LineHandle, r->lineoffsets[0] };
        rec.lineRequests.push_back(r->lineoffsets[0]);
        ++rec.openHandles;
        r->fd = fd;
        return 0;
    }
    if (node == Node::LineHandle && request == GPIOHANDLE_SET_LINE_VALUES_IOCTL) {
        const auto* data = static_cast<const gpiohandle_data*>(arg);
        if (line != ResetLine)
            return 0;
        const int64_t now = nowNs();
        const bool low = data->values[0] == 0;
        // Only edges count: setting low twice keeps the first lowSince, so the pulse is measured
        // from where it began. The device clears at the falling edge and the event is written at
        // the rising one.
        if (low && !lineLow) {
            advance(now);
            clearDevice();
            lineLow = true;
            lowSince = now;
        } else if (!low && lineLow) {
            lineLow = false;
            // The reset event holds the index of the next transfer, whereas events for codes hold
            // the index of their own byte.
            rec.events.push_back({ 'R', now, rec.transferNs.size(), now - lowSince });
        }
        return 0;
    }
    error("unexpected GPIO ioctl request " + std::to_string(request));
    errno = EINVAL;
    return -1;
}

// Without playsCommands, half a second of play adds 22050 samples to the clock and drains half of
// drainBytesPerSecond, never below empty. Outside play only mark moves, so a pause is not made up
// for afterwards.
void Sim::advance(int64_t now)
{
    if (phase == Phase::Playing && !config.clockFrozen) {
        const double seconds = double(now - mark) / 1e9;
        if (config.playsCommands) {
            playCommands(clock + seconds * SampleRate);
        } else {
            clock += seconds * SampleRate;
            fill = std::max(0.0, fill - seconds * config.drainBytesPerSecond);
        }
    }
    mark = now;
}

// The clock runs on to target where the commands have come, else waits at their end; each command
// leaves the buffer as its tick comes.
void Sim::playCommands(double target)
{
    if (!started)
        return;
    // With 735 ticks received and a target of 900, the clock stops at 735 and the device starves.
    // That counts as one late buffer however long it lasts, and as none if the last whole command
    // was the end.
    if (target > double(parsedTicks)) {
        clock = double(parsedTicks);
        if (!starving) {
            starving = true;
            starvedAtEnd = ended;
            rec.lateBuffers += !ended;
        }
    } else {
        clock = target;
    }
    // A command leaves at its starting tick, not when its wait is over. The fill then counts the
    // bytes past it, including a command that has come only in part.
    while (!unplayed.empty() && double(unplayed.front().first) <= clock) {
        played = unplayed.front().second;
        unplayed.pop_front();
    }
    fill = double(rec.stream.size() - played);
}

// The whole commands among the stream's bytes so far, with the ticks they play.
void Sim::readCommands()
{
    while (parsed < rec.stream.size()) {
        const size_t left = rec.stream.size() - parsed;
        const DialectCommand c = dialectCommand(rec.stream.data() + parsed, left);
        if (c.length > left)
            return;
        ended = rec.stream[parsed] == 0x66;
        // Queued with its start tick and the stream offset just past it: a one-byte command of 735
        // ticks at the start gives {0, 1}, and the next one starts at 735.
        unplayed.push_back({ parsedTicks, parsed + size_t(c.length) });
        parsed += size_t(c.length);
        parsedTicks += c.ticks;
        started = started || c.ticks > 0; // what comes before plays at once
        if (starving && double(parsedTicks) > clock) {
            starving = false;
            rec.lateBuffers += starvedAtEnd && !ended; // the end command was not the end
        }
    }
}

// Leaves the record alone, so the bytes of a track can still be read after it is cleared. Code 6
// must empty rec.stream together with this, because parsed goes back to 0 and counts from the
// start of that stream.
void Sim::clearDevice()
{
    phase = Phase::Idle;
    parse = Parse::Code;
    clock = 0;
    fill = 0;
    allowed = 0;
    parsed = played = 0;
    parsedTicks = 0;
    unplayed.clear();
    started = ended = starving = starvedAtEnd = false;
}

// Handles one full-duplex byte: the return value goes out while tx comes in. A code is therefore
// answered with 0, and its answer follows on the next bytes, low byte first.
uint8_t Sim::transfer(uint8_t tx, int64_t now)
{
    rec.transferNs.push_back(now);
    advance(now);
    if (lineLow)
        error("SPI transfer while the device is held in reset");

    switch (parse) {
    case Parse::SpaceAnswer:
    case Parse::TimeAnswer: {
        if (tx != 0)
            error("nonzero byte sent while reading an answer");
        const uint8_t b = uint8_t(answer >> (8 * answerIndex));
        const int length = parse == Parse::SpaceAnswer ? 2 : 4;
        if (++answerIndex == length)
            parse = Parse::Code;
        return b;
    }
    case Parse::Count:
        count |= uint32_t(tx) << (8 * answerIndex);
        if (++answerIndex == 4) {
            // Faults in the count are noted but the data is still taken in, which keeps the parser
            // in step with the sender.
            if (count == 0 || count > MaxAnswer)
                error("WriteData count " + std::to_string(count) + " out of range");
            if (count > allowed)
                error("WriteData of " + std::to_string(count) + " bytes with free space "
                    + std::to_string(allowed));
            if (phase == Phase::Idle)
                error("WriteData outside a track");
            rec.writes.push_back({ phase == Phase::Loading, count });
            // The room is used up by one WriteData, even a smaller one, so each needs a space
            // query before it.
            allowed = 0;
            remaining = count;
            // With no data to come, waiting in Data would swallow the next code.
            parse = count == 0 ? Parse::Code : Parse::Data;
        }
        return 0;
    case Parse::Data:
        if (phase == Phase::Loading) {
            // The old bank is dropped only when the first new byte arrives, so a track that loads
            // none keeps the one before.
            if (bankPending) {
                rec.bank.clear();
                bankPending = false;
            }
            rec.bank.push_back(tx);
        } else {
            rec.stream.push_back(tx);
            fill += 1;
            if (config.playsCommands)
                readCommands();
            // Draining leaves fractions in fill, so half a byte is tolerated; a whole byte too
            // many is reported.
            if (fill > config.bufferSize + 0.5)
                error("input buffer overrun");
        }
        if (--remaining == 0)
            parse = Parse::Code;
        return 0;
    case Parse::Code:
        break;
    }

    switch (tx) {
    case 1: {
        // Loading bytes do not add to fill, so the whole buffer is offered then. During play an
        // empty buffer of 65536 answers 65535, and one shrunk below its fill answers 0.
        const double room = phase == Phase::Loading ? config.bufferSize : config.bufferSize - fill;
        answer = uint32_t(std::min<double>(std::max(0.0, room), MaxAnswer));
        allowed = answer;
        answerIndex = 0;
        parse = Parse::SpaceAnswer;
        ++rec.spaceQueries;
        break;
    }
    case 2:
        count = 0;
        answerIndex = 0;
        parse = Parse::Count;
        break;
    case 3:
        // Fixed here, so the four answer bytes belong to one moment. Going through 64 bits lets a
        // large clock wrap instead of making the conversion undefined.
        answer = uint32_t(uint64_t(clock));
        answerIndex = 0;
        parse = Parse::TimeAnswer;
        ++rec.timeQueries;
        break;
    case 4:
        if (phase == Phase::Playing)
            phase = Phase::Paused;
        rec.events.push_back({ '4', now, rec.transferNs.size() - 1, 0 });
        break;
    case 5:
        clearDevice();
        rec.events.push_back({ '5', now, rec.transferNs.size() - 1, 0 });
        break;
    case 6:
        clearDevice();
        phase = Phase::Loading;
        bankPending = true;
        rec.stream.clear();
        rec.events.push_back({ '6', now, rec.transferNs.size() - 1, 0 });
        break;
    case 9:
        // Also resumes from a pause, with the clock and the buffer as they were, since this code
        // clears neither.
        if (phase == Phase::Idle)
            error("Play without Begin");
        phase = Phase::Playing;
        rec.events.push_back({ '9', now, rec.transferNs.size() - 1, 0 });
        break;
    default:
        error("unknown code " + std::to_string(tx));
        break;
    }
    return 0;
}

} // namespace korvelsim
