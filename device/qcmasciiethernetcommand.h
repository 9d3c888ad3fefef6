#pragma once

#include "device/qcmasciitransportcommand.h"

#include <QAbstractSocket>
#include <QHostAddress>
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(logQcmAsciiEthernetCommand)

// A command over a TCP connection or to a UDP peer. A UDP socket is
// connected to the peer only to fix it: every part goes out as one
// datagram, and only datagrams from the peer's host and port count as
// answer.
class QcmAsciiEthernetCommand : public QcmAsciiTransportCommand
{
    Q_OBJECT

public:
    QcmAsciiEthernetCommand(const QByteArray &command, RequestFunction requestPreMod,
                            CompleteFunction answerComplete, AnswerFunction answerPostMod,
                            bool waitResult, qint64 timeout, int tryCount, const QByteArray &attach,
                            const QHostAddress &host, quint16 port,
                            QAbstractSocket::SocketType socketType, bool bindFirst,
                            quint16 localPort, QAbstractSocket::BindMode bindMode,
                            QObject *parent = nullptr);

public slots:
    void connectDevice() override;
    void onNetworkError(QAbstractSocket::SocketError error);

protected:
    bool hasTransport() const override;
    void dropTransport() override;
    void closeTransport() override;
    void writePart(const QByteArray &part) override;
    QByteArray readReceived(int maxBytes) override;
    const QLoggingCategory &logCategory() const override;

private:
    QHostAddress host;
    quint16 port;
    bool bindFirst;
    quint16 localPort;
    QAbstractSocket::BindMode bindMode;
    QAbstractSocket *socket = nullptr; // child of the command; null for an unsupported type
};
