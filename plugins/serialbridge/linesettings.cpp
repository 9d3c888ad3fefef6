/*
 * Translates between the kernel's termios2 record and the module's option table. readFrom and
 * writeTo move the whole record through TCGETS2 and TCSETS2, while the other methods only edit or
 * inspect the copy in memory, so a change reaches the port only when writeTo follows. applyOptions
 * and storeOptions map the same keys in opposite directions, except that handshake is only read.
 */
#include "plugins/serialbridge/linesettings.h"

// The kernel's own record: <termios.h> must stay out of this file.
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cstring>

// The memcpy of sizeof cc in readFrom and writeTo relies on this: the array is exactly as long as
// the kernel's c_cc.
static_assert(LineSettings::controlCharCount == NCCS, "kernel control character count");

namespace {

// One accepted rate and the CBAUD code written for it; BOTHER makes the kernel take the rate from
// ispeed and ospeed, so 14400 goes as BOTHER with ospeed 14400.
struct RateCode
{
    int rate; // bit/s
    uint32_t code;
};

// The accepted rates; those without a B-constant go as BOTHER with the rate itself.
constexpr RateCode rateCodes[] = {
        {110, B110},     {300, B300},       {600, B600},      {1200, B1200},   {2400, B2400},
        {4800, B4800},   {9600, B9600},     {14400, BOTHER},  {19200, B19200}, {38400, B38400},
        {57600, B57600}, {115200, B115200}, {128000, BOTHER},
};

constexpr unsigned char xonChar = 0x11; // DC1
constexpr unsigned char xoffChar = 0x13; // DC3

// Any CSIZE value other than CS5, CS6 or CS7 counts as 8, so CS8 itself lands in the default.
int dataBitsOf(uint32_t cflag)
{
    switch (cflag & CSIZE) {
    case CS5:
        return 5;
    case CS6:
        return 6;
    case CS7:
        return 7;
    default:
        return 8;
    }
}

} // namespace

bool LineSettings::readFrom(int fd)
{
    termios2 t;
    if (ioctl(fd, TCGETS2, &t) != 0)
        return false;
    iflag = t.c_iflag;
    oflag = t.c_oflag;
    cflag = t.c_cflag;
    lflag = t.c_lflag;
    line = t.c_line;
    std::memcpy(cc, t.c_cc, sizeof cc);
    ispeed = t.c_ispeed;
    ospeed = t.c_ospeed;
    return true;
}

bool LineSettings::writeTo(int fd) const
{
    termios2 t;
    std::memset(&t, 0, sizeof t);
    t.c_iflag = iflag;
    t.c_oflag = oflag;
    t.c_cflag = cflag;
    t.c_lflag = lflag;
    t.c_line = line;
    std::memcpy(t.c_cc, cc, sizeof cc);
    t.c_ispeed = ispeed;
    t.c_ospeed = ospeed;
    return ioctl(fd, TCSETS2, &t) == 0;
}

void LineSettings::makeRaw()
{
    iflag &= ~uint32_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IUCLC);
    oflag &= ~uint32_t(OPOST);
    lflag &= ~uint32_t(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN);
    cflag |= CREAD | CLOCAL;
    // With VMIN 1 and VTIME 0, a read is satisfied by one byte and has no inter-character timer.
    cc[VMIN] = 1;
    cc[VTIME] = 0;
}

bool LineSettings::isAcceptedRate(int rate)
{
    for (const RateCode &r : rateCodes) {
        if (r.rate == rate)
            return true;
    }
    return false;
}

bool LineSettings::applyOptions(const QHash<QString, QVariant> &options)
{
    const int rate = options.value(QStringLiteral("baudrate")).toInt();
    const RateCode *found = nullptr;
    for (const RateCode &r : rateCodes) {
        if (r.rate == rate)
            found = &r;
    }
    // The rate is checked before any field changes, so a refused rate leaves the record untouched.
    if (!found)
        return false;
    // Input follows the output rate (CIBAUD 0).
    cflag &= ~uint32_t(CBAUD | CIBAUD);
    cflag |= found->code;
    ispeed = ospeed = uint32_t(rate);

    cflag &= ~uint32_t(CSIZE);
    switch (options.value(QStringLiteral("databits")).toInt()) {
    case 5:
        cflag |= CS5;
        break;
    case 6:
        cflag |= CS6;
        break;
    case 7:
        cflag |= CS7;
        break;
    default:
        cflag |= CS8;
        break;
    }

    // Parity is generated and expected but not checked on input.
    cflag &= ~uint32_t(PARENB | PARODD | CMSPAR);
    iflag &= ~uint32_t(INPCK);
    // Parity code 1 sets odd, 2 sets even (PARENB without PARODD); any other value, 0 included,
    // leaves parity off.
    switch (options.value(QStringLiteral("parity")).toInt()) {
    case 1:
        cflag |= PARENB | PARODD;
        break;
    case 2:
        cflag |= PARENB;
        break;
    default:
        break;
    }

    if (options.value(QStringLiteral("stopbits")).toInt() == 2)
        cflag |= CSTOPB;
    else
        cflag &= ~uint32_t(CSTOPB);

    const int handshake = options.value(QStringLiteral("handshake")).toInt();
    // Bit 1 of handshake (value 2) turns on RTS/CTS and bit 0 turns on XON/XOFF, so value 3 sets
    // both.
    if (handshake & 2)
        cflag |= CRTSCTS;
    else
        cflag &= ~uint32_t(CRTSCTS);
    // IXANY stays off, so only the start character resumes stopped output.
    iflag &= ~uint32_t(IXANY);
    if (handshake & 1) {
        iflag |= IXON | IXOFF;
        cc[VSTART] = xonChar;
        cc[VSTOP] = xoffChar;
    } else {
        iflag &= ~uint32_t(IXON | IXOFF);
    }
    return true;
}

void LineSettings::storeOptions(QHash<QString, QVariant> *options) const
{
    const int dataBits = dataBitsOf(cflag);
    int parity = 0;
    if (cflag & PARENB)
        parity = (cflag & PARODD) ? 1 : 2;
    // The rate is read from ospeed, so a BOTHER rate such as 128000 reads back exactly.
    options->insert(QStringLiteral("baudrate"), int(ospeed));
    options->insert(QStringLiteral("databits"), dataBits);
    options->insert(QStringLiteral("stopbits"), (cflag & CSTOPB) ? 2 : 0);
    options->insert(QStringLiteral("parity"), parity);
}

bool LineSettings::hardwareFlow() const
{
    return cflag & CRTSCTS;
}

int LineSettings::bitsPerCharacter() const
{
    // For 8 data bits, no parity and one stop bit this gives 1 + 8 + 0 + 1 = 10; seven bits, even
    // parity and two stop bits give 11.
    return 1 + dataBitsOf(cflag) + ((cflag & PARENB) ? 1 : 0) + ((cflag & CSTOPB) ? 2 : 1);
}
