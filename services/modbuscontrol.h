#pragma once

#include "app/varnmodule.h"
#include "services/clientwritelog.h"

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
// shows who started or stopped what. In the log file every write that
// changes what a register holds has its own line; repeats and a flood are
// counted per client host (ClientWriteLog says how). What is held back is
// written by writeHeldBackLines, which the owner calls before the log file
// ends, and at the latest by the destructor (then to the console only).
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

    explicit ModbusControl(QObject *parent = nullptr);
    ~ModbusControl() override;

    MODULE_STATUS status() override;

    // Writes the log-file lines held back for repeats and floods now, with
    // their counts: for the program's close, while the log file is written.
    void writeHeldBackLines();
    // The clock of the log-file lines' rate and intervals (tests).
    void setLogClock(const ClientWriteLog::Clock &clockMs);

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
    void logClientWrite(const QString &client, int function, const QModbusDataUnit &unit,
                        bool changed);
    void writeLogLines(const QStringList &lines);
    void writeDueLogLines();
    void scheduleHeldBackLines();

    QMutex lock; // guards the server's settings and the start/stop decision, and the two below
    ModbusTcpTransport *server; // child
    QString listenAddress; // as last restored
    int listenPort = 0; // as last restored; one outside 1 .. 65535 is refused
    ClientWriteLog clientWriteLog;
    QTimer heldBackTimer; // single shot, until the next held-back line may be due
};
