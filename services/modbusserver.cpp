/*
 * Serves the latest sensor values to Modbus TCP clients, read only. Value vectors arrive through
 * setSensorDataRated (thinned) or setSensorDataInternal and are kept per sensor id in order of
 * first arrival. updateModbusTablesData then encodes the quantity of each valid superviser with
 * encode() and writes adjacent runs into the base tables through setData. Every table write passes
 * writeData, which mirrors it into the wire-format images; answerDirectly answers plain reads from
 * those images, and other requests reach processRequest. Both answer paths ask dataException
 * first. init must run before the tables exist; until it succeeds zeroTables does nothing and
 * direct reads are refused.
 */
#include "services/modbusserver.h"

#include <QModbusDataUnit>
#include <QModbusPdu>

#include <cstring>

// The category that qCInfo in setSensorDataInternal logs under.
Q_LOGGING_CATEGORY(logModBusServer, "ModBusServer")

namespace {

// The order must follow the table codes: registerTypeOf indexes this array by `table -
// ModbusTableCoils`. init and zeroTables walk it to install and to clear all four tables.
constexpr QModbusDataUnit::RegisterType tableTypes[]
        = {QModbusDataUnit::Coils, QModbusDataUnit::DiscreteInputs,
           QModbusDataUnit::HoldingRegisters, QModbusDataUnit::InputRegisters};

// The Qt register type of a table code; Invalid outside 1 .. 4.
QModbusDataUnit::RegisterType registerTypeOf(int table)
{
    // The range test guards the array index. A code of 0 or 5 gives Invalid, and
    // updateModbusTablesData then skips that superviser.
    if (table < ModbusTableCoils || table > ModbusTableInputRegisters)
        return QModbusDataUnit::Invalid;
    return tableTypes[table - ModbusTableCoils];
}

// Function codes that change table data; processRequest refuses them with IllegalFunction.
// ReadWriteMultipleRegisters is among them even though it also reads.
bool isWriteRequest(QModbusPdu::FunctionCode code)
{
    switch (code) {
    case QModbusPdu::WriteSingleCoil:
    case QModbusPdu::WriteSingleRegister:
    case QModbusPdu::WriteMultipleCoils:
    case QModbusPdu::WriteMultipleRegisters:
    case QModbusPdu::MaskWriteRegister:
    case QModbusPdu::ReadWriteMultipleRegisters:
        return true;
    default:
        return false;
    }
}

// rawOf copies a value into the low bytes of `bits`, and encode takes words by shifting. Both only
// work if the value's low byte lands in the lowest byte of `bits`.
static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "the encoding assumes a little-endian processor");

// A raw value of 2, 4 or 8 bytes in the processor's order, in the low bytes
// of `bits`.
struct RawValue
{
    // Bytes beyond `bytes` stay zero, because memcpy fills only sizeof value bytes.
    quint64 bits = 0;
    // Sets the number of 16-bit words encode produces and the swap width reverseBytes uses.
    int bytes = 2;
};

template<class T>
RawValue rawOf(T value)
{
    RawValue raw;
    raw.bytes = sizeof value;
    std::memcpy(&raw.bits, &value, sizeof value);
    return raw;
}

// Index 0 narrows to a 4-byte float (two registers); any other index keeps the 8-byte double (four
// registers). For example, 21.5 as a float gives 0x41AC0000.
RawValue rawFloat(double value, int floatRepresentation)
{
    return floatRepresentation == 0 ? rawOf(float(value)) : rawOf(value);
}

// The request limits of Modbus Application Protocol 1.1b3, 6.1 to 6.4, as
// Qt's server applies them.
constexpr int maxBitsPerRead = 0x07D0;
// A register read asking for more entries than this, say 126, gets IllegalDataValue in
// answerDirectly.
constexpr int maxRegistersPerRead = 0x007D;

// Request fields are big-endian: bytes 0x00 0x0A give 10.
quint16 requestField(const char *bytes)
{
    return quint16(quint8(bytes[0]) << 8 | quint8(bytes[1]));
}

// Sets the exception bit on the function code. Function 3 with code 2 gives 0x83 0x02, and the
// returned reply length is 2.
int exceptionReply(quint8 function, int code, char *reply)
{
    reply[0] = char(function | QModbusPdu::ExceptionByte);
    reply[1] = char(code);
    return 2;
}

