#include "plugins/serialbridge/serialbridgeimplposix.h"

#include "plugins/serialbridge/linesettings.h"

#include <QDir>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Waits until `fd` is ready for `events` or `deadline` passes; answers the revents
// (0 on time-out, -1 on a poll failure with errno set).
int waitFor(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero())
            return 0;
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        timespec ts;
        ts.tv_sec = time_t(ns / 1000000000);
        ts.tv_nsec = long(ns % 1000000000);
        pollfd p{fd, events, 0};
        const int r = ppoll(&p, 1, &ts, nullptr);
        if (r > 0)
            return p.revents;
        if (r == 0)
            return 0;
        if (errno != EINTR)
            return -1;
    }
}

// `start` plus the line time of `bytes` characters at the port's rate and frame,
// plus the slack.
Clock::time_point ioDeadline(Clock::time_point start, int fd, long long bytes)
{
    long long ms = SerialBridgeImplPosix::writeSlackMs;
    LineSettings line;
    if (line.readFrom(fd) && line.ospeed > 0)
        ms += bytes * line.bitsPerCharacter() * 1000 / line.ospeed;
    return start + std::chrono::milliseconds(ms);
}

} // namespace

SerialBridgeImplPosix::SerialBridgeImplPosix(QObject *) { }

SerialBridgeImplPosix::~SerialBridgeImplPosix() = default;

void SerialBridgeImplPosix::recordError(int err)
{
    lastError = QString::fromLocal8Bit(std::strerror(err));
}

QString SerialBridgeImplPosix::getLastError()
{
    return lastError;
}

DevDes_t SerialBridgeImplPosix::open(QString name, int mode)
{
    int access = 0;
    if ((mode & 3) == 3)
        access = O_RDWR;
    else if (mode & 1)
        access = O_RDONLY;
    else if (mode & 2)
        access = O_WRONLY;
    else
        return 0;

    const QString path = QDir::isAbsolutePath(name) ? name : QStringLiteral("/dev/") + name;
    int fd = ::open(QFile::encodeName(path).constData(),
                    access | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        recordError(errno);
        return 0;
    }
    // 0 means "no port" to the caller, so the descriptor moves above the standard ones.
    if (fd < 3) {
        const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
        const int err = errno;
        ::close(fd);
        if (moved < 0) {
            recordError(err);
            return 0;
        }
        fd = moved;
    }
    auto refuse = [&](int err) {
        ::close(fd);
        recordError(err);
        return DevDes_t(0);
    };
    if (!isatty(fd))
        return refuse(ENOTTY);
    // TIOCEXCL keeps other users out, but root ignores it; the lock covers that case.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0)
        return refuse(errno == EWOULDBLOCK ? EBUSY : errno);
    LineSettings line;
    if (!line.readFrom(fd))
        return refuse(errno);
    line.makeRaw();
    if (!line.writeTo(fd))
        return refuse(errno);
    ioctl(fd, TIOCEXCL);
    recordError(0);
    return fd;
}

bool SerialBridgeImplPosix::close(DevDes_t dev)
{
    if (dev == 0)
        return false;
    const int fd = int(dev);
    // The exclusive flag outlives the descriptor on a pseudo-terminal whose other
    // end stays open, so it is lifted before the close.
    ioctl(fd, TIOCNXCL);
    const bool ok = ::close(fd) == 0;
    recordError(ok ? 0 : errno);
    return ok;
}

int SerialBridgeImplPosix::read(DevDes_t dev, char *buffer, int size, int timeout)
{
    if (dev == 0 || size <= 0)
        return 0;
    const int fd = int(dev);
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout < 2 ? 1 : timeout);
    int got = 0;
    bool waitingForFirst = true;
    for (;;) {
        const ssize_t n = ::read(fd, buffer + got, size_t(size - got));
        if (n > 0) {
            got += int(n);
            waitingForFirst = false;
            if (got == size)
                return got;
            continue;
        }
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            // End of file (a hung-up terminal) or EIO (a pseudo-terminal whose
            // other end closed): every further read would fail the same way at once.
            recordError(n == 0 ? EIO : errno);
            return got > 0 ? got : lineLost;
        }
        if (errno == EINTR)
            continue;
        auto until = deadline;
        if (!waitingForFirst)
            until = std::min(deadline, Clock::now() + std::chrono::milliseconds(interByteGapMs));
        const int ready = waitFor(fd, POLLIN, until);
        if (ready == 0)
            return got;
        if (ready < 0) {
            recordError(errno);
            return got;
        }
        if (!(ready & POLLIN)) {
            // POLLHUP, POLLERR or POLLNVAL with nothing left to read.
            recordError(EIO);
            return got > 0 ? got : lineLost;
        }
    }
}

int SerialBridgeImplPosix::write(DevDes_t dev, char *data, int size)
{
    if (dev == 0 || size <= 0)
        return 0;
    const int fd = int(dev);
    // The deadline counts from here, but costs a kernel call: worked out only
    // when the line does not take the bytes at once.
    const auto start = Clock::now();
    std::optional<Clock::time_point> deadline;
    int sent = 0;
    while (sent < size) {
        const ssize_t n = ::write(fd, data + sent, size_t(size - sent));
        if (n > 0) {
            sent += int(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN) {
            recordError(errno);
            return sent;
        }
        if (!deadline)
            deadline = ioDeadline(start, fd, size);
        const int ready = waitFor(fd, POLLOUT, *deadline);
        if (ready == 0) {
            recordError(ETIMEDOUT);
            return sent;
        }
        if (ready < 0 || !(ready & POLLOUT)) {
            recordError(ready < 0 ? errno : EIO);
            return sent;
        }
    }
    return sent;
}

bool SerialBridgeImplPosix::flush(DevDes_t dev)
{
    const int fd = int(dev);
    int pending = 0;
    if (dev == 0 || ioctl(fd, TIOCOUTQ, &pending) != 0) {
        recordError(dev == 0 ? EBADF : errno);
        return false;
    }
    // tcdrain() would wait without limit behind an XOFF; poll the queue instead.
    const auto deadline = ioDeadline(Clock::now(), fd, pending);
    constexpr timespec step{0, 1000000}; // 1 ms
    while (pending > 0) {
        if (Clock::now() >= deadline) {
            recordError(ETIMEDOUT);
            return false;
        }
        nanosleep(&step, nullptr);
        if (ioctl(fd, TIOCOUTQ, &pending) != 0) {
            recordError(errno);
            return false;
        }
    }
    return true;
}

bool SerialBridgeImplPosix::setCOMOptions(DevDes_t dev, QHash<QString, QVariant> *options)
{
    if (dev == 0 || !options)
        return false;
    const int fd = int(dev);
    LineSettings line;
    if (!line.readFrom(fd)) {
        recordError(errno);
        return false;
    }
    if (!line.applyOptions(*options))
        return false;
    if (!line.writeTo(fd)) {
        recordError(errno);
        return false;
    }
    // Modem lines: a pseudo-terminal refuses these, which changes nothing for it.
    int lines = TIOCM_DTR | TIOCM_RTS;
    ioctl(fd, line.hardwareFlow() ? TIOCMBIS : TIOCMBIC, &lines);
    recordError(0);
    return true;
}

bool SerialBridgeImplPosix::getCOMOptions(DevDes_t dev, QHash<QString, QVariant> *options)
{
    if (!options)
        return false;
    if (dev == 0)
        return true;
    LineSettings line;
    if (line.readFrom(int(dev)))
        line.storeOptions(options);
    else
        recordError(errno);
    return true;
}
