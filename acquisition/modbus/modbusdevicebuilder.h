#pragma once

#include "acquisition/devicebuilder.h"

class ConfigProvider;

// Builder of the "Modbus 1Hz" and "Modbus 100Hz" interrogators: the Modbus
// reader (behind the switch multiplexer when optical switches are
// configured) and the sensor chain; no starter, no inverter.
class ModbusDeviceBuilder : public DeviceBuilder
{
    Q_OBJECT

public:
    // `provider` is not owned and must outlive the built parts; `rate` is the
    // reader's emission period in ms.
    ModbusDeviceBuilder(const ConfigProvider *provider, unsigned short rate,
                        QObject *parent = nullptr);

    // The reader connects to the port "/auxiliary/modbus_interrogator_port"
    // of the settings file (default 502), read at every build.
    DataReader *buildReader() override;
    DataEngineering *buildEngineering() override;
    DeviceStarter *buildStarter() override;
    SpectrumInverter *buildInverter() override;

private:
    const ConfigProvider *provider;
    unsigned short rate;
};