// Picks the conversion width from raw.bytes; any width other than 2 or 4 is treated as 8.
void reverseBytes(RawValue &raw)
{
    switch (raw.bytes) {
    case 2:
        to_big_endian_16(&raw.bits);
        break;
    case 4:
        to_big_endian_32(&raw.bits);
        break;
    default:
        to_big_endian_64(&raw.bits);
        break;
    }
}

} // namespace

// The bit images hold one byte per entry and the register images two bytes per entry, the layout
// writeData fills. With initNow false, init must be called before any table exists.
ModBusServer::ModBusServer(int validTimeoutMs, bool initNow, int thinningRate, QObject *parent)
    : ModbusTcpTransport(parent)
    , validTimeoutMs(validTimeoutMs)
    , thinningRate(thinningRate)
    , coilImage(modbusTableEntries)
    , discreteInputImage(modbusTableEntries)
    , holdingRegisterImage(2 * modbusTableEntries)
    , inputRegisterImage(2 * modbusTableEntries)
{
    if (initNow)
        init();
}

ModBusServer::~ModBusServer()
{
    // The closing state change must not reach the slots of a half-destroyed
    // server.
    disconnect(this, &QModbusDevice::stateChanged, this, &ModBusServer::onStateChanged);
    disconnect(this, &QModbusDevice::errorOccurred, this, &ModBusServer::onErrorOccurred);
    // Runs after both slots are detached, so this state change logs nothing.
    disconnectDevice();
}

void ModBusServer::init()
{
    // All four tables get modbusTableEntries entries, starting at address 0.
    QModbusDataUnitMap map;
    for (QModbusDataUnit::RegisterType type : tableTypes)
        map.insert(type, QModbusDataUnit(type, 0, modbusTableEntries));
    // On failure tablesInstalled stays false. zeroTables then stays a no-op, and answerDirectly
    // answers IllegalDataAddress.
    if (!setMap(map)) {
        emit logMessage(tr("Error: ") + errorString() + tr(" [ModBusServer]"));
        return;
    }
    // The listen-only option stays off: the transport has no such mode.
    tablesInstalled = true;
    // The tables are zeroed before they are filled, so entries no superviser covers read 0.
    zeroTables();
    updateModbusTablesData();
    // UniqueConnection keeps a second init from doubling every log line.
    connect(this, &QModbusDevice::stateChanged, this, &ModBusServer::onStateChanged,
            Qt::UniqueConnection);
    connect(this, &QModbusDevice::errorOccurred, this, &ModBusServer::onErrorOccurred,
            Qt::UniqueConnection);
}

void ModBusServer::connectToDevice(QString _host, QString _port, int _id)
{
    // Once connected, new host, port or id are ignored until the next disconnect.
    if (state() == QModbusDevice::ConnectedState)
        return;
    setConnectionParameter(QModbusDevice::NetworkAddressParameter, _host);
    // The port text is parsed in base 10; text that is not a number gives port 0.
    setConnectionParameter(QModbusDevice::NetworkPortParameter, _port.toInt(nullptr, 10));
    setServerAddress(_id);
    if (connectDevice())
        updateModbusTablesData();
}

void ModBusServer::disconnectFromDevice()
{
    disconnectDevice();
}

// In the connecting and closing states the call does nothing.
void ModBusServer::toggleDevice(QString _host, QString _port, int _id)
{
    if (state() == QModbusDevice::ConnectedState)
        disconnectDevice();
    else if (state() == QModbusDevice::UnconnectedState)
        connectToDevice(_host, _port, _id);
}

void ModBusServer::setSensorDataRated(SensorDefVector _defs)
{
    // thinningCounter starts at 1. With rate 3, the first two calls raise it to 2 and 3, and the
    // third call is applied and resets it to 1. With a rate of 1 or less, every call is applied.
    if (thinningCounter >= thinningRate) {
        thinningCounter = 1;
        setSensorDataInternal(std::move(_defs));
    } else {
        ++thinningCounter;
    }
}

void ModBusServer::setSensorDataInternal(SensorDefVector _defs)
{
    // Rebuilt from this vector alone; setSupervisers later drops the records of sensors missing
    // here. Known ids are overwritten in place, so sensorData keeps first-arrival order. Ids of 0
    // or less are ignored.
    latestSensorIds.clear();
    for (const SensorDef &def : qAsConst(_defs)) {
        if (def.sensorId <= 0)
            continue;
        latestSensorIds.insert(def.sensorId);
        const auto found = recordIndex.constFind(def.sensorId);
        if (found != recordIndex.constEnd()) {
            sensorData[found.value()] = def;
        } else {
            recordIndex.insert(def.sensorId, sensorData.size());
            sensorData.append(def);
        }
    }
    updateModbusTablesData();
    if (state() == QModbusDevice::ConnectedState)
        qCInfo(logModBusServer) << "Modbus tables updated by new sensors data";
}

