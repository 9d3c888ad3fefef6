/*
 * Receives datagrams on a UDP port bound to any address and emits each datagram's payload through
 * newData as it arrives. The constructor binds the socket, asks for a receive buffer clamped to
 * the class's bounds, and logs when the system grants less. It also records the socket's inode,
 * which systemDrops looks up in the kernel's UDP tables to read how many datagrams the system
 * dropped for that socket.
 */
#include "device/qcmudpstreamreader.h"

#include <QFile>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QUdpSocket>

#include <sys/stat.h>

#include <utility>

Q_LOGGING_CATEGORY(logQcmUdpStreamReader, "QcmUdpStreamReader", QtDebugMsg)

QcmUdpStreamReader::QcmUdpStreamReader(quint16 port, QAbstractSocket::BindMode bindMode,
                                       StreamExtractor extractor, QObject *parent,
                                       int receiveBufferBytes)
    : QObject(parent)
    , extractor(std::move(extractor))
    , socket(new QUdpSocket(this))
{
    // A failed bind leaves a closed socket; the later steps check for the bound state before
    // querying the system.
    if (!socket->bind(QHostAddress::Any, port, bindMode)) {
        qCCritical(logQcmUdpStreamReader)
                << "Unable to bind address and port. Error text:" << socket->errorString();
        socket->close();
    }
    // The size is clamped first, so the warning compares the grant with what was actually asked
    // for.
    receiveBufferBytes = qBound(minReceiveBufferBytes, receiveBufferBytes, maxReceiveBufferBytes);
    socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, receiveBufferBytes);
    // Linux reports twice what it grants, the rest being its bookkeeping.
    if (socket->state() == QAbstractSocket::BoundState)
        granted = socket->socketOption(QAbstractSocket::ReceiveBufferSizeSocketOption).toInt() / 2;
    // For example, asking for 4096 kB and being granted 1024 kB logs "1024 kB of the 4096 kB".
    if (granted > 0 && granted < receiveBufferBytes) {
        qCWarning(logQcmUdpStreamReader).noquote()
                << QStringLiteral("The system grants a receive buffer of %1 kB of the %2 kB "
                                  "asked for (its limit is net.core.rmem_max): datagrams that "
                                  "come while the reader is busy may be lost")
                           .arg(granted / 1024)
                           .arg(receiveBufferBytes / 1024);
    }
    // The inode identifies this socket in the /proc tables; systemDrops treats an inode of 0 as
    // unknown.
    struct stat status;
    if (socket->state() == QAbstractSocket::BoundState
        && fstat(int(socket->socketDescriptor()), &status) == 0)
        inode = quint64(status.st_ino);
    connect(socket, &QUdpSocket::readyRead, this, &QcmUdpStreamReader::onNewData);
}

qint64 QcmUdpStreamReader::systemDrops(quint64 inode)
{
    // -1 means the drop count could not be read: there is no inode, no readable table, or no
    // matching line.
    if (inode == 0)
        return -1;
    const QByteArray wanted = QByteArray::number(inode);
    // A socket bound to any address is an IPv6 one that also takes IPv4.
    for (const char *table : {"/proc/net/udp6", "/proc/net/udp"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // sl, local and remote address, st, queues, timer, retransmits, uid,
        // timeout, inode, ref, pointer, drops.
        constexpr int inodeField = 9;
        constexpr int dropsField = 12;
        for (const QByteArray &line : file.readAll().split('\n')) {
            // simplified collapses the column padding so the fields split on single spaces; lines
            // too short to hold the drops field, such as the empty one after the last newline, are
            // skipped.
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() > dropsField && fields.at(inodeField) == wanted)
                return fields.at(dropsField).toLongLong();
        }
    }
    return -1;
}

QcmUdpStreamReader::~QcmUdpStreamReader()
{
    abort();
}

void QcmUdpStreamReader::abort()
{
    aborting = true;
}

void QcmUdpStreamReader::onNewData()
{
    // All pending datagrams are drained in one pass, so a single readyRead handles every datagram
    // that arrived together.
    while (socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = socket->receiveDatagram();
        emit newData(datagram.data());
    }
}
