// The SPI and GPIO layer against the simulated bus and chip: real ioctl requests and kernel
// structures, the chip choice and every printed message.
#include "spi_gpio.h"

#include "KorvelSim.h"
#include "SimTestSupport.h"

#include <gtest/gtest.h>
#include <linux/spi/spidev.h>

#include <string>

using korvelsim::Config;
using korvelsim::sim;
using korvelsim::StdoutCapture;

namespace {

// After each test the simulator must hold no error and no open bus, chip or line handle, so the
// tests also check that the layer releases what it opens. A reset in the middle of a test starts a
// new record, and the checks then cover just what came after it.
class SpiGpio : public ::testing::Test {
protected:
    void SetUp() override { sim().reset(); }
    void TearDown() override
    {
        EXPECT_EQ(sim().errors(), std::vector<std::string>());
        EXPECT_EQ(sim().record().openSpi, 0);
        EXPECT_EQ(sim().record().openChips, 0);
        EXPECT_EQ(sim().record().openHandles, 0);
    }
};

TEST_F(SpiGpio, InitConfiguresTheBusSilently)
{
    // The capture starts before the call, so a message from any setup step would be caught.
    StdoutCapture out;
    const int fd = spi_init();
    ASSERT_GE(fd, 0);
    // The simulator records a mode, word size or clock other than 0, 8 and 4 MHz as an error.
    EXPECT_EQ(out.text(), "");
    spi_close(fd);
}

TEST_F(SpiGpio, MissingBusNodeYieldsMinusOneAndOneMessage)
{
    Config c;
    c.spiPresent = false;
    sim().reset(c);
    StdoutCapture out;
    EXPECT_EQ(spi_init(), -1);
    // The text is compared whole and ends without a line break, so a second message or an added
    // newline fails the test.
    EXPECT_EQ(out.text(), "Unable to open /dev/spidev0.0: No such file or directory");
}

TEST_F(SpiGpio, EachFailingSetupStepReportsAndYieldsMinusOne)
{
    // Each row makes the simulator refuse one ioctl request. Since the output must equal that
    // row's message alone, spi_init() has to give up at the first failure instead of going on to
    // the next step.
    const struct {
        unsigned long request;
        const char* message;
    } cases[] = {
        { SPI_IOC_WR_MODE32, "Unable to set SPI mode: Input/output error" },
        { SPI_IOC_RD_MODE32, "Unable to read SPI mode: Input/output error" },
        { SPI_IOC_WR_BITS_PER_WORD, "Unable to set bits per word: Input/output error" },
        { SPI_IOC_WR_MAX_SPEED_HZ, "Unable to set max SPI speed: Input/output error" },
        { SPI_IOC_RD_MAX_SPEED_HZ, "Unable to read max SPI speed: Input/output error" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        Config config;
        config.failingRequest = c.request;
        sim().reset(config);
        StdoutCapture out;
        EXPECT_EQ(spi_init(), -1);
        EXPECT_EQ(out.text(), c.message);
        // The half-configured descriptor is not leaked.
        EXPECT_EQ(sim().record().openSpi, 0);
    }
}

TEST_F(SpiGpio, OtherModeOrClockStillYieldsUsableBusAfterOneMessage)
{
    Config c;
    // The simulator accepts the mode that is set but reports 3 when it is read back. That is no
    // failed call, so the bus stays open and the caller gets a usable descriptor.
    c.reportedMode = 3;
    sim().reset(c);
    {
        // The inner block ends this capture before the one for the clock case begins.
        StdoutCapture out;
        const int fd = spi_init();
        EXPECT_GE(fd, 0);
        // rfind with position 0 can match at the very start alone, so this tests for a prefix. The
        // rest is the error text of a call that did not fail, which is not fixed.
        EXPECT_EQ(out.text().rfind("SPI mode 0x0 unsupported, using mode 0x3 instead: ", 0), 0u)
            << out.text();
        spi_write(fd, 6);
        EXPECT_EQ(sim().transcript(), "6");
        spi_close(fd);
    }
    // Back to the defaults first, or the mode message would be printed along with the one about
    // the speed.
    c = Config();
    c.reportedSpeedHz = 1000000;
    sim().reset(c);
    StdoutCapture out;
    const int fd = spi_init();
    EXPECT_GE(fd, 0);
    EXPECT_EQ(out.text().rfind("SPI speed 4000000 unsupported, using mode 1000000 instead: ", 0), 0u)
        << out.text();
    spi_close(fd);
}

TEST_F(SpiGpio, TransferExchangesOneByteAndAFailedOneLeavesTheReceiveByte)
{
    const int fd = spi_init();
    ASSERT_GE(fd, 0);
    sim().setTime(0x1234);
    unsigned char tx = 3; // QueryTime: the answer comes back in the following transfers
    unsigned char rx = 0xAB;
    spi_xfer(fd, &tx, &rx);
    // The byte received along with the code itself is not checked. The answer starts with the next
    // transfer, low byte first: 0x34 of 0x1234.
    tx = 0;
    spi_xfer(fd, &tx, &rx);
    EXPECT_EQ(rx, 0x34);

    Config c;
    c.failTransfers = true;
    sim().reset(c);
    // Set to a known value again, because the successful transfer above has overwritten it.
    rx = 0xAB;
    StdoutCapture out;
    spi_xfer(fd, &tx, &rx);
    EXPECT_EQ(rx, 0xAB);
    EXPECT_EQ(out.text(), "Unable to make SPI transfer: Input/output error");
    spi_close(fd);
}

TEST_F(SpiGpio, TransfersOnAnInvalidDescriptorEachPrintTheirMessage)
{
    StdoutCapture out;
    unsigned char tx = 0;
    unsigned char rx = 7;
    // -1 is what spi_init() returns on failure, so a caller that goes on regardless gets one
    // message per transfer and an untouched receive byte.
    spi_xfer(-1, &tx, &rx);
    spi_write(-1, 1);
    EXPECT_EQ(rx, 7);
    EXPECT_EQ(out.text(),
        "Unable to make SPI transfer: Bad file descriptor"
        "Unable to make SPI transfer: Bad file descriptor");
}

TEST_F(SpiGpio, ChipFourIsUsedWhenItExistsElseChipZero)
{
    // Chip 4 is tried first without a word when it is missing; the message names chip 0, the last
    // choice, and appears just when both are absent.
    const struct {
        bool chip4, chip0;
        bool opens;
        const char* message;
    } cases[] = {
        { true, true, true, "" },
        { false, true, true, "" },
        // An existing chip 4 is taken even if chip 0 is missing.
        { true, false, true, "" },
        { false, false, false, "Unable to open /dev/gpiochip0: No such file or directory" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.chip4) + std::to_string(c.chip0));
        Config config;
        config.gpioChip4 = c.chip4;
        config.gpioChip0 = c.chip0;
        sim().reset(config);
        StdoutCapture out;
        const int fd = gpio_init();
        EXPECT_EQ(fd >= 0, c.opens);
        EXPECT_EQ(out.text(), c.message);
        if (fd >= 0)
            gpio_close(fd);
    }
}

TEST_F(SpiGpio, WriteRequestsAnOutputHandleSetsTheLineAndReleasesIt)
{
    const int fd = gpio_init();
    ASSERT_GE(fd, 0);
    gpio_write(fd, 2, 0);
    gpio_write(fd, 2, 1);
    gpio_write(fd, 7, 1);
    const auto r = sim().record();
    // One request per write, for the line asked; the reset line's low-high is one pulse.
    EXPECT_EQ(r.lineRequests, (std::vector<uint32_t> { 2, 2, 7 }));
    EXPECT_EQ(sim().transcript(), "R");
    gpio_close(fd);
}

TEST_F(SpiGpio, WriteFailuresArePrinted)
{
    StdoutCapture out;
    gpio_write(-1, 2, 0);
    EXPECT_EQ(out.text(), "Unable to get line handle from ioctl: Bad file descriptor");
    const int fd = gpio_init();
    ASSERT_GE(fd, 0);
    gpio_write(fd, 99, 0); // the chip has no such line
    // The capture collects over the whole test, so the first message is expected again in front of
    // the new one.
    EXPECT_EQ(out.text(),
        "Unable to get line handle from ioctl: Bad file descriptor"
        "Unable to get line handle from ioctl: Invalid argument");
    gpio_close(fd);
}

} // namespace