void ModBusServer::setSupervisers(QVector<SensorSuperviser> _supervisers)
{
    supervisers = std::move(_supervisers);
    // A sensor that left the configuration would otherwise keep its stale
    // record, and as the first stored one lock every client out.
    const auto gone
            = [this](const SensorDef &def) { return !latestSensorIds.contains(def.sensorId); };
    sensorData.erase(std::remove_if(sensorData.begin(), sensorData.end(), gone), sensorData.end());
    // Erasing shifts positions, so the index is rebuilt before anything looks a record up. The
    // tables are zeroed before refilling, so entries of removed supervisers lose their old values.
    reindexSensorData();

    resetSupervisersValidity(supervisers, representation);
    zeroTables();
    updateModbusTablesData();
}

// A new representation can shorten encodings. Zeroing first keeps words that a longer old encoding
// left behind from surviving.
void ModBusServer::setVarsRepresentation(VarsRepresentation _vars_repr)
{
    representation = _vars_repr;
    resetSupervisersValidity(supervisers, representation);
    zeroTables();
    updateModbusTablesData();
}

void ModBusServer::setModbusOutputThinningRate(int _rate)
{
    thinningRate = _rate;
}

// Other states, such as connecting and closing, log nothing.
void ModBusServer::onStateChanged(QModbusDevice::State _state)
{
    if (_state == QModbusDevice::ConnectedState) {
        emit logMessage(tr("START MODBUS"));
        emit started(true);
    } else if (_state == QModbusDevice::UnconnectedState) {
        emit logMessage(tr("STOP MODBUS"));
        emit stoped(true);
    }
}

void ModBusServer::onErrorOccurred(QModbusDevice::Error _error)
{
    emit logMessage(tr("MODBUS SERVER ERROR: ") + errorString() + tr("; CODE = ")
                    + QString::number(int(_error)));
}

QModbusResponse ModBusServer::processRequest(const QModbusPdu &request)
{
    // The tables belong to the acquisition; no client may overwrite them.
    if (isWriteRequest(request.functionCode()))
        return QModbusExceptionResponse(request.functionCode(),
                                        QModbusExceptionResponse::IllegalFunction);
    // A request cut short would otherwise be read as if its missing fields
    // were 0.
    const int expectedSize = QModbusRequest::calculateDataSize(request);
    // calculateDataSize gives -1 when the size of a function cannot be known, and those requests
    // pass. ReadHoldingRegisters needs 4 data bytes, so one sent with 3 gets IllegalDataValue.
    if (expectedSize >= 0 && request.dataSize() != expectedSize)
        return QModbusExceptionResponse(request.functionCode(),
                                        QModbusExceptionResponse::IllegalDataValue);
    // Checked after the write and size tests, so a write is reported as IllegalFunction even while
    // the data are stale.
    if (const int exception = dataException())
        return QModbusExceptionResponse(request.functionCode(),
                                        QModbusExceptionResponse::ExceptionCode(exception));
    return ModbusTcpTransport::processRequest(request);
}

bool ModBusServer::writeData(const QModbusDataUnit &unit)
{
    // The images are mirrored only after the base has stored the unit, so they never hold what the
    // tables refused.
    if (!ModbusTcpTransport::writeData(unit))
        return false;
    // The base accepted the range: it lies within the table.
    const int start = unit.startAddress();
    const int count = int(unit.valueCount());
    switch (unit.registerType()) {
    case QModbusDataUnit::Coils:
    case QModbusDataUnit::DiscreteInputs: {
        quint8 *bits = unit.registerType() == QModbusDataUnit::Coils ? coilImage.data()
                                                                     : discreteInputImage.data();
        for (int i = 0; i < count; ++i)
            bits[start + i] = unit.value(i) != 0 ? 1 : 0;
        break;
    }
    case QModbusDataUnit::HoldingRegisters:
    case QModbusDataUnit::InputRegisters: {
        char *bytes = unit.registerType() == QModbusDataUnit::HoldingRegisters
                ? holdingRegisterImage.data()
                : inputRegisterImage.data();
        for (int i = 0; i < count; ++i) {
            const quint16 value = unit.value(i);
            // For example, value 0x1234 at start 5 puts 0x12 in byte 10 and 0x34 in byte 11.
            bytes[2 * (start + i)] = char(value >> 8);
            bytes[2 * (start + i) + 1] = char(value & 0xFF);
        }
        break;
    }
    default:
        break;
    }
    return true;
}

