#pragma once

#include <QString>
#include <QtGlobal>

// One accepted TCP connection read and written straight through the
// operating system's socket calls, without Qt's socket buffers: every read()
// and write() is one system call and nothing is copied or queued on our
// side. A server that answers a whole batch of requests with one write pays
// two calls per batch, where QTcpSocket adds a buffer probe per read and a
// notifier switch (an event-loop wake-up) per write.
//
// The socket is non-blocking; the owner watches descriptor() with
// QSocketNotifiers in its own thread's event loop.
class NativeTcpConnection
{
public:
    // Takes over `descriptor`, an accepted, connected TCP socket, and makes it
    // non-blocking with Nagle's algorithm off (replies leave whole).
    explicit NativeTcpConnection(qintptr descriptor);
    ~NativeTcpConnection();

    NativeTcpConnection(const NativeTcpConnection &) = delete;
    NativeTcpConnection &operator=(const NativeTcpConnection &) = delete;

    qintptr descriptor() const { return socketDescriptor; }
    // "address:port" of the other end.
    QString peer() const { return peerText; }

    // The bytes read into `data`, at most `maxSize`; 0 when none are waiting;
    // -1 once the other end has closed or the connection failed.
    qint64 read(char *data, qint64 maxSize);
    // The bytes the kernel took, 0 when its buffer is full; -1 when the
    // connection failed.
    qint64 write(const char *data, qint64 size);
    // Ends our sending side: the other end reads an end of stream after what
    // was sent before; reading goes on. False when the connection failed.
    bool shutdownSending();
    // Closes the socket at once; nothing of the connection is kept on our
    // side.
    void close();

private:
    qintptr socketDescriptor;
    QString peerText;
};
