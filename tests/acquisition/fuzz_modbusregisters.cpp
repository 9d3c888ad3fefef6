// libFuzzer target: the reply of a "Modbus 1Hz" or "Modbus 100Hz"
// interrogator to the reader's read of one channel's input registers: the
// reply PDU through the Modbus client's own response handling into the data
// unit the reader is handed, and the reader's decoding of its registers into
// peak wavelengths.
//
// Input: the family, the channel position asked for, then the reply PDU
// (function code and data).
//
// Beyond the sanitizers: no more peaks than the block holds values, every
// one strictly inside 1500..1600 nm.
#include "acquisition/modbus/modbusdatareader.h"
#include "tests/fuzzinput.h"

#include <QModbusDataUnit>
#include <QModbusTcpClient>

#include <cmath>

using fuzzing::require;

namespace {

// Reaches the client's handling of a response without a connection.
class ResponseProbe : public QModbusTcpClient
{
public:
    using QModbusTcpClient::processResponse;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzing::initApplication("fuzz_modbusregisters");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static ResponseProbe client;
    fuzzing::Input input(data, size);
    const DeviceType type = input.byte() & 1 ? DeviceModbus100Hz : DeviceModbus1Hz;
    const ModbusDataReader::Layout layout = ModbusDataReader::layoutOf(type);
    const int position = input.byte() % 16;

    const auto function = QModbusPdu::FunctionCode(input.byte());
    const QModbusResponse response(function, input.rest());
    // As the client sets it up for the request the reader sends.
    QModbusDataUnit unit(QModbusDataUnit::InputRegisters,
                         int(ModbusDataReader::baseRegister + position * layout.blockStride),
                         layout.registerCount);
    if (!client.processResponse(response, &unit))
        return 0;
    const std::vector<double> peaks = ModbusDataReader::decodePeaks(unit.values(), layout);
    require(int(peaks.size()) <= (layout.registerCount + layout.valueStep - 1) / layout.valueStep,
            "a peak per value at most");
    for (double nm : peaks)
        require(std::isfinite(nm) && nm > 1500.0 && nm < 1600.0, "a peak in the band");
    return 0;
}
