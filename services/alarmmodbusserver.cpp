/*
 * Builds a Modbus server over a TCP or RTU transport whose only mapped table is tableSize discrete
 * inputs, and keeps the health flags in it. Each setter looks up its flag code or id in one of
 * four offset lookups built from the address lists, and writes 0 or 1 at that offset. Replacing a
 * list carries set values to their new offsets and zeroes offsets that are left unused. Resets
 * mark fixed groups plus configured offsets and clear them in contiguous runs. Connection fields
 * are read only in start(), and state changes reach the caller through connected().
 */
#include "services/alarmmodbusserver.h"

#include "device/modbusrtuslave.h"
#include "device/modbustcptransport.h"

#include <QDataStream>
#include <QModbusDataUnit>
#include <QModbusPdu>
#include <QPair>
#include <QSerialPort>
#include <QSet>
#include <QVariant>

namespace {

// System flag codes of each reset group; the fixed address of a code is the
// code itself.
constexpr int deviceCodes[] = {0, 1, 2, 3, 6, 8, 15};
constexpr int stateCodes[] = {4, 5, 7, 9, 10};
// These three groups cover codes 0 to 15 once each; system entries 16 to 19 belong to no group, so
// resetState reaches them only through a configured offset.
constexpr int configCodes[] = {11, 12, 13, 14};

// True only for the five parity values of QSerialPort::Parity. Any other int, such as -1, makes
// applyConnectionParameters fall back to no parity.
bool validParity(int parity)
{
    switch (parity) {
    case QSerialPort::NoParity:
    case QSerialPort::EvenParity:
    case QSerialPort::OddParity:
    case QSerialPort::SpaceParity:
    case QSerialPort::MarkParity:
        return true;
    default:
        return false;
    }
}

// Anything other than these three QSerialPort stop-bit values, such as 0, falls back to one stop
// bit in applyConnectionParameters.
bool validStopBits(int stopBits)
{
    return stopBits == QSerialPort::OneStop || stopBits == QSerialPort::OneAndHalfStop
            || stopBits == QSerialPort::TwoStop;
}

// The function byte as it came off the wire. Qt's TCP server keeps a byte
// of 0x80 or more sign-extended, outside the FunctionCode range, so the
// inline accessors must not load it; the exported serialisation copies it
// out as a byte.
quint8 functionByte(const QModbusPdu &pdu)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << pdu;
    // Streaming the PDU writes the function byte first, so byte 0 is read back unsigned. An empty
    // result gives 0, which has no exception bit and goes on to the transport.
    return bytes.isEmpty() ? 0 : quint8(bytes.at(0));
}

// A transport that answers as the flag table needs, whatever carries the
// requests.
template<typename Transport>
class FlagTableTransport : public Transport
{
public:
    using Transport::Transport;

protected:
    QModbusResponse processRequest(const QModbusPdu &request) override
    {
        // A function byte with the exception bit set is no request. Qt would
        // take it for the function without the bit and find fault with the
        // data instead.
        const quint8 function = functionByte(request);
        // For example, a request with function byte 0x83 is answered as an IllegalFunction
        // exception for function 0x03 and never reaches the base transport.
        if (function & QModbusPdu::ExceptionByte)
            return QModbusExceptionResponse(QModbusPdu::FunctionCode(function & 0x7F),
                                            QModbusExceptionResponse::IllegalFunction);
        return Transport::processRequest(request);
    }
};

} // namespace

AlarmModbusServer::AlarmModbusServer(int type, int unitAddress, QObject *parent)
    : QObject(parent)
    , type(type)
    , unitAddress(unitAddress)
{
    // Any other type returns below with transport null, so no map or connection is set up, and
    // every member that checks transport does nothing.
    if (type == Tcp)
        transport = new FlagTableTransport<ModbusTcpTransport>(this);
    else if (type == Rtu)
        transport = new FlagTableTransport<ModbusRtuSlave>(this);
    else
        return;

    // The listen-only option stays off: the transports have no such mode.
    QModbusDataUnitMap map;
    // One block of tableSize discrete inputs from address 0, all starting at 0. No coils or
    // registers are mapped.
    map.insert(QModbusDataUnit::DiscreteInputs,
               QModbusDataUnit(QModbusDataUnit::DiscreteInputs, 0, tableSize));
    transport->setMap(map);
    // The signal carries QModbusDevice::State while onStateChanged takes an int, so a lambda
    // passes the value on.
    connect(transport, &QModbusDevice::stateChanged, this,
            [this](QModbusDevice::State state) { onStateChanged(state); });
    connect(transport, &QModbusDevice::errorOccurred, this, &AlarmModbusServer::onErrorDevice);
}

