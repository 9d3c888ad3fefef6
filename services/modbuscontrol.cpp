/*
 * Runs a Modbus TCP server of ten holding registers and turns client writes into acquisition and
 * recording signals. ControlServer notes each request's client and function code, then reports
 * every successful write. The module's lambda first logs that write and then passes it to
 * onDataWritten, where registers 0 to 2 become toggle signals. setWorking starts and stops the
 * server from a snapshot taken under the lock, and state changes come back through onStateChanged
 * as statusChanged. Log-file lines pass through clientWriteLog, and heldBackTimer is re-armed
 * after each change to it, so held-back lines are written when due.
 */
#include "services/modbuscontrol.h"

#include "app/appsettings.h"
#include "device/modbustcptransport.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QMutexLocker>

#include <functional>

Q_LOGGING_CATEGORY(logModbusControl, "ModbusControl")

namespace {

const QString defaultAddress = QStringLiteral("127.0.0.1");
constexpr int defaultPort = 503;
constexpr int defaultSlaveId = 1;

// Commands by holding register; registers from commandCount on command
// nothing.
constexpr int commandCount = 3;
// Indexed by register address. QT_TRANSLATE_NOOP only marks the text; tr() in onDataWritten
// translates it under the same ModbusControl context.
const char *const startMessages[commandCount] = {
        QT_TRANSLATE_NOOP("ModbusControl", "Modbus Управление: получена команда запуска опроса"),
        QT_TRANSLATE_NOOP("ModbusControl",
                          "Modbus Управление: получена команда запуска записи спектра"),
        QT_TRANSLATE_NOOP("ModbusControl",
                          "Modbus Управление: получена команда запуска записи данных датчиков"),
};
const char *const stopMessages[commandCount] = {
        QT_TRANSLATE_NOOP("ModbusControl", "Modbus Управление: получена команда остановки опроса"),
        QT_TRANSLATE_NOOP("ModbusControl",
                          "Modbus Управление: получена команда остановки записи спектра"),
        QT_TRANSLATE_NOOP("ModbusControl",
                          "Modbus Управление: получена команда остановки записи данных датчиков"),
};

// QHostAddress parses only numeric addresses, so the name localhost is checked separately; any
// other host name counts as not loopback.
bool isLoopback(const QString &address)
{
    return QHostAddress(address).isLoopback()
            || address.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0;
}

// The TCP server with a report of every client write that succeeded,
// changed or not (Qt's dataWritten reports changes only), of who made it and
// whether it changed what a register holds. A write is made while its
// request is answered, so the request in hand is the one whose write is
// reported.
class ControlServer : public ModbusTcpTransport
{
public:
    using WriteReport = std::function<void(const QString &client, int function,
                                           const QModbusDataUnit &unit, bool changed)>;

    ControlServer(QObject *parent, WriteReport report)
        : ModbusTcpTransport(parent)
        , report(std::move(report))
    { }

protected:
    QModbusResponse processRequest(const QModbusPdu &request) override
    {
        // Saved for writeData, which the base calls while it answers this same request.
        client = requestingClient();
        if (client.isEmpty())
            client = QCoreApplication::translate("ModbusControl", "unknown client");
        function = request.functionCode();
        return ModbusTcpTransport::processRequest(request);
    }

    bool writeData(const QModbusDataUnit &unit) override
    {
        // A write outside the map fails below, whatever this read gave.
        QModbusDataUnit before(unit.registerType(), unit.startAddress(), unit.valueCount());
        // If this read fails, the write counts as changed. Example: register 0 holds 1 and a
        // client writes 1, so before equals the values and changed is false, yet the report still
        // goes out.
        const bool readBefore = ModbusTcpTransport::data(&before);
        if (!ModbusTcpTransport::writeData(unit))
            return false;
        report(client, function, unit, !readBefore || before.values() != unit.values());
        return true;
    }

private:
    WriteReport report;
    QString client;
    int function = 0;
};

} // namespace