// Returns the reply length; 0 means the request was not handled here and takes the general path.
int ModBusServer::answerDirectly(const char *request, int size, char *reply)
{
    // Reads of the four tables; everything else, and a request whose size
    // is off, takes the general way.
    const quint8 function = quint8(request[0]);
    // Function codes 1 to 4 are the four reads; 5 bytes are the function byte, the address and the
    // count.
    if (function < QModbusPdu::ReadCoils || function > QModbusPdu::ReadInputRegisters || size != 5)
        return 0;
    // Stale or missing data are reported before a bad count or address, as in processRequest.
    if (const int exception = dataException())
        return exceptionReply(function, exception, reply);
    const int address = requestField(request + 1);
    const int count = requestField(request + 3);
    const bool bitTable = function <= QModbusPdu::ReadDiscreteInputs;
    if (count < 1 || count > (bitTable ? maxBitsPerRead : maxRegistersPerRead))
        return exceptionReply(function, QModbusExceptionResponse::IllegalDataValue, reply);
    // Address 65530 with count 10 reaches 65540 and is refused with IllegalDataAddress.
    if (!tablesInstalled || address + count > modbusTableEntries)
        return exceptionReply(function, QModbusExceptionResponse::IllegalDataAddress, reply);

    reply[0] = char(function);
    if (!bitTable) {
        const std::vector<char> &image = function == QModbusPdu::ReadHoldingRegisters
                ? holdingRegisterImage
                : inputRegisterImage;
        // The byte count fits one byte because the count is capped by maxRegistersPerRead.
        reply[1] = char(2 * count);
        std::memcpy(reply + 2, image.data() + 2 * address, size_t(2 * count));
        return 2 + 2 * count;
    }
    // The first entry in the lowest bit of the first byte.
    const quint8 *bits
            = (function == QModbusPdu::ReadCoils ? coilImage.data() : discreteInputImage.data())
            + address;
    // Count 10 gives 2 bytes; the second carries only 2 bits, and its other bits stay 0.
    const int byteCount = (count + 7) / 8;
    reply[1] = char(byteCount);
    for (int byte = 0; byte < byteCount; ++byte) {
        quint8 packed = 0;
        const int bitsInByte = qMin(8, count - 8 * byte);
        for (int bit = 0; bit < bitsInByte; ++bit)
            packed |= quint8(bits[8 * byte + bit] << bit);
        reply[2 + byte] = char(packed);
    }
    return 2 + byteCount;
}

int ModBusServer::dataException() const
{
    // The first stored record stands for all of them; only its time is tested.
    if (sensorData.isEmpty())
        return QModbusExceptionResponse::IllegalDataValue;
    if (validTimeoutMs != 0) {
        // Unsigned: a measure time in the future counts as too old, and a
        // negative timeout, widened with its sign, exceeds every age.
        const quint64 ageMs = quint64(QDateTime::currentMSecsSinceEpoch())
                - quint64(sensorData.first().measureTime.toMSecsSinceEpoch());
        // Timeout 5000 with a record 6000 ms old is refused. A measure time 1000 ms in the future
        // wraps to a huge age and is refused too.
        if (ageMs > quint64(qint64(validTimeoutMs)))
            return QModbusExceptionResponse::IllegalDataValue;
    }
    return 0;
}

