/*
 * Builds the parts of a "Static" interrogator from a configuration provider. It reads the provider
 * at each call: the spectrum reader (possibly wrapped for switches) and the full processing chain
 * come back null for an invalid provider, there is no starter, and a spectrum inverter is built
 * from the search parameters.
 */
#include "acquisition/staticdevicebuilder.h"

#include "acquisition/channelsearchparams.h"
#include "acquisition/continuousdatareader.h"
#include "acquisition/dataengineering.h"
#include "acquisition/spectruminverter.h"
#include "acquisition/switches/switchedreader.h"
#include "config/configprovider.h"

#include <QHostAddress>

StaticDeviceBuilder::StaticDeviceBuilder(const ConfigProvider *provider, QObject *parent)
    : DeviceBuilder(parent)
    , provider(provider)
{ }

DataReader *StaticDeviceBuilder::buildReader()
{
    return buildReaderWith(QByteArrayLiteral(":ACQU:OSAT:CONT:STAR"));
}

// Subclasses reuse this and change only the start command. The stop command and the per-channel
// search parameters stay the same.
DataReader *StaticDeviceBuilder::buildReaderWith(const QByteArray &startCommand)
{
    if (!provider || !provider->isValid())
        return nullptr;
    auto *reader = new ContinuousDataReader(QHostAddress(provider->deviceIp), provider->devicePort,
                                            provider->auxPort, provider->deviceType,
                                            provider->channelIds, searchParamsPerChannel(*provider),
                                            startCommand, QByteArrayLiteral(":ACQU:STOP"), nullptr);
    return wrapForSwitches(reader, *provider);
}

DataEngineering *StaticDeviceBuilder::buildEngineering()
{
    if (!provider || !provider->isValid())
        return nullptr;
    return DataEngineering::createFullDataEngineering(provider, nullptr);
}

DeviceStarter *StaticDeviceBuilder::buildStarter()
{
    return nullptr;
}

SpectrumInverter *StaticDeviceBuilder::buildInverter()
{
    // Unlike the other parts, the inverter is built even without a provider. Its parameter list is
    // then empty, so paramsOf never matches and no spectrum is negated.
    return new SpectrumInverter(provider ? provider->searchParams : SearchParamsVector(), nullptr);
}
