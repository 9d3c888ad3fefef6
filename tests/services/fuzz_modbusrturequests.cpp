// libFuzzer target: the bytes a Modbus RTU master sends on the serial line
// to the health flags' RTU slave, through a pseudo terminal, in the writes
// and pauses the input chooses. A frame ends where the line falls silent;
// the silence is made by moving the monotonic clock on (this program's
// clock_gettime below), so a pause costs no time and the run stays fast and
// repeatable.
//
// Input: writes: a byte b < 0x80 and b + 1 bytes, written on at once;
// b >= 0x80 the same with b - 0x80 + 1 bytes, then a silence; a write of a
// request with its CRC made right when b's 0x40 bit is set as well, so that
// the CRC check lets the fuzzer's requests through.
//
// Beyond the sanitizers: the slave's answers are whole RTU frames of its
// address with a sound CRC. (How many frames the slave ends is not judged:
// a stall of the machine longer than the line's silence is a silence too.)
#include "device/modbusrtuslave.h"
#include "fuzzalarmflags.h"
#include "services/alarmmodbusserver.h"
#include "tests/fuzzinput.h"

#include <QDeadlineTimer>
#include <QModbusServer>
#include <QSerialPort>

#include <atomic>
#include <cerrno>
#include <climits>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

using fuzzing::require;

namespace {

constexpr int unitAddress = 17;
// Beyond the silence of any baud rate (4 ms at 9600 baud).
constexpr qint64 silenceNs = 10'000'000;
// Bounds a wait for bytes to cross the pseudo terminal: the kernel hands
// them over within microseconds; this is far beyond, short of the
// fuzzer's time-out.
constexpr int crossingMs = 2000;

std::atomic<qint64> clockOffsetNs{0};

int masterFd = -1;
QSerialPort *slavePort = nullptr;
AlarmModbusServer *flags = nullptr;
ModbusRtuSlave *slave = nullptr;
qint64 writtenBytes = 0; // by the slave's port, as it reports them
qint64 readBytes = 0; // from the line
bool answersComplete = true; // the bytes last taken are all the port reported

quint16 crc16(const QByteArray &bytes)
{
    quint16 crc = 0xFFFF;
    for (char byte : bytes) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    return crc;
}

void processEvents()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Waits up to crossingMs for `events` on `fd`; true when they came.
bool waitFor(int fd, short events)
{
    pollfd side{fd, events, 0};
    const QDeadlineTimer deadline(crossingMs);
    return fuzzing::restartInterrupted(
                   [&] { return ::poll(&side, 1, int(deadline.remainingTime())); })
            == 1;
}

// Lets the slave read `bytes` written to the line.
void deliver(const QByteArray &bytes)
{
    for (qint64 at = 0; at < bytes.size();) {
        const ssize_t put = fuzzing::restartInterrupted([&] {
            return ::write(masterFd, bytes.constData() + at, size_t(bytes.size() - at));
        });
        require(put > 0 || errno == EAGAIN, "a write to the line");
        if (put > 0)
            at += put;
        else
            processEvents(); // the line is full until the slave reads
    }
    // Waits only for the kernel to hand the bytes over, then lets the port
    // take them.
    require(waitFor(int(slavePort->handle()), POLLIN), "the bytes cross the line");
    processEvents();
}

// A silence on the line: the slave ends the frame and answers it.
void endFrame()
{
    clockOffsetNs += silenceNs;
    processEvents();
    // The answer goes out once the port may write.
    if (slavePort->bytesToWrite() > 0)
        slavePort->waitForBytesWritten(crossingMs);
}

// The bytes the slave has written to the line since the last call: waits
// for the kernel to hand over as many as the port has reported written in
// all. The port may report a write late (never from within its own report),
// so bytes may be read before they are reported.
QByteArray takeAnswers()
{
    QByteArray answers;
    char bytes[1024];
    for (;;) {
        const ssize_t got = fuzzing::restartInterrupted(
                [&] { return ::read(masterFd, bytes, sizeof bytes); });
        if (got > 0) {
            answers.append(bytes, int(got));
            readBytes += got;
            continue;
        }
        if (readBytes >= writtenBytes)
            break;
        require(waitFor(masterFd, POLLIN), "the answer crosses the line");
    }
    answersComplete = readBytes == writtenBytes;
    return answers;
}

// True when `answers` is a run of whole answer frames of the slave.
bool wholeAnswers(const QByteArray &answers)
{
    // Each answer is address, function, data, CRC; read answers carry their
    // byte count, exceptions one code, the echoing writes four bytes.
    for (int at = 0; at < answers.size();) {
        if (answers.size() - at < 5 || quint8(answers[at]) != unitAddress)
            return false;
        const quint8 function = quint8(answers[at + 1]);
        int size = 0;
        if (function & 0x80)
            size = 5;
        else if ((function >= 1 && function <= 4) || function == 0x0C || function == 0x11
                 || function == 0x17)
            size = 5 + quint8(answers[at + 2]);
        else
            return true; // another function's answer: its CRC is not judged here
        if (answers.size() - at < size)
            return false;
        const QByteArray body = answers.mid(at, size - 2);
        const quint16 crc = crc16(body);
        if (quint8(answers[at + size - 2]) != (crc & 0xFF)
            || quint8(answers[at + size - 1]) != (crc >> 8))
            return false;
        at += size;
    }
    return true;
}

} // namespace

