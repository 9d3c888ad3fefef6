#pragma once

#include <QHash>
#include <QString>
#include <QVariant>

#include <cstdint>

// A serial line's settings as the kernel keeps them (its termios2 record, which
// also carries rates outside the B-constants), without the system headers: the
// kernel's record and the C library's termios cannot share a translation unit.
// The flag values are those of <termios.h>.
class LineSettings
{
public:
    static constexpr int controlCharCount = 19;

    uint32_t iflag = 0;
    uint32_t oflag = 0;
    uint32_t cflag = 0;
    uint32_t lflag = 0;
    uint8_t line = 0;
    uint8_t cc[controlCharCount] = {};
    uint32_t ispeed = 0; // bit/s
    uint32_t ospeed = 0; // bit/s

    // Kernel calls; false with errno set when the ioctl fails.
    bool readFrom(int fd);
    bool writeTo(int fd) const;

    // No echo, no canonical mode, no CR/NL mapping, no output processing: bytes
    // pass as they are, which a CR LF protocol needs.
    void makeRaw();
    // Rate, frame and flow control from the option table. A rate outside the
    // accepted list answers false and leaves the record as it was.
    bool applyOptions(const QHash<QString, QVariant> &options);
    // baudrate, databits, stopbits (0 one, 2 two) and parity (0 none, 1 odd, 2 even).
    void storeOptions(QHash<QString, QVariant> *options) const;

    bool hardwareFlow() const;
    // Start, data, parity and stop bits of one character on the line.
    int bitsPerCharacter() const;
    static bool isAcceptedRate(int rate);
};