void ModBusServer::updateModbusTablesData()
{
    // Adjacent quanta of one table go out as one run.
    QVector<DataQuantum> runs;
    for (const SensorSuperviser &superviser : qAsConst(supervisers)) {
        // Invalid supervisers, sensors without a record, bad table codes and empty encodings are
        // skipped, and their entries keep whatever they held.
        if (!superviser.valid)
            continue;
        const auto found = recordIndex.constFind(superviser.fk_sensor);
        if (found == recordIndex.constEnd())
            continue;
        const QModbusDataUnit::RegisterType type = registerTypeOf(superviser.table);
        if (type == QModbusDataUnit::Invalid)
            continue;
        const QVector<quint16> values = encode(superviser, sensorData[found.value()]);
        if (values.isEmpty())
            continue;
        const auto start = quint16(superviser.offset);
        // Only a superviser that starts exactly where the last run ends in the same table is
        // merged, so a map in an unsorted order gives more runs. Two words at 0 followed by a
        // superviser at offset 2 make one run of four.
        if (!runs.isEmpty() && runs.last().registerType == type
            && int(runs.last().startAddress) + runs.last().values.size() == start) {
            runs.last().values += values;
        } else {
            runs.append(DataQuantum{type, start, values});
        }
    }

    // The busy value is set around the writes and cleared once all runs are stored.
    setValue(QModbusServer::DeviceBusy, 0xFFFF);
    for (const DataQuantum &run : qAsConst(runs))
        setData(QModbusDataUnit(QModbusDataUnit::RegisterType(run.registerType), run.startAddress,
                                run.values));
    setValue(QModbusServer::DeviceBusy, 0);
    // Emitted even when no run was written.
    emit modbusTablesDataUpdated();
}

void ModBusServer::zeroTables()
{
    if (!tablesInstalled)
        return;
    // Every setData here passes through writeData, so the images are zeroed too.
    const QVector<quint16> zeroes(modbusTableEntries, 0);
    for (QModbusDataUnit::RegisterType type : tableTypes)
        setData(QModbusDataUnit(type, 0, zeroes));
}

// Picks the raw value by data kind, reverses its bytes if asked, splits it into words in the
// chosen word order, and for bit tables spreads those words into single bits.
QVector<quint16> ModBusServer::encode(const SensorSuperviser &superviser,
                                      const SensorDef &record) const
{
    RawValue raw;
    switch (superviser.dataKind) {
    case ModbusDataEngineeringValue:
        raw = rawFloat(record.value, representation.floatRepresentation);
        break;
    case ModbusDataWavelength:
        raw = rawFloat(record.wavelength, representation.floatRepresentation);
        break;
    case ModbusDataPower:
        raw = rawFloat(record.power, representation.floatRepresentation);
        break;
    case ModbusDataMeasureTime: {
        const qint64 ms = record.measureTime.toMSecsSinceEpoch();
        // Seconds truncated toward zero, low 32 bits kept.
        raw = representation.timeRepresentation == 0 ? rawOf(quint32(quint64(ms / 1000)))
                                                     : rawOf(ms);
        break;
    }
    case ModbusDataSensorId:
        // Index 0 gives one 16-bit word, which drops the high bits of ids above 65535. Any other
        // index gives a signed 32-bit value in two words.
        raw = representation.intRepresentation == 0 ? rawOf(quint16(record.sensorId))
                                                    : rawOf(qint32(record.sensorId));
        break;
    default:
        // An unknown kind gives no words, and updateModbusTablesData skips that superviser.
        return {};
    }
    if (representation.forwardByteOrder)
        reverseBytes(raw);

    const int wordCount = raw.bytes / 2;
    QVector<quint16> words(wordCount);
    for (int i = 0; i < wordCount; ++i) {
        // Without forward order, word 0 is the low 16 bits. With it, words go high first: without
        // byte reversal, 0x41AC0000 gives 0x41AC, 0x0000 forward and 0x0000, 0x41AC otherwise.
        const int word = representation.forwardWordOrder ? wordCount - 1 - i : i;
        words[i] = quint16(raw.bits >> (16 * word));
    }
    // Any table code other than the two register tables gets bits.
    if (superviser.table == ModbusTableHoldingRegisters
        || superviser.table == ModbusTableInputRegisters)
        return words;

    // Bit tables: per word its low byte, then its high byte, each from bit 7
    // down to bit 0.
    QVector<quint16> bits;
    bits.reserve(wordCount * 16);
    for (quint16 word : qAsConst(words)) {
        // Word 0x0102 gives 0,0,0,0,0,0,1,0 from its low byte 0x02, then 0,0,0,0,0,0,0,1 from its
        // high byte: 16 entries per word.
        for (int byteShift : {0, 8}) {
            for (int bit = 7; bit >= 0; --bit)
                bits.append((word >> (byteShift + bit)) & 1);
        }
    }
    return bits;
}

// Needed whenever positions in sensorData shift, as after the erase in setSupervisers.
void ModBusServer::reindexSensorData()
{
    recordIndex.clear();
    for (int i = 0; i < sensorData.size(); ++i)
        recordIndex.insert(sensorData[i].sensorId, i);
}
