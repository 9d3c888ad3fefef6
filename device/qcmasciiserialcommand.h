#pragma once

#include "device/qcmasciitransportcommand.h"

#include <QLoggingCategory>
#include <QSerialPort>
#include <QTimer>

Q_DECLARE_LOGGING_CATEGORY(logQcmAsciiSerialCommand)

// A command over a serial line (8 data bits, no parity, one stop bit, no
// flow control). The port is opened for each attempt and closed after it;
// a port that does not open is tried again after 0-99 ms until the run ends.
class QcmAsciiSerialCommand : public QcmAsciiTransportCommand
{
    Q_OBJECT

public:
    QcmAsciiSerialCommand(const QByteArray &command, RequestFunction requestPreMod,
                          CompleteFunction answerComplete, AnswerFunction answerPostMod,
                          bool waitResult, qint64 timeout, int tryCount, const QByteArray &attach,
                          const QString &portName, QSerialPort::BaudRate baudRate,
                          QObject *parent = nullptr);

public slots:
    void connectDevice() override;
    void onNetworkError(QSerialPort::SerialPortError error);

signals:
    void deviceConnected();

protected:
    bool hasTransport() const override;
    void dropTransport() override;
    void closeTransport() override;
    void writePart(const QByteArray &part) override;
    QByteArray readReceived(int maxBytes) override;
    const QLoggingCategory &logCategory() const override;

private:
    void closePortIfOpen();

    QString portName;
    int baudRate;
    QSerialPort *port; // child of the command
    // The one pending retry of a failed open; restarting it replaces the
    // earlier retry, so an attempt never runs two open loops.
    QTimer openRetryTimer;
};
