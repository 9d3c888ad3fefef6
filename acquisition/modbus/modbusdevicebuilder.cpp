/*
 * Builds the parts of a Modbus interrogator from a configuration provider: a Modbus reader,
 * possibly wrapped for optical switches, and the sensor processing chain. The starter and inverter
 * are always null.
 */
#include "acquisition/modbus/modbusdevicebuilder.h"

#include "acquisition/dataengineering.h"
#include "acquisition/modbus/modbusdatareader.h"
#include "acquisition/switches/switchedreader.h"
#include "app/settingsfile.h"
#include "config/configprovider.h"

ModbusDeviceBuilder::ModbusDeviceBuilder(const ConfigProvider *provider, unsigned short rate,
                                         QObject *parent)
    : DeviceBuilder(parent)
    , provider(provider)
    , rate(rate)
{ }

DataReader *ModbusDeviceBuilder::buildReader()
{
    // An absent or invalid provider gives null rather than a reader built from incomplete
    // settings.
    if (!provider || !provider->isValid())
        return nullptr;
    const SettingsFile settings;
    const auto modbusPort
            = quint16(settings.value(QStringLiteral("/auxiliary/modbus_interrogator_port"),
                                     ModbusDataReader::defaultModbusPort)
                              .toUInt());
    auto *reader = new ModbusDataReader(
            QHostAddress(provider->deviceIp), provider->devicePort, provider->auxPort, rate,
            provider->deviceType, provider->channelIds, provider->searchParams,
            QByteArrayLiteral(":ACQU:WAVE:CONT:STAR"), QByteArrayLiteral(":ACQU:STOP"), nullptr);
    // The constructor takes no Modbus port, so it is set here, before the reader is wrapped and
    // handed out.
    reader->setModbusPort(modbusPort);
    return wrapForSwitches(reader, *provider);
}

DataEngineering *ModbusDeviceBuilder::buildEngineering()
{
    if (!provider || !provider->isValid())
        return nullptr;
    // Unlike the Static builder's full chain, this is the sensor chain, which fits a reader that
    // reports peaks and not spectra.
    return DataEngineering::createSensorDataEngineering(provider, nullptr);
}

DeviceStarter *ModbusDeviceBuilder::buildStarter()
{
    return nullptr;
}

SpectrumInverter *ModbusDeviceBuilder::buildInverter()
{
    return nullptr;
}