// The report logs the write before onDataWritten emits any command signal, so the log line comes
// before the action.
ModbusControl::ModbusControl(QObject *parent)
    : VarnModule(parent)
    , server(new ControlServer(this,
                               [this](const QString &client, int function,
                                      const QModbusDataUnit &unit, bool changed) {
                                   logClientWrite(client, function, unit, changed);
                                   onDataWritten(unit.registerType(), unit.startAddress(),
                                                 int(unit.valueCount()));
                               }))
{
    // Only holding registers 0 to registerCount - 1 exist; the map has no other table.
    QModbusDataUnitMap map;
    map.insert(QModbusDataUnit::HoldingRegisters,
               QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 0, registerCount));
    server->setMap(map);
    connect(server, &QModbusDevice::stateChanged, this,
            [this](QModbusDevice::State state) { onStateChanged(state); });
    connect(server, &QModbusDevice::errorOccurred, this, &ModbusControl::onErrorOccurred);
    heldBackTimer.setSingleShot(true);
    // Each timeout writes the lines now due and re-arms the timer for the next one.
    connect(&heldBackTimer, &QTimer::timeout, this, &ModbusControl::writeDueLogLines);
}

ModbusControl::~ModbusControl()
{
    // The closing state change must not reach a half-destroyed module.
    server->disconnect(this);
    server->disconnectDevice();
    // The last resort for what came after writeHeldBackLines: by now the
    // log file has ended, but the console still shows it.
    writeLogLines(clientWriteLog.takeAll());
}

void ModbusControl::writeHeldBackLines()
{
    // Rescheduling after takeAll keeps the timer in step with whatever the log still holds.
    writeLogLines(clientWriteLog.takeAll());
    scheduleHeldBackLines();
}

void ModbusControl::setLogClock(const ClientWriteLog::Clock &clockMs)
{
    // Assignment discards the old log, including any lines it held back.
    clientWriteLog = ClientWriteLog(clockMs);
    scheduleHeldBackLines();
}

MODULE_STATUS ModbusControl::status()
{
    QMutexLocker locker(&lock);
    return server->state() == QModbusDevice::ConnectedState ? MODULE_WORKING : MODULE_STOPPED;
}

void ModbusControl::restoreSettings()
{
    // Settings are read before the lock is taken; only the stored copies and the server parameters
    // change under it.
    AppSettings &settings = AppSettings::instance();
    const QString address
            = settings.value(settingsGroup, QStringLiteral("addr"), defaultAddress).toString();
    const int port = settings.value(settingsGroup, QStringLiteral("port"), defaultPort).toInt();
    const int slaveId
            = settings.value(settingsGroup, QStringLiteral("slaveId"), defaultSlaveId).toInt();

    QMutexLocker locker(&lock);
    listenAddress = address;
    listenPort = port;
    // A listening server keeps its socket: the values apply at its next start.
    server->setConnectionParameter(QModbusDevice::NetworkAddressParameter, address);
    server->setConnectionParameter(QModbusDevice::NetworkPortParameter, port);
    server->setServerAddress(slaveId);
}

// Nothing to restore or save here; the settings dialog writes the module's group.
void ModbusControl::restoreData() { }

void ModbusControl::saveSettings() { }

void ModbusControl::saveData() { }

void ModbusControl::setWorking(bool _working)
{
    QMutexLocker locker(&lock);
    // A snapshot, so the decision below works on values that restoreSettings cannot change midway.
    const QModbusDevice::State state = server->state();
    const QString address = listenAddress;
    const int port = listenPort;
    // Released first: connectDevice and disconnectDevice report their state
    // changes synchronously, and a receiver may ask for status().
    locker.unlock();

    if (!_working) {
        // Only a connected server is stopped; one still connecting or closing is left alone.
        if (state == QModbusDevice::ConnectedState)
            server->disconnectDevice();
        return;
    }
    // Starting only from the unconnected state makes a repeated start a no-op.
    if (state != QModbusDevice::UnconnectedState)
        return;
    if (port < 1 || port > 65535) {
        // Port 0 would listen on whatever port the system picks.
        emit userLogMessage(tr("Modbus Control: port %1 cannot be listened on; set a port from 1 "
                               "to 65535 in its settings")
                                    .arg(port),
                            USR_LOG_ERROR);
        // Tells the owner the module stays stopped, since no state change will follow.
        emit statusChanged(MODULE_STOPPED);
        return;
    }
    // The warning does not block the start.
    if (!isLoopback(address))
        emit userLogMessage(tr("Modbus Control: listening on %1, beyond this computer; Modbus "
                               "has no login, so any client that reaches it can start and stop "
                               "acquisition and recording")
                                    .arg(address),
                            USR_LOG_WARNING);
    // Its state changes arrive through onStateChanged, which turns them into statusChanged.
    server->connectDevice();
}