AlarmModbusServer::~AlarmModbusServer()
{
    if (transport) {
        // The transport's last state change must not reach a half-destroyed
        // server.
        transport->disconnect(this);
        transport->disconnectDevice();
    }
}

int AlarmModbusServer::flagAt(int address) const
{
    quint16 value = 0;
    // The range is checked before the quint16 cast, so -1 cannot wrap to 65535. A failing data()
    // call also yields -1.
    if (!transport || address < 0 || address >= tableSize
        || !transport->data(QModbusDataUnit::DiscreteInputs, quint16(address), &value))
        return -1;
    return value;
}

void AlarmModbusServer::start()
{
    // While connected, nothing is reapplied, so fields changed after the first start() are not
    // picked up by this call.
    if (!transport || transport->state() == QModbusDevice::ConnectedState)
        return;
    applyConnectionParameters();
    transport->setServerAddress(unitAddress);
    const bool opened = transport->connectDevice();
    // The result is reported at once. Later transitions arrive through onStateChanged and can emit
    // connected() again.
    deviceState = opened ? QModbusDevice::ConnectedState : QModbusDevice::UnconnectedState;
    emit connected(opened);
}

void AlarmModbusServer::applyConnectionParameters()
{
    // TCP uses only address and port; the serial fields are ignored.
    if (type == Tcp) {
        transport->setConnectionParameter(QModbusDevice::NetworkAddressParameter, tcpAddress);
        transport->setConnectionParameter(QModbusDevice::NetworkPortParameter, tcpPort);
        return;
    }
    transport->setConnectionParameter(QModbusDevice::SerialPortNameParameter, serialPortName);
    transport->setConnectionParameter(QModbusDevice::SerialBaudRateParameter,
                                      serialBaudRate > 0 ? serialBaudRate : 9600);
    // Data bits outside 5..8, such as -1, become 8.
    transport->setConnectionParameter(
            QModbusDevice::SerialDataBitsParameter,
            serialDataBits >= 5 && serialDataBits <= 8 ? serialDataBits : int(QSerialPort::Data8));
    transport->setConnectionParameter(QModbusDevice::SerialParityParameter,
                                      validParity(serialParity) ? serialParity
                                                                : int(QSerialPort::NoParity));
    transport->setConnectionParameter(QModbusDevice::SerialStopBitsParameter,
                                      validStopBits(serialStopBits) ? serialStopBits
                                                                    : int(QSerialPort::OneStop));
}

// Nothing is emitted here; a disconnection is reported only through onStateChanged.
void AlarmModbusServer::stop()
{
    if (transport && transport->state() == QModbusDevice::ConnectedState)
        transport->disconnectDevice();
}

void AlarmModbusServer::resetState(bool _device, bool _state, bool _config)
{
    if (!transport)
        return;
    // The fixed addresses of each group, and also where the group's flags
    // are configured, so that a moved flag does not keep its old value.
    QVector<bool> marked(tableSize, false);
    // A code marks its fixed address and, when it is configured, its listed offset. For example, a
    // device reset with code 0 listed at 25 clears both 0 and 25.
    const auto markCodes = [&](const auto &codes) {
        for (const int code : codes) {
            marked[code] = true;
            const int offset = systemOffsets.value(code, -1);
            if (offset >= 0)
                marked[offset] = true;
        }
    };
    const auto markAll = [&](const Offsets &offsets) {
        for (const int offset : offsets) {
            if (offset >= 0)
                marked[offset] = true;
        }
    };
    if (_device)
        markCodes(deviceCodes);
    if (_state)
        markCodes(stateCodes);
    if (_config) {
        markCodes(configCodes);
        // A config reset clears every entry from 20 to the end, whatever is configured, plus any
        // configured channel, switch or sensor offset that points into the system area.
        std::fill(marked.begin() + intChannelFirst, marked.end(), true);
        markAll(intChannelOffsets);
        markAll(swChannelOffsets);
        markAll(sensorOffsets);
    }
    clearMarked(marked);
}

