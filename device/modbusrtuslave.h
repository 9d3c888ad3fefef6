#pragma once

#include "app/messagethrottle.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QModbusServer>
#include <QSerialPort>
#include <QTimer>

Q_DECLARE_LOGGING_CATEGORY(logModbusRtuSlave)

// A Modbus RTU slave on a serial line. A frame ends where the line falls
// silent for 3.5 character times (a fixed 1.75 ms above 19200 baud), so a
// request is taken whole whatever its function code and processRequest()
// answers it; an unknown function thus gets the illegal-function exception.
// So does diagnostics (function 0x08), which processRequest() never sees:
// its sub-functions would switch the slave to listen-only, restart it or
// clear its counters from the line. The slave has no listen-only mode.
// Frames with a bad CRC, too short or too long are dropped without answer,
// frames for other units are ignored, broadcasts (unit 0) are processed and
// not answered. The serial settings are the connection parameters, applied
// by connectDevice().
//
// Dropped frames and refused requests are logged: the first of a kind at
// once, then one line per reportIntervalMs with the count of those held
// back.
//
// Lives in the thread that creates it and answers from its event loop. The
// silence is measured between this thread's reads, so a stalled event loop
// can merge two frames or split one; the CRC check then drops them and the
// master's retry gets through.
class ModbusRtuSlave : public QModbusServer
{
    Q_OBJECT

public:
    // The RTU standard's largest frame: unit address, a PDU of at most 253
    // bytes, CRC. A longer run without silence is noise or a foreign
    // protocol; it is dropped whole.
    static constexpr int maxFrameBytes = 256;
    // A master can send a bad frame many times a second: one line of each
    // kind per 10 s keeps the log readable and still shows that it goes on.
    static constexpr qint64 reportIntervalMs = 10000;

    explicit ModbusRtuSlave(QObject *parent = nullptr);

    bool processesBroadcast() const override { return true; }

    // Frames the silence has ended since construction, whatever became of
    // them.
    quint64 framesReceived() const { return frameCount; }

protected:
    bool open() override;
    void close() override;

private:
    void onReadyRead();
    void onPortError(QSerialPort::SerialPortError error);
    void endFrame();
    void answer(const QModbusResponse &response);
    // Logs `text`, a report of kind `kind`, through the throttle.
    void report(const QString &kind, const QString &text);
    void warnThrottled(const QString &text) { report(text, text); }
    void writeOwedReports();

    QSerialPort *const port; // child
    QTimer silenceTimer; // single shot: ends the frame once the line stays quiet
    QTimer reportTimer; // single shot, reportIntervalMs: on while counts are owed
    QElapsedTimer sinceLastRead;
    qint64 silenceNs = 0; // 3.5 character times at the port's baud rate
    QByteArray frame; // bytes since the last silence, at most maxFrameBytes
    bool overrun = false; // the run passed maxFrameBytes; dropped up to the next silence
    quint64 frameCount = 0;
    MessageThrottle throttle{reportIntervalMs}; // dropped frames repeat at the line's rate
};
