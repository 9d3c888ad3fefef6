#include "acquisition/staticdevicebuilder.h"

#include "acquisition/channelsearchparams.h"
#include "acquisition/continuousdatareader.h"
#include "acquisition/dataengineering.h"
#include "acquisition/spectruminverter.h"
#include "config/configprovider.h"

#include <QHostAddress>

Q_LOGGING_CATEGORY(logStaticDeviceBuilder, "StaticDeviceBuilder", QtDebugMsg)

StaticDeviceBuilder::StaticDeviceBuilder(const ConfigProvider *provider, QObject *parent)
    : DeviceBuilder(parent)
    , provider(provider)
{ }

DataReader *StaticDeviceBuilder::buildReader()
{
    return buildReaderWith(QByteArrayLiteral(":ACQU:OSAT:CONT:STAR"));
}

DataReader *StaticDeviceBuilder::buildReaderWith(const QByteArray &startCommand)
{
    if (!provider || !provider->isValid())
        return nullptr;
    if (!provider->channelsDefinition.isEmpty()) {
        // Switched channels need the switch multiplexer around the reader;
        // a bare reader would hand the finders one spectrum per channel
        // where they expect one per switch position.
        qCCritical(logStaticDeviceBuilder)
                << "Optical switches are configured, but this build has no switch multiplexer";
        return nullptr;
    }
    return new ContinuousDataReader(QHostAddress(provider->deviceIp), provider->devicePort,
                                    provider->auxPort, provider->deviceType, provider->channelIds,
                                    searchParamsPerChannel(*provider), startCommand,
                                    QByteArrayLiteral(":ACQU:STOP"), nullptr);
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
    return new SpectrumInverter(provider ? provider->searchParams : SearchParamsVector(), nullptr);
}
