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
    // `extractor` is kept for the reader interface but not applied: a
    // datagram is always whole.
    QcmUdpStreamReader(quint16 port, QAbstractSocket::BindMode bindMode, StreamExtractor extractor,
                       QObject *parent = nullptr);
    ~QcmUdpStreamReader() override;

    // Marks the reader as ending; the work stops with the event loop.
    void abort();
    // How long an owner waits for the reader's thread to end, in ms.
    int latencyTime() const { return 100; }
    // The socket's inode, by which the system lists it; 0 when unbound. Set
    // at construction, so any thread may read it.
    quint64 socketInode() const { return inode; }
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
};
