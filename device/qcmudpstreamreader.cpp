#include "device/qcmudpstreamreader.h"

#include <QHostAddress>
#include <QNetworkDatagram>
#include <QUdpSocket>

#include <utility>

Q_LOGGING_CATEGORY(logQcmUdpStreamReader, "QcmUdpStreamReader", QtDebugMsg)

QcmUdpStreamReader::QcmUdpStreamReader(quint16 port, QAbstractSocket::BindMode bindMode,
                                       StreamExtractor extractor, QObject *parent)
    : QObject(parent)
    , extractor(std::move(extractor))
    , socket(new QUdpSocket(this))
{
    if (!socket->bind(QHostAddress::Any, port, bindMode)) {
        qCCritical(logQcmUdpStreamReader)
                << "Unable to bind address and port. Error text:" << socket->errorString();
        socket->close();
    }
    // A measurement arrives as a burst of datagrams; while the reading thread
    // is busy the system's default buffer (about 200 kB) overflows and drops
    // them. The system caps the request at its own maximum.
    constexpr int receiveBufferBytes = 4 << 20;
    socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, receiveBufferBytes);
    // Linux reports twice what it grants, the rest being its bookkeeping.
    const int granted
            = socket->socketOption(QAbstractSocket::ReceiveBufferSizeSocketOption).toInt() / 2;
    if (socket->state() == QAbstractSocket::BoundState && granted < receiveBufferBytes) {
        qCWarning(logQcmUdpStreamReader).noquote()
                << QStringLiteral("The system grants a receive buffer of %1 kB of the %2 kB "
                                  "asked for (its limit is net.core.rmem_max): datagrams that "
                                  "come while the reader is busy may be lost")
                           .arg(granted / 1024)
                           .arg(receiveBufferBytes / 1024);
    }
    connect(socket, &QUdpSocket::readyRead, this, &QcmUdpStreamReader::onNewData);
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
    while (socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = socket->receiveDatagram();
        emit newData(datagram.data());
    }
}
