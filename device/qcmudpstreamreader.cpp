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