void AlarmModbusServer::clearState()
{
    // A data unit built with only a count holds that many zeros, so this zeroes the whole table in
    // one write.
    if (transport)
        transport->setData(QModbusDataUnit(QModbusDataUnit::DiscreteInputs, 0, tableSize));
}

void AlarmModbusServer::clearMarked(const QVector<bool> &marked)
{
    int address = 0;
    while (address < tableSize) {
        if (!marked[address]) {
            ++address;
            continue;
        }
        // Example: marks at 0 to 3, 6 and 8 give three writes, of 4, 1 and 1 zeroed inputs
        // starting at 0, 6 and 8.
        const int first = address;
        while (address < tableSize && marked[address])
            ++address;
        transport->setData(
                QModbusDataUnit(QModbusDataUnit::DiscreteInputs, first, quint16(address - first)));
    }
}

void AlarmModbusServer::setDeviceConnected(bool _connected)
{
    // System flags go through the configured list like ids do. A code missing from systemOffsets,
    // or mapped to -1, is written nowhere, not even at its fixed address.
    writeFlag(systemOffsets, 0, _connected);
}

void AlarmModbusServer::setCommandConnected(bool _connected)
{
    writeFlag(systemOffsets, 1, _connected);
}

void AlarmModbusServer::setDeviceValid(bool _valid)
{
    writeFlag(systemOffsets, 2, _valid);
}

void AlarmModbusServer::setSwitchesValid(bool _valid)
{
    writeFlag(systemOffsets, 3, _valid);
}

void AlarmModbusServer::setAcquisitionState(bool _state)
{
    writeFlag(systemOffsets, 4, _state);
}

void AlarmModbusServer::setDataWriting(bool _writing)
{
    writeFlag(systemOffsets, 5, _writing);
}

void AlarmModbusServer::setDataReceived(bool _received)
{
    writeFlag(systemOffsets, 6, _received);
}

void AlarmModbusServer::setSpectrumWriting(bool _writing)
{
    writeFlag(systemOffsets, 7, _writing);
}

void AlarmModbusServer::setSpectrumReceived(bool _received)
{
    writeFlag(systemOffsets, 8, _received);
}

void AlarmModbusServer::setModbusWriting(bool _writing)
{
    writeFlag(systemOffsets, 9, _writing);
}

void AlarmModbusServer::setExtDbWriting(bool _writing)
{
    writeFlag(systemOffsets, 10, _writing);
}

void AlarmModbusServer::setTcpAbort(bool _abort)
{
    writeFlag(systemOffsets, 15, _abort);
}

void AlarmModbusServer::setChannelsValid(bool _valid)
{
    writeFlag(systemOffsets, 11, _valid);
}

void AlarmModbusServer::setSensorsFound(bool _found)
{
    writeFlag(systemOffsets, 12, _found);
}

void AlarmModbusServer::setSensorsCalculated(bool _calculated)
{
    writeFlag(systemOffsets, 13, _calculated);
}

void AlarmModbusServer::setSensorsValid(bool _valid)
{
    writeFlag(systemOffsets, 14, _valid);
}

void AlarmModbusServer::setIntChannelValid(int _channel_id, bool _valid)
{
    writeFlag(intChannelOffsets, _channel_id, _valid);
}

void AlarmModbusServer::setSwitchChannelValid(int _sw_channel_id, bool _valid)
{
    writeFlag(swChannelOffsets, _sw_channel_id, _valid);
}

void AlarmModbusServer::setSensorValid(int _sensor_id, bool, bool _calculated)
{
    writeFlag(sensorOffsets, _sensor_id, _calculated);
}

void AlarmModbusServer::setSystemSupervisers(QVector<ModbusSuperviser> _systs)
{
    replaceOffsets(systemOffsets, offsetsOf(_systs));
}

