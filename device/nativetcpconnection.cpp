/*
 * Wraps an accepted socket descriptor in thin, non-blocking calls and maps each platform's error
 * codes onto three outcomes: bytes moved, nothing possible now (0), or the connection is over
 * (-1). The constructor turns on non-blocking mode and TCP_NODELAY and records the peer text once.
 * Every later call first checks the descriptor against -1, which close() sets, so calls after
 * close() return -1 or false without reaching the system. The helpers in the anonymous namespace
 * hide the Windows and POSIX differences in error codes and socket setup.
 */
#include "device/nativetcpconnection.h"

#include <QHostAddress>

#ifdef Q_OS_WIN
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_WIN
using NativeSocket = SOCKET;
// Reads the thread's last Winsock error, so it must run straight after the failing call.
bool wouldBlock()
{
    return WSAGetLastError() == WSAEWOULDBLOCK;
}
bool interrupted()
{
    return WSAGetLastError() == WSAEINTR;
}
#else
using NativeSocket = int;
// Both names are checked because a system may give them different values.
bool wouldBlock()
{
    return errno == EAGAIN || errno == EWOULDBLOCK;
}
bool interrupted()
{
    return errno == EINTR;
}
#endif

// One call takes at most this much: the counts of recv() and send() are
// int on Windows.
constexpr qint64 maxCallBytes = 1 << 30;

void makeNonBlocking(NativeSocket socket)
{
#ifdef Q_OS_WIN
    u_long nonBlocking = 1;
    ::ioctlsocket(socket, FIONBIO, &nonBlocking);
#else
    // The current flags are read first so that O_NONBLOCK is added to them rather than put in
    // their place.
    const int flags = ::fcntl(socket, F_GETFL);
    if (flags != -1)
        ::fcntl(socket, F_SETFL, flags | O_NONBLOCK);
#endif
    // TCP_NODELAY sends each write at once instead of holding small segments back to join them.
    const int noDelay = 1;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&noDelay),
                 sizeof noDelay);
}

QString peerOfSocket(NativeSocket socket)
{
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    // If getpeername fails, for example because the socket is already disconnected, the text is
    // "?" instead of an address.
    if (::getpeername(socket, reinterpret_cast<sockaddr *>(&address), &size) != 0)
        return QStringLiteral("?");
    const QHostAddress host(reinterpret_cast<const sockaddr *>(&address));
    quint16 port = 0;
    if (address.ss_family == AF_INET)
        port = ntohs(reinterpret_cast<const sockaddr_in *>(&address)->sin_port);
    else if (address.ss_family == AF_INET6)
        port = ntohs(reinterpret_cast<const sockaddr_in6 *>(&address)->sin6_port);
    return QStringLiteral("%1:%2").arg(host.toString()).arg(port);
}

} // namespace

NativeTcpConnection::NativeTcpConnection(qintptr descriptor)
    : socketDescriptor(descriptor)
{
    makeNonBlocking(NativeSocket(descriptor));
    // The peer text is taken once here, so peer() still answers after close().
    peerText = peerOfSocket(NativeSocket(descriptor));
}

NativeTcpConnection::~NativeTcpConnection()
{
    close();
}

qint64 NativeTcpConnection::read(char *data, qint64 maxSize)
{
    if (socketDescriptor == -1)
        return -1;
    // The loop repeats only when a signal interrupted the call; every other outcome returns.
    for (;;) {
#ifdef Q_OS_WIN
        // Each call is capped at maxCallBytes (1 GiB), so a request for 3 GiB returns at most 1
        // GiB and the caller reads again.
        const qint64 got
                = ::recv(NativeSocket(socketDescriptor), data, int(qMin(maxSize, maxCallBytes)), 0);
#else
        const qint64 got = ::recv(NativeSocket(socketDescriptor), data,
                                  size_t(qMin(maxSize, maxCallBytes)), 0);
#endif
        if (got > 0)
            return got;
        // recv gives 0 both at end of stream and for a zero-size request, so 0 means a close only
        // when bytes were asked for.
        if (got == 0)
            return maxSize > 0 ? -1 : 0; // end of stream
        if (interrupted())
            continue;
        // Would-block means the kernel holds nothing now, which is reported as 0; any other error
        // is -1.
        return wouldBlock() ? 0 : -1;
    }
}

qint64 NativeTcpConnection::write(const char *data, qint64 size)
{
    if (socketDescriptor == -1)
        return -1;
    for (;;) {
#ifdef Q_OS_WIN
        const qint64 sent
                = ::send(NativeSocket(socketDescriptor), data, int(qMin(size, maxCallBytes)), 0);
#else
        // No SIGPIPE for a client that has gone: the failure is reported.
        const qint64 sent = ::send(NativeSocket(socketDescriptor), data,
                                   size_t(qMin(size, maxCallBytes)), MSG_NOSIGNAL);
#endif
        // A partial send is returned as it is, and the caller writes the rest later.
        if (sent >= 0)
            return sent;
        if (interrupted())
            continue;
        return wouldBlock() ? 0 : -1;
    }
}

bool NativeTcpConnection::shutdownSending()
{
    if (socketDescriptor == -1)
        return false;
#ifdef Q_OS_WIN
    return ::shutdown(NativeSocket(socketDescriptor), SD_SEND) == 0;
#else
    return ::shutdown(NativeSocket(socketDescriptor), SHUT_WR) == 0;
#endif
}

void NativeTcpConnection::close()
{
    if (socketDescriptor == -1)
        return;
#ifdef Q_OS_WIN
    ::closesocket(NativeSocket(socketDescriptor));
#else
    ::close(NativeSocket(socketDescriptor));
#endif
    // Setting -1 makes close() idempotent, so the destructor's call after an explicit close does
    // nothing.
    socketDescriptor = -1;
}
