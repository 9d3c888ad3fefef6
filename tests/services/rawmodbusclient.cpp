/*
 * Builds Modbus TCP frames byte by byte and moves them over one QTcpSocket. Every wait goes
 * through waitForSocket, which spins a nested event loop for at most 100 ms and then returns. The
 * connect, reply, close and pipeline loops therefore check their own deadlines and the socket
 * state after each spin, so a server running in the same thread is served between them.
 */
#include "rawmodbusclient.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

namespace {

// Longest wait for one event before the caller's deadline is looked at
// again.
constexpr int eventWaitMs = 100;

// High byte first, as the Modbus TCP header and the PDU fields are laid out.
void appendBigEndian16(QByteArray &bytes, quint16 value)
{
    bytes.append(char(value >> 8));
    bytes.append(char(value & 0xFF));
}

// Spins the event loop until the socket reports something or eventWaitMs
// pass.
void waitForSocket(QTcpSocket &socket)
{
    QEventLoop loop;
    QObject::connect(&socket, &QTcpSocket::readyRead, &loop, &QEventLoop::quit);
    QObject::connect(&socket, &QTcpSocket::bytesWritten, &loop, &QEventLoop::quit);
    QObject::connect(&socket, &QTcpSocket::disconnected, &loop, &QEventLoop::quit);
    QObject::connect(&socket, &QTcpSocket::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(eventWaitMs, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

RawModbusClient::RawModbusClient(quint16 port)
{
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    QDeadlineTimer deadline(10000);
    // The loop stops once the socket has connected, once a refusal has put it back in
    // UnconnectedState, or after 10 s. Callers then check connected().
    while (socket.state() != QAbstractSocket::ConnectedState
           && socket.state() != QAbstractSocket::UnconnectedState && !deadline.hasExpired())
        waitForSocket(socket);
}

QByteArray RawModbusClient::frame(quint16 transactionId, quint8 unit, const QByteArray &pdu,
                                  int lengthError)
{
    QByteArray bytes;
    // The MBAP header is the transaction id, protocol id 0, and a length that counts the unit byte
    // and the PDU. For example, a 5-byte read PDU gives length 6, or 4 with lengthError -2.
    appendBigEndian16(bytes, transactionId);
    appendBigEndian16(bytes, 0);
    appendBigEndian16(bytes, quint16(pdu.size() + 1 + lengthError));
    bytes.append(char(unit));
    return bytes + pdu;
}

QByteArray RawModbusClient::readPdu(quint8 function, quint16 start, quint16 count)
{
    // One function byte, then start and count as 16-bit fields, five bytes in all. For example,
    // readPdu(2, 0, 16) gives 02 0000 0010.
    QByteArray pdu(1, char(function));
    appendBigEndian16(pdu, start);
    appendBigEndian16(pdu, count);
    return pdu;
}

void RawModbusClient::send(const QByteArray &bytes)
{
    socket.write(bytes);
}

QByteArray RawModbusClient::nextReply(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    forever {
        const QByteArray header = socket.peek(6);
        if (header.size() == 6) {
            // The length field counts everything after itself, so a whole frame is 6 + length
            // bytes. A 00 01 00 00 00 03 header needs 9 bytes. peek leaves a partial frame
            // buffered until the rest arrives, and a frame that came in before a close is still
            // returned before the connection state is looked at.
            const int length = quint8(header[4]) << 8 | quint8(header[5]);
            if (socket.bytesAvailable() >= 6 + length)
                return socket.read(6 + length);
        }
        if (!connected() || deadline.hasExpired())
            return {};
        waitForSocket(socket);
    }
}

bool RawModbusClient::waitClosed(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (connected() && !deadline.hasExpired())
        waitForSocket(socket);
    return !connected();
}

void RawModbusClient::stopReading()
{
    // Once the one-byte buffer is full, QTcpSocket stops taking data from the kernel. The kernel's
    // receive buffer then fills, and TCP flow control holds the replies back at the server.
    socket.setReadBufferSize(1);
}

bool RawModbusClient::pipeline(quint8 unit, const QByteArray &pdu, int count)
{
    // A new batch is written only after the previous one has been handed to the kernel, so at most
    // one batch waits in this process. Transaction ids keep counting across batches and wrap at
    // 65535.
    if (connected() && socket.bytesToWrite() == 0) {
        QByteArray batch;
        for (int i = 0; i < count; ++i)
            batch += frame(nextTransactionId++, unit, pdu);
        socket.write(batch);
    }
    // The wait runs even when nothing was written, so that pending writes and a close by the
    // server can make progress before the state is reported.
    waitForSocket(socket);
    return connected();
}
