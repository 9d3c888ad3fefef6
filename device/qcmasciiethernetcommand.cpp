/*
 * Supplies the socket side of a transport command: the overrides here are what the
 * QcmAsciiTransportCommand base uses to connect, write a part, read received bytes, and close or
 * drop the socket. The constructor builds a TCP or UDP socket as a child and wires its connected
 * and bytesWritten signals, and readyRead when a result is awaited, to the base class's
 * sendCommand, onBytesWritten and readAnswer. For any other socket type the socket stays null,
 * which hasTransport reports. For UDP, readReceived keeps only datagrams whose sender matches the
 * configured host and port.
 */
#include "device/qcmasciiethernetcommand.h"

#include <QNetworkDatagram>
#include <QTcpSocket>
#include <QUdpSocket>

#include <utility>

Q_LOGGING_CATEGORY(logQcmAsciiEthernetCommand, "QcmAsciiEthernetCommand", QtDebugMsg)

QcmAsciiEthernetCommand::QcmAsciiEthernetCommand(
        const QByteArray &command, RequestFunction requestPreMod, CompleteFunction answerComplete,
        AnswerFunction answerPostMod, bool waitResult, qint64 timeout, int tryCount,
        const QByteArray &attach, const QHostAddress &host, quint16 port,
        QAbstractSocket::SocketType socketType, bool bindFirst, quint16 localPort,
        QAbstractSocket::BindMode bindMode, QObject *parent)
    : QcmAsciiTransportCommand(command, std::move(requestPreMod), std::move(answerComplete),
                               std::move(answerPostMod), waitResult, timeout, tryCount, attach,
                               parent)
    , host(host)
    , port(port)
    , bindFirst(bindFirst)
    , localPort(localPort)
    , bindMode(bindMode)
{
    // Any other type returns before any signal is connected and before the inactivity timer
    // starts.
    if (socketType == QAbstractSocket::TcpSocket)
        socket = new QTcpSocket(this);
    else if (socketType == QAbstractSocket::UdpSocket)
        socket = new QUdpSocket(this);
    else
        return;

    connect(socket, &QAbstractSocket::errorOccurred, this,
            &QcmAsciiEthernetCommand::onNetworkError);
    connect(socket, &QAbstractSocket::connected, this, &QcmAsciiEthernetCommand::sendCommand);
    connect(socket, &QIODevice::bytesWritten, this, &QcmAsciiEthernetCommand::onBytesWritten);
    if (waitResult)
        connect(socket, &QIODevice::readyRead, this, &QcmAsciiEthernetCommand::readAnswer);
    startInactivityTimer();
}

void QcmAsciiEthernetCommand::connectDevice()
{
    if (isFinished())
        return;
    if (bindFirst && !socket->bind(QHostAddress::Any, localPort, bindMode)) {
        // No connection in this attempt; the time-out rule ends it.
        qCWarning(logQcmAsciiEthernetCommand)
                << "Can not bind to the local port" << localPort
                << "for the command:" << shortForm(command()) << ", attempt N" << attemptNumber();
        return;
    }
    // Success reaches sendCommand through the connected signal wired in the constructor; a failure
    // arrives as errorOccurred, which only logs.
    socket->connectToHost(host, port, QIODevice::ReadWrite);
}

void QcmAsciiEthernetCommand::onNetworkError(QAbstractSocket::SocketError error)
{
    qCCritical(logQcmAsciiEthernetCommand) << "Error, code =" << error;
}

bool QcmAsciiEthernetCommand::hasTransport() const
{
    return socket != nullptr;
}

void QcmAsciiEthernetCommand::dropTransport()
{
    // abort discards unwritten data and resets at once, while closeTransport's close first lets
    // pending writes drain.
    socket->abort();
}

void QcmAsciiEthernetCommand::closeTransport()
{
    socket->close();
}

void QcmAsciiEthernetCommand::writePart(const QByteArray &part)
{
    socket->write(part);
}

QByteArray QcmAsciiEthernetCommand::readReceived(int maxBytes)
{
    auto *udp = qobject_cast<QUdpSocket *>(socket);
    // QIODevice::read sets aside the whole count it is given, so ask only
    // for what is there.
    if (!udp)
        return socket->read(qMin<qint64>(maxBytes, socket->bytesAvailable()));

    // The kernel filters a connected datagram socket, but not what was queued
    // before the peer was fixed; so check every sender here as well.
    QByteArray received;
    // A datagram is taken whole, so the total can pass maxBytes. For example, with maxBytes 100,
    // two 60-byte datagrams give 120 bytes, and the truncate below keeps 100 of them.
    while (received.size() < maxBytes && udp->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = udp->receiveDatagram();
        // TolerantConversion lets an IPv4 address match its IPv4-mapped IPv6 form, since the
        // socket may report either one.
        if (datagram.senderAddress().isEqual(host, QHostAddress::TolerantConversion)
            && datagram.senderPort() == port) {
            received += datagram.data();
        } else {
            qCDebug(logQcmAsciiEthernetCommand)
                    << "Datagram from" << datagram.senderAddress().toString()
                    << datagram.senderPort() << "dropped for the command:" << shortForm(command());
        }
    }
    received.truncate(maxBytes);
    return received;
}

const QLoggingCategory &QcmAsciiEthernetCommand::logCategory() const
{
    // Q_LOGGING_CATEGORY above defines this accessor, so the base class logs under this class's
    // category.
    return logQcmAsciiEthernetCommand();
}