// The monotonic clocks read the system's time plus the silences this
// program has made. Qt's timers and elapsed timers read CLOCK_MONOTONIC;
// this definition takes the place of the C library's for the whole process.
extern "C" int clock_gettime(clockid_t clock, struct timespec *time) noexcept
{
    const long result = ::syscall(SYS_clock_gettime, clock, time);
    if (result == 0
        && (clock == CLOCK_MONOTONIC || clock == CLOCK_MONOTONIC_COARSE
            || clock == CLOCK_MONOTONIC_RAW || clock == CLOCK_BOOTTIME)) {
        const qint64 ns = qint64(time->tv_nsec) + clockOffsetNs.load();
        time->tv_sec += ns / 1'000'000'000;
        time->tv_nsec = long(ns % 1'000'000'000);
    }
    return int(result);
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzing::initApplication("fuzz_modbusrturequests");
    int slaveFd = -1;
    char name[PATH_MAX];
    require(::openpty(&masterFd, &slaveFd, name, nullptr, nullptr) == 0, "a pseudo terminal");
    // Raw both ways, and the master never blocks.
    termios raw{};
    ::tcgetattr(masterFd, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(masterFd, TCSANOW, &raw);
    ::fcntl(masterFd, F_SETFL, ::fcntl(masterFd, F_GETFL) | O_NONBLOCK);

    flags = new AlarmModbusServer(AlarmModbusServer::Rtu, unitAddress);
    flags->serialPortName = QString::fromLocal8Bit(name);
    flags->serialBaudRate = 115200;
    startWithOneFlag(flags);
    slave = flags->findChild<ModbusRtuSlave *>();
    require(slave && slave->state() == QModbusDevice::ConnectedState, "the slave is on the line");
    slavePort = slave->findChild<QSerialPort *>();
    require(slavePort, "the slave's port");
    QObject::connect(slavePort, &QSerialPort::bytesWritten,
                     [](qint64 bytes) { writtenBytes += bytes; });
    // The slave's own descriptor is the one it reads; this one only keeps
    // the line open.
    ::close(slaveFd);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzzing::Input input(data, size);
    // What an earlier input left on the line ends before this one.
    endFrame();
    QByteArray answers = takeAnswers();

    while (!input.atEnd()) {
        const std::uint8_t head = input.byte();
        QByteArray piece = input.bytes(std::size_t(head & 0x3F) + 1);
        if (piece.isEmpty())
            break;
        if (head & 0x40) {
            const quint16 crc = crc16(piece);
            piece += char(crc & 0xFF);
            piece += char(crc >> 8);
        }
        deliver(piece);
        if (head & 0x80)
            endFrame();
    }
    endFrame();
    answers = takeAnswers();
    // Judged when the line holds just what the port reported written: bytes
    // reported late may belong to an answer that is still crossing.
    if (answersComplete)
        require(wholeAnswers(answers), "answers are whole frames");
    // A diagnostics request may have put the slave into listen-only mode,
    // which would silence it for every later input.
    slave->setValue(QModbusServer::ListenOnlyMode, false);
    return 0;
}
