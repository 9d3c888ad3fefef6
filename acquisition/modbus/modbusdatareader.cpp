/*
 * Runs a Modbus poll loop. restart() connects, and the client's change to the connected state
 * starts a pass. Each finished reply asks for the next channel's block through readNext. Once the
 * period timer has flagged results as due and a pass is complete, the collected peaks are emitted
 * and polling starts again at channel 0. A loss stops the timer, forgets the request in flight and
 * arms the single-shot reconnect timer.
 */
#include "acquisition/modbus/modbusdatareader.h"

#include "acquisition/peakrecords.h"

#include <QModbusDataUnit>
#include <QModbusReply>
#include <QModbusTcpClient>
#include <QTimer>

#include <cmath>
#include <cstring>

Q_LOGGING_CATEGORY(logModbusDataReader, "ModbusDataReader")

namespace {

// Emissions further apart than this are marked in the debug log.
constexpr qint64 lateEmissionMs = 15;

} // namespace

ModbusDataReader::ModbusDataReader(QHostAddress host, quint16 port, quint16 auxPort, quint16 rate,
                                   DeviceType type, const QVector<int> &channelIds,
                                   QVector<SearchParams>, const QByteArray &, const QByteArray &,
                                   QObject *parent)
    : DataReader(parent)
    , host(host)
    , port(port)
    , auxPort(auxPort)
    , rate(rate)
    , layout(layoutOf(type))
    , type(type)
    , channelIds(channelIds)
    , client(new QModbusTcpClient(this))
    , periodTimer(new QTimer(this))
    , reconnectTimer(new QTimer(this))
{
    periodTimer->setTimerType(Qt::PreciseTimer);
    reconnectTimer->setSingleShot(true);
    // Made once: a second connection of any of these would put a second
    // request in flight after every reconnection.
    connect(client, &QModbusClient::stateChanged, this, &ModbusDataReader::readReady);
    connect(client, &QModbusClient::errorOccurred, this, [](QModbusDevice::Error error) {
        qCDebug(logModbusDataReader) << "error happened :" << error;
    });
    connect(this, &ModbusDataReader::readNext, this, &ModbusDataReader::sendRequest);
    connect(periodTimer, &QTimer::timeout, this, &ModbusDataReader::emitResults);
    connect(reconnectTimer, &QTimer::timeout, this, &ModbusDataReader::connectModbus);
}

ModbusDataReader::~ModbusDataReader()
{
    // Disconnecting first keeps the state change caused by disconnectDevice() below from reaching
    // readReady() during destruction.
    disconnect(client, nullptr, this, nullptr);
    if (client->state() == QModbusDevice::ConnectedState
        || client->state() == QModbusDevice::ConnectingState)
        client->disconnectDevice();
}

ModbusDataReader::Layout ModbusDataReader::layoutOf(DeviceType type)
{
    // "Modbus 100Hz" keeps two further registers per value that are not used.
    if (type == DeviceModbus100Hz)
        return {80, 4, 80};
    return {256, 2, 60};
}

std::vector<double> ModbusDataReader::decodePeaks(const QVector<quint16> &registers, Layout layout)
{
    std::vector<double> peaks;
    const auto reg
            = [&registers](int i) -> quint32 { return i < registers.size() ? registers.at(i) : 0; };
    // The 100 Hz layout reads 80 registers in steps of 4, giving 20 values from register pairs
    // 0–1, 4–5 … 76–77. The other layout gives 30 values from pairs 0–1 … 58–59.
    for (int i = 0; i + 1 < layout.registerCount; i += layout.valueStep) {
        // Registers missing from a short answer read as 0, which decodes to 0.0 nm and is dropped
        // by the range check.
        const quint32 word = reg(i) | (reg(i + 1) << 16);
        float nm = 0.0f;
        static_assert(sizeof nm == sizeof word, "single precision is 32 bits");
        std::memcpy(&nm, &word, sizeof nm);
        if (std::isfinite(nm) && nm > 1500.0f && nm < 1600.0f)
            peaks.push_back(double(nm));
    }
    return peaks;
}

void ModbusDataReader::restart()
{
    connectModbus();
}

void ModbusDataReader::stop()
{
    // Cleared before the disconnection, so that readReady() ignores the state changes it causes
    // instead of starting a reconnection.
    running = false;
    lost = false;
    reconnectTimer->stop();
    periodTimer->stop();
    pending = nullptr; // a reply finished by the disconnection is dropped
    if (client->state() != QModbusDevice::UnconnectedState)
        client->disconnectDevice();
    emit stopped(true);
}

void ModbusDataReader::connectModbus()
{
    running = true;
    client->setConnectionParameter(QModbusDevice::NetworkPortParameter, modbusPort);
    client->setConnectionParameter(QModbusDevice::NetworkAddressParameter, host.toString());
    // When the client is already connecting or connected, no new attempt is made. A
    // connectDevice() that fails at once goes through the same loss path as a dropped link.
    if (client->state() == QModbusDevice::UnconnectedState && !client->connectDevice()) {
        qCDebug(logModbusDataReader) << "Connection error: " << client->errorString();
        onLoss();
    }
    qCDebug(logModbusDataReader) << "State:" << client->state();
}

