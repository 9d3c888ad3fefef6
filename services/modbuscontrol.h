#pragma once

#include "app/varnmodule.h"
#include "app/messagethrottle.h"

#include <QLoggingCategory>
#include <QModbusDataUnit>
#include <QModbusDevice>
#include <QMutex>
#include <QTimer>

Q_DECLARE_LOGGING_CATEGORY(logModbusControl)

class ModbusTcpTransport;

// Lets a remote Modbus TCP client start and stop acquisition (holding
// register 0), spectrum recording (1) and sensor-data recording (2): every
// client write into one of them becomes the command's signal with the value
// written, 0 meaning stop, also when the value did not change. Registers 3
// to 9 exist but command nothing. Each client write is reported with the
// client's address, as Modbus has no login: in the operator's pane, and in
// the log file through logModbusControl, so that after a restart it still
// shows who started or stopped what. The log-file lines of one client host
// are throttled: the first at once, then one per clientWriteLogIntervalMs,
// the last write held back then written with the count of those held.
//
// Lives in the GUI thread with its server, whose reports reach it directly.
class ModbusControl : public VarnModule
{
    Q_OBJECT

public:
    // Holding registers 0 .. registerCount - 1.
    static constexpr int registerCount = 10;
    // The module's group in AppSettings, shared with the settings dialog.
    static inline const QString settingsGroup = QStringLiteral("ModbusControl");
    // A client that writes in a loop would fill the log file; one that a
    // person or a plant sequence drives writes a few times a minute, and a
    // burst within the interval still leaves its first and last write.
    static constexpr qint64 clientWriteLogIntervalMs = 1000;

    explicit ModbusControl(QObject *parent = nullptr);
    ~ModbusControl() override;

    MODULE_STATUS status() override;

public slots:
    void restoreSettings() override;
    void restoreData() override;
    void saveSettings() override;
    void saveData() override;

    void setWorking(bool _working);
    void onStateChanged(int _state);
    void onErrorOccurred(QModbusDevice::Error _error);
    // A client wrote `_size` entries of `_register` from `_address`: acts on
    // each command register among them, in address order.
    void onDataWritten(QModbusDataUnit::RegisterType _register, int _address, int _size);

signals:
    void toggleSpectrumWriting(int _flag);
    void toggleAquisition(int _flag);
    void toggleDataWriting(int _flag);

private:
    void logClientWrite(const QString &client, int function, const QModbusDataUnit &unit);
    void writeOwedLogLines();

    QMutex lock; // guards the server's settings and the start/stop decision, and the two below
    ModbusTcpTransport *server; // child
    QString listenAddress; // as last restored
    int listenPort = 0; // as last restored; one outside 1 .. 65535 is refused
    MessageThrottle clientWriteLog{clientWriteLogIntervalMs}; // keyed by the client's host
    QTimer owedLogTimer; // single shot, clientWriteLogIntervalMs: on while counts are owed
};
