#include "device/modbusrtuslave.h"

#include <QModbusPdu>

#include <utility>

Q_LOGGING_CATEGORY(logModbusRtuSlave, "ModbusRtuSlave")

namespace {

// Unit address, function code and CRC: nothing shorter is a request.
constexpr int rtuMinFrameBytes = 4;
constexpr int rtuBroadcastAddress = 0;
// An RTU character is 11 bits on the line (start, 8 data, parity or a
// second stop bit, stop), whatever the port's framing.
constexpr qint64 rtuBitsPerCharacter = 11;
// Above 19200 baud the standard fixes the silence instead of letting it
// shrink with the character time, which a PC could not time anyway.
constexpr int rtuFixedSilenceAboveBaud = 19200;
constexpr qint64 rtuFixedSilenceNs = 1'750'000;
// The silence assumed when the port cannot tell its rate: that of 9600
// baud, the program's default line speed.
constexpr int rtuDefaultBaud = 9600;
// A master waits for each answer before it asks again, so one answer at
// most should be waiting to go out; more means the line no longer drains
// and further answers are dropped rather than piled up.
constexpr qint64 rtuMaxPendingReplyBytes = 4 * ModbusRtuSlave::maxFrameBytes;

// CRC-16 of the RTU standard (polynomial 0xA001 reflected, start 0xFFFF).
quint16 rtuCrc16(const char *bytes, int size)
{
    quint16 crc = 0xFFFF;
    for (int i = 0; i < size; ++i) {
        crc ^= quint8(bytes[i]);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    return crc;
}

qint64 rtuSilenceNs(int baudRate)
{
    if (baudRate > rtuFixedSilenceAboveBaud)
        return rtuFixedSilenceNs;
    // 3.5 characters, in ns: 3.5 * 11 bits * 1e9 / baud.
    return 35 * rtuBitsPerCharacter * 100'000'000 / baudRate;
}

} // namespace

ModbusRtuSlave::ModbusRtuSlave(QObject *parent)
    : QModbusServer(parent)
    , port(new QSerialPort(this))
{
    silenceTimer.setSingleShot(true);
    silenceTimer.setTimerType(Qt::PreciseTimer);
    connect(&silenceTimer, &QTimer::timeout, this, &ModbusRtuSlave::endFrame);
    reportTimer.setSingleShot(true);
    reportTimer.setInterval(int(reportIntervalMs));
    connect(&reportTimer, &QTimer::timeout, this, &ModbusRtuSlave::writeOwedReports);
    connect(port, &QIODevice::readyRead, this, &ModbusRtuSlave::onReadyRead);
    connect(port, &QSerialPort::errorOccurred, this, &ModbusRtuSlave::onPortError);
}

bool ModbusRtuSlave::open()
{
    port->setPortName(connectionParameter(SerialPortNameParameter).toString());
    port->setBaudRate(connectionParameter(SerialBaudRateParameter).toInt());
    port->setDataBits(QSerialPort::DataBits(connectionParameter(SerialDataBitsParameter).toInt()));
    port->setParity(QSerialPort::Parity(connectionParameter(SerialParityParameter).toInt()));
    port->setStopBits(QSerialPort::StopBits(connectionParameter(SerialStopBitsParameter).toInt()));
    port->setFlowControl(QSerialPort::NoFlowControl);
    if (!port->open(QIODevice::ReadWrite)) {
        setError(port->errorString(), ConnectionError);
        return false;
    }
    // Whatever waited on the line before we listened is no request to us.
    port->clear();
    frame.clear();
    overrun = false;
    const int baudRate = port->baudRate();
    silenceNs = rtuSilenceNs(baudRate > 0 ? baudRate : rtuDefaultBaud);
    // Whole milliseconds, rounded up: the timer must not end a frame early.
    silenceTimer.setInterval(int((silenceNs + 999'999) / 1'000'000));
    setState(ConnectedState);
    return true;
}

void ModbusRtuSlave::close()
{
    silenceTimer.stop();
    frame.clear();
    overrun = false;
    if (port->isOpen())
        port->close();
    setState(UnconnectedState);
}

void ModbusRtuSlave::onReadyRead()
{
    // At most what arrived since the last turn of the event loop: the port
    // hands its buffer over on every readyRead.
    const QByteArray bytes = port->readAll();
    if (bytes.isEmpty())
        return;
    // A silence whose timer has not had its turn yet still ends the frame
    // before these bytes.
    if ((!frame.isEmpty() || overrun) && sinceLastRead.nsecsElapsed() >= silenceNs)
        endFrame();
    sinceLastRead.start();
    silenceTimer.start();
    if (overrun)
        return;
    if (frame.size() + bytes.size() > maxFrameBytes) {
        overrun = true;
        frame.clear();
        return;
    }
    frame += bytes;
}

void ModbusRtuSlave::endFrame()
{
    silenceTimer.stop();
    ++frameCount;
    if (std::exchange(overrun, false)) {
        warnThrottled(QStringLiteral("A run of more than %1 bytes without a pause was dropped")
                              .arg(maxFrameBytes));
        return;
    }
    const QByteArray bytes = std::exchange(frame, QByteArray());
    if (bytes.size() < rtuMinFrameBytes) {
        warnThrottled(QStringLiteral("A frame too short to be a request was dropped"));
        return;
    }
    const int bodySize = bytes.size() - 2;
    // The CRC goes low byte first.
    const quint16 sentCrc
            = quint16(quint8(bytes.at(bodySize))) | (quint16(quint8(bytes.at(bodySize + 1))) << 8);
    if (rtuCrc16(bytes.constData(), bodySize) != sentCrc) {
        warnThrottled(QStringLiteral("A frame with a bad CRC was dropped"));
        return;
    }
    const int address = quint8(bytes.at(0));
    const bool broadcast = address == rtuBroadcastAddress;
    if (!broadcast && address != serverAddress())
        return; // another slave's traffic
    const auto function = QModbusPdu::FunctionCode(quint8(bytes.at(1)));
    const QByteArray data = bytes.mid(2, bodySize - 2);
    if (function == QModbusPdu::Diagnostics) {
        const int subFunction = data.size() >= 2 ? quint8(data.at(0)) << 8 | quint8(data.at(1)) : 0;
        report(QStringLiteral("diagnostics"),
               QStringLiteral("exception 01 to the master on %1: diagnostics (function 0x08, "
                              "sub-function 0x%2) are not served")
                       .arg(port->portName())
                       .arg(subFunction, 4, 16, QLatin1Char('0')));
        if (!broadcast)
            answer(QModbusExceptionResponse(function, QModbusExceptionResponse::IllegalFunction));
        return;
    }
    const QModbusResponse response = processRequest(QModbusRequest(function, data));
    if (broadcast || !response.isValid())
        return;
    answer(response);
}

void ModbusRtuSlave::answer(const QModbusResponse &response)
{
    if (port->bytesToWrite() > rtuMaxPendingReplyBytes) {
        warnThrottled(QStringLiteral("The line does not drain; an answer was dropped"));
        return;
    }
    QByteArray reply;
    reply.reserve(response.size() + 3);
    reply += char(serverAddress());
    reply += char(quint8(response.functionCode())
                  | (response.isException() ? QModbusPdu::ExceptionByte : 0));
    reply += response.data();
    const quint16 crc = rtuCrc16(reply.constData(), reply.size());
    reply += char(crc & 0xFF);
    reply += char(crc >> 8);
    port->write(reply);
}

void ModbusRtuSlave::onPortError(QSerialPort::SerialPortError error)
{
    // The port reports NoError whenever it clears its error state, and a
    // failure to open is reported by open().
    if (error == QSerialPort::NoError || state() != ConnectedState)
        return;
    const QString text = port->errorString();
    switch (error) {
    case QSerialPort::ResourceError:
        // The device went away, an adapter unplugged for instance.
        setError(text, ConnectionError);
        close();
        return;
    case QSerialPort::ReadError:
        setError(text, QModbusDevice::ReadError);
        return;
    case QSerialPort::WriteError:
        setError(text, QModbusDevice::WriteError);
        return;
    default:
        warnThrottled(text);
        return;
    }
}

void ModbusRtuSlave::report(const QString &kind, const QString &text)
{
    const QString line = throttle.line(kind, text);
    if (!line.isEmpty())
        qCWarning(logModbusRtuSlave).noquote() << line;
    if (throttle.owesCounts() && !reportTimer.isActive())
        reportTimer.start();
}

void ModbusRtuSlave::writeOwedReports()
{
    for (const MessageThrottle::Tail &tail : throttle.takeDue())
        qCWarning(logModbusRtuSlave).noquote() << tail.line;
    if (throttle.owesCounts())
        reportTimer.start();
}