void ModbusControl::onStateChanged(int _state)
{
    // Connecting and closing states emit nothing.
    if (_state == QModbusDevice::ConnectedState)
        emit statusChanged(MODULE_WORKING);
    else if (_state == QModbusDevice::UnconnectedState)
        emit statusChanged(MODULE_STOPPED);
}

void ModbusControl::onErrorOccurred(QModbusDevice::Error _error)
{
    emit userLogMessage(
            tr("Modbus Control error: %1, code = %2").arg(server->errorString()).arg(int(_error)),
            USR_LOG_ERROR);
}

void ModbusControl::onDataWritten(QModbusDataUnit::RegisterType _register, int _address, int _size)
{
    emit userLogMessage(tr("Modbus Control: has new data, table N %1, offset = %2, length = %3")
                                .arg(int(_register))
                                .arg(_address)
                                .arg(_size),
                        USR_LOG_INFO);

    bool anyCommand = false;
    // Example: 5 registers from 1 cover addresses 1 to 5. Registers 1 and 2 act, 3 to 5 are
    // skipped, and anyCommand becomes true.
    for (int address = _address; address < _address + _size; ++address) {
        if (address < 0 || address >= commandCount)
            continue;
        anyCommand = true;
        quint16 value = 0;
        // The server is flagged busy only for this read and cleared before any signal goes out.
        server->setValue(QModbusServer::DeviceBusy, 0xFFFF);
        const bool read = server->data(_register, quint16(address), &value);
        server->setValue(QModbusServer::DeviceBusy, 0);
        if (!read) {
            emit userLogMessage(tr("Modbus Control: read has been failed"), USR_LOG_WARNING);
            // A failed read ends the whole call: later registers and the unknown-command line are
            // skipped.
            return;
        }
        // Any nonzero value is a start, 0xFFFF as well as 1.
        emit userLogMessage(tr(value != 0 ? startMessages[address] : stopMessages[address]),
                            USR_LOG_INFO);
        // The loop admits only addresses 0 to commandCount - 1, so default handles register 2.
        switch (address) {
        case 0:
            emit toggleAquisition(value);
            break;
        case 1:
            emit toggleSpectrumWriting(value);
            break;
        default:
            emit toggleDataWriting(value);
            break;
        }
    }
    // Only when no written address was below commandCount, for example a write to register 5
    // alone.
    if (!anyCommand)
        emit userLogMessage(tr("Modbus Управление: получена неизвестная команда"), USR_LOG_INFO);
}

void ModbusControl::logClientWrite(const QString &client, int function, const QModbusDataUnit &unit,
                                   bool changed)
{
    QStringList values;
    for (quint16 value : unit.values())
        values.append(QString::number(value));
    const int first = unit.startAddress();
    const QString text = tr("Modbus Control: client %1 wrote with function 0x%2 registers %3 to "
                            "%4: %5")
                                 .arg(client)
                                 .arg(function, 2, 16, QLatin1Char('0'))
                                 .arg(first)
                                 .arg(first + int(unit.valueCount()) - 1)
                                 .arg(values.join(QLatin1String(", ")));
    emit userLogMessage(text, USR_LOG_INFO);
    // "address:port": a client that reconnects for every write is one kind.
    const QString host = client.left(client.lastIndexOf(QLatin1Char(':')));
    writeLogLines(clientWriteLog.add(host, text, changed));
    scheduleHeldBackLines();
}

void ModbusControl::writeLogLines(const QStringList &lines)
{
    // noquote keeps each line from being wrapped in quotes.
    for (const QString &line : lines)
        qCInfo(logModbusControl).noquote() << line;
}

void ModbusControl::writeDueLogLines()
{
    // After writing, the timer is re-armed for whatever is still held.
    writeLogLines(clientWriteLog.takeDue());
    scheduleHeldBackLines();
}

void ModbusControl::scheduleHeldBackLines()
{
    // A negative delay means nothing is held back, so the timer stops; otherwise it restarts from
    // now with the new delay.
    const qint64 dueMs = clientWriteLog.msUntilDue();
    if (dueMs < 0)
        heldBackTimer.stop();
    else
        heldBackTimer.start(int(dueMs));
}
