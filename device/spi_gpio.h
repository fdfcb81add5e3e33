// Free functions over the Linux SPI user-space device (spidev) and the GPIO character device
// (line-handle interface). They keep no state: callers hold the descriptors.
//
// Every failure is printed to standard output with printf, with the text of errno and without a
// line break; nothing is returned but the -1 of the two init functions. A descriptor of -1 passed
// on makes each later call fail with its own message.
//
// Threading: reentrant. The SPI descriptor is used by the stream player's thread only, the GPIO
// chip descriptor by the main thread only.
#ifndef SPI_GPIO_H
#define SPI_GPIO_H

// Opens "/dev/spidev0.0" and sets mode 0, 8 bits per word and a 4 MHz clock. Returns the
// descriptor, or -1 when the node cannot be opened or configured.
int spi_init();
// One full-duplex transfer of one byte: *tx goes out, the byte clocked in lands in *rx. On
// failure *rx keeps what it held.
void spi_xfer(int fd, unsigned char* tx, unsigned char* rx);
// spi_xfer of value, dropping the byte clocked in.
void spi_write(int fd, unsigned char value);
void spi_close(int fd);

// Opens "/dev/gpiochip4" read-only if that node exists, else "/dev/gpiochip0". Returns the
// descriptor or -1.
int gpio_init();
// Drives line `line` of chip fd to value (0 or 1): requests an output handle, sets the value and
// releases the handle, every call anew.
void gpio_write(int fd, int line, int value);
void gpio_close(int fd);

#endif
