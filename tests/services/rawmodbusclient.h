#pragma once

#include <QByteArray>
#include <QTcpSocket>

// A Modbus TCP client that sends frames byte for byte as a test builds
// them, including ones no library client would send. Its waits spin the
// calling thread's event loop, so a server in the same thread keeps
// answering.
class RawModbusClient
{
public:
    // Connects to 127.0.0.1:port; `connected()` tells whether that worked.
    explicit RawModbusClient(quint16 port);

    bool connected() const { return socket.state() == QAbstractSocket::ConnectedState; }

    // A frame of `pdu` for `unit`, whose length field says `pdu.size() + 1 +
    // lengthError`.
    static QByteArray frame(quint16 transactionId, quint8 unit, const QByteArray &pdu,
                            int lengthError = 0);
    // The PDU of a read of `count` entries from `start` with `function`.
    static QByteArray readPdu(quint8 function, quint16 start, quint16 count);

    void send(const QByteArray &bytes);
    // The next reply frame as it came, from the transaction id on; empty when
    // none came within `timeoutMs` or the server closed the connection.
    QByteArray nextReply(int timeoutMs = 10000);
    // Waits until the server has closed the connection.
    bool waitClosed(int timeoutMs = 10000);

    // From now on only writes: at most one byte of the replies is taken from
    // the kernel, so they pile up at the server.
    void stopReading();
    // Queues `count` more requests `pdu` for `unit` once the earlier ones have left
    // this process, and waits for progress; false once the server has closed
    // the connection.
    bool pipeline(quint8 unit, const QByteArray &pdu, int count);

private:
    QTcpSocket socket;
    quint16 nextTransactionId = 1;
};
