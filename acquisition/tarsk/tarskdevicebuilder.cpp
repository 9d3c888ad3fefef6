/*
 * Creates the parts of a binary 5 Hz interrogator from a configuration provider it does not own:
 * the packet reader, the full processing chain, the stop-and-gain starter and a spectrum inverter.
 * Each build method returns a new object with no parent, or null when the provider is missing; the
 * reader and the processing chain also need it valid.
 */
#include "acquisition/tarsk/tarskdevicebuilder.h"

#include "acquisition/dataengineering.h"
#include "acquisition/spectruminverter.h"
#include "acquisition/tarsk/tarskdatareader.h"
#include "acquisition/tarsk/tarskdevicestarter.h"
#include "config/configprovider.h"

TarskDeviceBuilder::TarskDeviceBuilder(const ConfigProvider *provider, QVector<int> activeChannels,
                                       bool logSpectrum, QObject *parent)
    : DeviceBuilder(parent)
    , provider(provider)
    , activeChannels(std::move(activeChannels))
    , logSpectrum(logSpectrum)
{ }

DataReader *TarskDeviceBuilder::buildReader()
{
    if (!provider || !provider->isValid())
        return nullptr;
    // A non-empty channels definition means optical switches are configured, which this family
    // cannot use, so the refusal is logged and shown instead of a reader being built.
    if (!provider->channelsDefinition.isEmpty()) {
        qCCritical(logTarskDataReader)
                << "The 5 Hz interrogators cannot work with optical switches";
        emit errorMessage(tr("A 5 Hz interrogator cannot work with optical switches; remove the "
                             "switches from the configuration"));
        return nullptr;
    }
    // The device port becomes the reader's command port and the auxiliary port becomes its local
    // data port.
    return new TarskDataReader(QHostAddress(provider->deviceIp), provider->devicePort,
                               provider->auxPort, provider->deviceType, provider->channelIds,
                               activeChannels, logSpectrum, nullptr);
}

DataEngineering *TarskDeviceBuilder::buildEngineering()
{
    if (!provider || !provider->isValid())
        return nullptr;
    return DataEngineering::createFullDataEngineering(provider, nullptr);
}

DeviceStarter *TarskDeviceBuilder::buildStarter()
{
    if (!provider)
        return nullptr;
    return new TarskDeviceStarter(QHostAddress(provider->deviceIp), provider->devicePort,
                                  provider->auxPort, activeChannels, provider->searchParams,
                                  nullptr);
}

SpectrumInverter *TarskDeviceBuilder::buildInverter()
{
    return new SpectrumInverter(provider ? provider->searchParams : SearchParamsVector(), nullptr);
}
