#include "spi_gpio.h"

#include <linux/gpio.h>
#include <linux/spi/spidev.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

// The messages carry no line break; flush each one so it is seen when it happens, not at exit.
__attribute__((format(printf, 1, 2))) static void report(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
    fflush(stdout);
}

namespace {

const char* const SpiDevice = "/dev/spidev0.0";
const char* const GpioChip4 = "/dev/gpiochip4";
const char* const GpioChip0 = "/dev/gpiochip0";

const uint32_t SpiMode = SPI_MODE_0;
const uint8_t SpiBitsPerWord = 8;
const uint32_t SpiMaxSpeedHz = 4000000;

} // namespace

// A descriptor that cannot be configured is closed before -1 is returned, so a failing bus does
// not leak one descriptor per device built.
int spi_init()
{
    int fd = open(SpiDevice, O_RDWR);
    if (fd < 0) {
        report("Unable to open %s: %s", SpiDevice, strerror(errno));
        return -1;
    }

    uint32_t mode = SpiMode;
    if (ioctl(fd, SPI_IOC_WR_MODE32, &mode) < 0) {
        report("Unable to set SPI mode: %s", strerror(errno));
        close(fd);
        return -1;
    }
    if (ioctl(fd, SPI_IOC_RD_MODE32, &mode) < 0) {
        report("Unable to read SPI mode: %s", strerror(errno));
        close(fd);
        return -1;
    }
    if (mode != SpiMode)
        report("SPI mode 0x%x unsupported, using mode 0x%x instead: %s", SpiMode, mode, strerror(errno));

    uint8_t bits = SpiBitsPerWord;
    if (ioctl(fd, SPI_IOC_WR_BITS_PER_WORD, &bits) < 0) {
        report("Unable to set bits per word: %s", strerror(errno));
        close(fd);
        return -1;
    }

    uint32_t speed = SpiMaxSpeedHz;
    if (ioctl(fd, SPI_IOC_WR_MAX_SPEED_HZ, &speed) < 0) {
        report("Unable to set max SPI speed: %s", strerror(errno));
        close(fd);
        return -1;
    }
    if (ioctl(fd, SPI_IOC_RD_MAX_SPEED_HZ, &speed) < 0) {
        report("Unable to read max SPI speed: %s", strerror(errno));
        close(fd);
        return -1;
    }
    if (speed != SpiMaxSpeedHz)
        report("SPI speed %d unsupported, using mode %d instead: %s", int(SpiMaxSpeedHz), int(speed),
            strerror(errno));

    return fd;
}

void spi_xfer(int fd, unsigned char* tx, unsigned char* rx)
{
    // Speed, delay, word size and chip-select change stay 0: the bus settings apply and chip
    // select is released after the byte.
    spi_ioc_transfer transfer;
    memset(&transfer, 0, sizeof transfer);
    transfer.tx_buf = reinterpret_cast<uintptr_t>(tx);
    transfer.rx_buf = reinterpret_cast<uintptr_t>(rx);
    transfer.len = 1;
    if (ioctl(fd, SPI_IOC_MESSAGE(1), &transfer) < 0)
        report("Unable to make SPI transfer: %s", strerror(errno));
}

void spi_write(int fd, unsigned char value)
{
    unsigned char dropped = 0;
    spi_xfer(fd, &value, &dropped);
}

void spi_close(int fd)
{
    close(fd);
}

int gpio_init()
{
    // Existence decides, not openability: once chip 4 exists there is no fallback to chip 0.
    const char* path = access(GpioChip4, F_OK) == 0 ? GpioChip4 : GpioChip0;
    int fd = open(path, O_RDONLY);
    if (fd < 0) {
        report("Unable to open %s: %s", path, strerror(errno));
        return -1;
    }
    return fd;
}

void gpio_write(int fd, int line, int value)
{
    gpiohandle_request request;
    memset(&request, 0, sizeof request);
    request.lines = 1;
    request.lineoffsets[0] = uint32_t(line);
    request.flags = GPIOHANDLE_REQUEST_OUTPUT;
    if (ioctl(fd, GPIO_GET_LINEHANDLE_IOCTL, &request) < 0) {
        report("Unable to get line handle from ioctl: %s", strerror(errno));
        return;
    }

    gpiohandle_data data;
    memset(&data, 0, sizeof data);
    data.values[0] = uint8_t(value);
    if (ioctl(request.fd, GPIOHANDLE_SET_LINE_VALUES_IOCTL, &data) < 0)
        report("Unable to set line value using ioctl: %s", strerror(errno));

    close(request.fd);
}

void gpio_close(int fd)
{
    close(fd);
}