void AlarmModbusServer::setSensorSupervisers(QVector<ModbusSuperviser> _sens)
{
    replaceOffsets(sensorOffsets, offsetsOf(_sens));
}

void AlarmModbusServer::setIntChannelSupervisers(QVector<ModbusSuperviser> _ints)
{
    replaceOffsets(intChannelOffsets, offsetsOf(_ints));
}

void AlarmModbusServer::setSwChannelSupervisers(QVector<ModbusSuperviser> _sws)
{
    replaceOffsets(swChannelOffsets, offsetsOf(_sws));
}

AlarmModbusServer::Offsets AlarmModbusServer::offsetsOf(const QVector<ModbusSuperviser> &list)
{
    Offsets offsets;
    offsets.reserve(list.size());
    for (const ModbusSuperviser &flag : list) {
        // The first entry of a ref wins even when it is not valid. With entries (ref 5, offset
        // 300, not valid) then (ref 5, offset 301, valid), ref 5 maps to -1.
        if (offsets.contains(flag.ref))
            continue; // only the first address of an item is written
        // Checked as 32-bit values: 65536 + k must not land on entry k.
        const bool inTable = flag.data_offset >= 0 && flag.data_offset < tableSize;
        offsets.insert(flag.ref, flag.valid && inTable ? flag.data_offset : -1);
    }
    return offsets;
}

void AlarmModbusServer::replaceOffsets(Offsets &current, Offsets next)
{
    // Without a transport there is no table to keep consistent, so the lookup is only swapped.
    if (!transport) {
        current = std::move(next);
        return;
    }
    // Offsets that lost their flag, and the flags that moved with their value.
    QVector<int> left;
    QVector<QPair<int, quint16>> moved;
    for (auto it = current.cbegin(); it != current.cend(); ++it) {
        const int offset = it.value();
        const int nextOffset = next.value(it.key(), -1);
        // Unplaced flags and unchanged offsets need no work. A ref that is new in `next` has
        // nothing to carry and shows up at its next write.
        if (offset < 0 || nextOffset == offset)
            continue;
        left.append(offset);
        // All old values are read before anything is written, so flags that swap or shift along
        // addresses do not take each other's values.
        quint16 value = 0;
        if (nextOffset >= 0
            && transport->data(QModbusDataUnit::DiscreteInputs, quint16(offset), &value))
            moved.append({nextOffset, value});
    }
    // `current` is one of the four members, so the new list is already part of the in-use scan
    // below.
    current = std::move(next);
    if (left.isEmpty())
        return;
    QSet<int> inUse;
    for (const Offsets *offsets :
         {&systemOffsets, &sensorOffsets, &intChannelOffsets, &swChannelOffsets}) {
        for (const int offset : *offsets)
            inUse.insert(offset);
    }
    // Example: with A moving from 300 to 301 and B from 301 to 302, 301 is in use and kept, and
    // 300 is zeroed if no list uses it. Then 301 gets A's old value and 302 gets B's.
    for (const int offset : qAsConst(left)) {
        if (!inUse.contains(offset))
            transport->setData(QModbusDataUnit::DiscreteInputs, quint16(offset), 0);
    }
    for (const auto &[offset, value] : qAsConst(moved))
        transport->setData(QModbusDataUnit::DiscreteInputs, quint16(offset), value);
}

void AlarmModbusServer::writeFlag(const Offsets &offsets, int ref, bool value)
{
    if (!transport)
        return;
    // An unknown ref or an offset of -1 writes nothing.
    const int offset = offsets.value(ref, -1);
    if (offset >= 0)
        transport->setData(QModbusDataUnit::DiscreteInputs, quint16(offset), value ? 1 : 0);
}

void AlarmModbusServer::onStateChanged(int _state)
{
    deviceState = _state;
    // Only ConnectedState reports true; connecting, closing and unconnected states all report
    // false.
    emit connected(_state == QModbusDevice::ConnectedState);
}

void AlarmModbusServer::onErrorDevice(QModbusDevice::Error _error)
{
    // NoError is ignored; any other error is logged with the transport's own text.
    if (_error != QModbusDevice::NoError && transport)
        emit logMessage(transport->errorString());
}