void ModbusDataReader::readReady(QModbusDevice::State state)
{
    if (!running)
        return;
    if (state == QModbusDevice::UnconnectedState) {
        onLoss();
        return;
    }
    if (state != QModbusDevice::ConnectedState)
        return;

    reconnectTimer->stop();
    if (lost) {
        lost = false;
        emit logMessage(tr("Повторное соединение с прибором установлено."));
    }
    // A pass cut by a loss is dropped: the first emission after it is whole.
    cursor = 0;
    sensors.clear();
    channels.clear();
    resultsDue = false;
    pending = nullptr;
    periodTimer->start(rate);
    sinceEmission.start();
    // readNext is connected inside this object in the GUI thread, so the first request is sent
    // before this returns.
    emit readNext();
}

void ModbusDataReader::onLoss()
{
    periodTimer->stop();
    // Forgetting the request in flight makes onNewData() drop its late finished signal.
    pending = nullptr;
    if (!lost) {
        lost = true;
        emit logMessage(tr("Потеряно соединение с прибором."));
    }
    // Re-armed after each loss, including each failed attempt, so retries repeat every
    // reconnectDelayMs.
    reconnectTimer->start(reconnectDelayMs);
}

void ModbusDataReader::emitResults()
{
    // This only sets a flag. The emission happens in sendRequest() once the pass in progress is
    // complete, so a pass is never cut short.
    resultsDue = true;
}

void ModbusDataReader::emitCollection()
{
    emit getSensors(sensors);
    emit getRawSensors(channels);
    sensors.clear();
    channels.clear();
    cursor = 0;
    resultsDue = false;
    const qint64 elapsedMs = sinceEmission.restart();
    qCDebug(logModbusDataReader) << "elapsed: " << elapsedMs;
    if (elapsedMs > lateEmissionMs)
        qCDebug(logModbusDataReader) << "TOOO LOOONG!!!!";
}

void ModbusDataReader::sendRequest()
{
    if (!running || pending || client->state() != QModbusDevice::ConnectedState)
        return;
    // With 4 channels and the 256-register stride, the pass ends when cursor reaches 4. Until the
    // timer has fired, the block at register 1001 + 4 × 256 = 2025 is requested again and again.
    if (cursor == channelIds.size() && resultsDue)
        emitCollection();

    // Past the last channel this asks for the block beyond it, whose answer
    // is dropped: it keeps the device polled until the period is over.
    const QModbusDataUnit unit(QModbusDataUnit::InputRegisters,
                               baseRegister + layout.blockStride * cursor, layout.registerCount);
    QModbusReply *reply = client->sendReadRequest(unit, unitId);
    if (!reply) {
        qCDebug(logModbusDataReader) << "Request error: " << client->errorString();
        return;
    }
    pending = reply;
    connect(reply, &QModbusReply::finished, this, &ModbusDataReader::onNewData);
}

void ModbusDataReader::onNewData()
{
    auto *reply = qobject_cast<QModbusReply *>(sender());
    if (!reply)
        return;
    reply->deleteLater();
    if (reply != pending) // finished by a disconnection that was already handled
        return;
    pending = nullptr;
    // A cursor at the channel count means this reply answered the request past the last channel.
    // Its data are ignored and the cursor is left for sendRequest() to check.
    if (cursor == channelIds.size()) {
        emit readNext();
        return;
    }
    // The cursor advances before the answer is checked, so a channel whose request failed is
    // skipped in this pass, not retried.
    ++cursor;

    if (reply->error() == QModbusDevice::NoError) {
        const QModbusDataUnit unit = reply->result();
        std::vector<double> peaks = decodePeaks(unit.values(), layout);
        // The channel comes from the answer's start address, not from the cursor. With stride 256,
        // start address 1513 gives offset 512 and position 2.
        const int offset = unit.startAddress() - baseRegister;
        const int position = offset / layout.blockStride;
        if (offset < 0 || position >= channelIds.size())
            qCDebug(logModbusDataReader) << "Answer for unknown register" << unit.startAddress();
        else
            appendPeakChannel(channelIds.at(position), std::move(peaks), channels, sensors);
    } else if (reply->error() == QModbusDevice::ProtocolError) {
        // The exception code is read from the data: Qt's exceptionCode() loads
        // the flagged function code as its enum, out of the enum's range.
        const QByteArray exception = reply->rawResult().data();
        qCDebug(logModbusDataReader).noquote()
                << tr("Read response error: %1 (Modbus exception: 0x%2)")
                           .arg(reply->errorString())
                           .arg(exception.isEmpty() ? 0 : int(quint8(exception.at(0))), -1, 16);
    } else {
        qCDebug(logModbusDataReader).noquote() << tr("Read response error: %1 (code: 0x%2)")
                                                          .arg(reply->errorString())
                                                          .arg(int(reply->error()), -1, 16);
    }
    // Every answer, failed or not, leads to the next request, which keeps the loop going with one
    // request at a time.
    emit readNext();
}
