/*
 * Builds the parts of a "Dynamic" acquisition from a config provider: a continuous peak reader
 * wrapped for switches, the sensor engineering and a DynamicDeviceStarter, with no spectrum
 * inverter. The reader and the engineering need a valid provider, while the starter needs only a
 * non-null one; otherwise each returns null. Every part is made without a parent.
 */
#include "acquisition/dynamic/dynamicdevicebuilder.h"

#include "acquisition/channelsearchparams.h"
#include "acquisition/continuousdatareader.h"
#include "acquisition/dataengineering.h"
#include "acquisition/dynamic/dynamicdevicestarter.h"
#include "acquisition/switches/switchedreader.h"
#include "config/configprovider.h"

DynamicDeviceBuilder::DynamicDeviceBuilder(const ConfigProvider *provider, int rate,
                                           QObject *parent)
    : DeviceBuilder(parent)
    , provider(provider)
    , rate(rate)
{ }

DataReader *DynamicDeviceBuilder::buildReader()
{
    // The "Dynamic" device streams on its command port; it tells the stream
    // from command connections by the stream's silence.
    return buildPeakReader(provider ? provider->devicePort : 0);
}

DataReader *DynamicDeviceBuilder::buildPeakReader(quint16 dataPort)
{
    // buildReader() passes port 0 only when the provider is null, and that case returns null here
    // before the port is used.
    if (!provider || !provider->isValid())
        return nullptr;
    // The reader gets both the command port and `dataPort`, together with the start and stop
    // command texts. The switch wrapper then takes it over.
    auto *reader = new ContinuousDataReader(
            QHostAddress(provider->deviceIp), provider->devicePort, dataPort, provider->deviceType,
            provider->channelIds, searchParamsPerChannel(*provider),
            QByteArrayLiteral(":ACQU:WAVE:CONT:STAR"), QByteArrayLiteral(":ACQU:STOP"), nullptr);
    return wrapForSwitches(reader, *provider);
}

DataEngineering *DynamicDeviceBuilder::buildEngineering()
{
    if (!provider || !provider->isValid())
        return nullptr;
    return DataEngineering::createSensorDataEngineering(provider, nullptr);
}

DeviceStarter *DynamicDeviceBuilder::buildStarter()
{
    if (!provider)
        return nullptr;
    // Always the "Dynamic" framing, whatever the provider's type says.
    return new DynamicDeviceStarter(QHostAddress(provider->deviceIp), provider->devicePort,
                                    searchParamsPerChannel(*provider), DeviceDynamic, nullptr);
}

SpectrumInverter *DynamicDeviceBuilder::buildInverter()
{
    return nullptr;
}
