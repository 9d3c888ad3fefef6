/*
 * Supplies the serial-port side of a transport command. The port is configured once in the
 * constructor. connectDevice opens it and on success emits deviceConnected, which is wired to
 * sendCommand; on failure it retries after a short random pause. Writes and reads go straight to
 * the port, and readyRead feeds readAnswer only when a result is awaited. Both ways of ending an
 * attempt close the port and stop any pending open retry.
 */
#include "device/qcmasciiserialcommand.h"

#include <QRandomGenerator>

#include <utility>

Q_LOGGING_CATEGORY(logQcmAsciiSerialCommand, "QcmAsciiSerialCommand", QtDebugMsg)

QcmAsciiSerialCommand::QcmAsciiSerialCommand(const QByteArray &command,
                                             RequestFunction requestPreMod,
                                             CompleteFunction answerComplete,
                                             AnswerFunction answerPostMod, bool waitResult,
                                             qint64 timeout, int tryCount, const QByteArray &attach,
                                             const QString &portName,
                                             QSerialPort::BaudRate baudRate, QObject *parent)
    : QcmAsciiTransportCommand(command, std::move(requestPreMod), std::move(answerComplete),
                               std::move(answerPostMod), waitResult, timeout, tryCount, attach,
                               parent)
    , portName(portName)
    , baudRate(baudRate)
    , port(new QSerialPort(this))
{
    openRetryTimer.setSingleShot(true);
    connect(&openRetryTimer, &QTimer::timeout, this, &QcmAsciiSerialCommand::connectDevice);

    connect(port, &QSerialPort::errorOccurred, this, &QcmAsciiSerialCommand::onNetworkError);
    connect(this, &QcmAsciiSerialCommand::deviceConnected, this,
            &QcmAsciiSerialCommand::sendCommand);
    connect(port, &QIODevice::bytesWritten, this, &QcmAsciiSerialCommand::onBytesWritten);
    if (waitResult)
        connect(port, &QIODevice::readyRead, this, &QcmAsciiSerialCommand::readAnswer);

    port->setPortName(portName);
    port->setBaudRate(baudRate, QSerialPort::AllDirections);
    startInactivityTimer();
}

void QcmAsciiSerialCommand::connectDevice()
{
    if (isFinished())
        return;
    if (port->open(QIODevice::ReadWrite)) {
        qCInfo(logQcmAsciiSerialCommand)
                << "Device connected for the command:" << shortForm(command()) << ", attempt N"
                << attemptNumber();
        emit deviceConnected();
        return;
    }
    qCWarning(logQcmAsciiSerialCommand)
            << "Can not connect to device for the command:" << shortForm(command()) << ", attempt N"
            << attemptNumber();
    // A uniform delay of 0-99 ms, so that several commands waiting for the
    // same port do not retry in step.
    const quint64 delayMs = (quint64(QRandomGenerator::global()->generate()) * 100) >> 32;
    // The retries go on until isFinished stops the chain at the top of this method, or until
    // closePortIfOpen stops the timer.
    openRetryTimer.start(static_cast<int>(delayMs));
}

void QcmAsciiSerialCommand::onNetworkError(QSerialPort::SerialPortError error)
{
    // The port reports NoError whenever it clears its error state.
    if (error == QSerialPort::NoError)
        return;
    qCCritical(logQcmAsciiSerialCommand) << "SerialPortError, code =" << error;
}

bool QcmAsciiSerialCommand::hasTransport() const
{
    // The constructor always creates the port, so a transport always exists.
    return true;
}

void QcmAsciiSerialCommand::closePortIfOpen()
{
    // Stopping the timer first keeps a pending retry from reopening the port after the attempt has
    // ended.
    openRetryTimer.stop();
    if (port->isOpen())
        port->close();
}

void QcmAsciiSerialCommand::dropTransport()
{
    // A serial port has no separate abort, so dropping and closing do the same thing.
    closePortIfOpen();
}

void QcmAsciiSerialCommand::closeTransport()
{
    closePortIfOpen();
}

void QcmAsciiSerialCommand::writePart(const QByteArray &part)
{
    port->write(part);
}

QByteArray QcmAsciiSerialCommand::readReceived(int maxBytes)
{
    // QIODevice::read sets aside the whole count it is given, so ask only
    // for what is there.
    return port->read(qMin<qint64>(maxBytes, port->bytesAvailable()));
}

const QLoggingCategory &QcmAsciiSerialCommand::logCategory() const
{
    return logQcmAsciiSerialCommand();
}
