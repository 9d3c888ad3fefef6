#pragma once

#include "device/streamextractor.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QLoggingCategory>
#include <QObject>

class QUdpSocket;

Q_DECLARE_LOGGING_CATEGORY(logQcmUdpStreamReader)

// Emits every datagram that reaches a bound UDP port, one chunk per datagram.
// Event driven: it binds in the thread that builds it and then works in the
// thread it is moved to; its owner ends it by ending that thread's event
// loop.
class QcmUdpStreamReader : public QObject
{
    Q_OBJECT

public:
    // A measurement arrives as a burst of datagrams; while the reading thread
    // is busy the system's default buffer (about 200 kB) overflows and drops
    // them. 4 MB holds several measurements of the fastest family.
    static constexpr int defaultReceiveBufferBytes = 4 << 20;
    // What may be asked for: below 64 kB a single burst overflows the buffer;
    // past 256 MB the memory would be the machine's, not the stream's.
    static constexpr int minReceiveBufferBytes = 64 << 10;
    static constexpr int maxReceiveBufferBytes = 256 << 20;

    // `extractor` is kept for the reader interface but not applied: a
    // datagram is always whole. `receiveBufferBytes` is asked of the system,
    // within the bounds above; the system caps it at its own maximum, and
    // the log says when it grants less.
    QcmUdpStreamReader(quint16 port, QAbstractSocket::BindMode bindMode, StreamExtractor extractor,
                       QObject *parent = nullptr,
                       int receiveBufferBytes = defaultReceiveBufferBytes);
    ~QcmUdpStreamReader() override;

    // Marks the reader as ending; the work stops with the event loop.
    void abort();
    // How long an owner waits for the reader's thread to end, in ms.
    int latencyTime() const { return 100; }
    // The socket's inode, by which the system lists it; 0 when unbound. Set
    // at construction, so any thread may read it.
    quint64 socketInode() const { return inode; }
    // The receive buffer the system granted, in bytes; 0 when unbound.
    int grantedReceiveBufferBytes() const { return granted; }
    // Datagrams the system dropped for the socket of `inode` because its
    // receive buffer was full (Linux's count in /proc/net/udp and udp6); -1
    // when the system does not list the socket.
    static qint64 systemDrops(quint64 inode);

public slots:
    void onNewData();

signals:
    void newData(QByteArray data);

private:
    StreamExtractor extractor;
    bool aborting = false; // only written: nothing polls in an event-driven reader
    QUdpSocket *socket; // child: follows the reader into its thread
    quint64 inode = 0;
    int granted = 0;
};
