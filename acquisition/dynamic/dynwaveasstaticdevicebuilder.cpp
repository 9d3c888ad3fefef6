/*
 * Builds the parts of a "WaveDynamic" interrogator read as a static one, reading the provider
 * afresh at each call. buildReader() checks readerPossible() first, then maps the configured
 * channel number to its position among the provider's channel numbers. The starter always gets
 * rate 50. The chain needs a valid provider, while the starter needs only a non-null one.
 */
#include "acquisition/dynamic/dynwaveasstaticdevicebuilder.h"

#include "acquisition/channelsearchparams.h"
#include "acquisition/dataengineering.h"
#include "acquisition/dynamic/continuouswaveasstaticdatareader.h"
#include "acquisition/dynamic/dynwavedevicestarter.h"
#include "acquisition/spectruminverter.h"
#include "config/configprovider.h"

namespace {
// The rate the device is configured with in this mode, whatever the options say.
constexpr int asStaticRate = 50;
} // namespace

DynWaveAsStaticDeviceBuilder::DynWaveAsStaticDeviceBuilder(const ConfigProvider *provider,
                                                           int channel, QObject *parent)
    : DeviceBuilder(parent)
    , provider(provider)
    , channel(channel)
{ }

bool DynWaveAsStaticDeviceBuilder::readerPossible()
{
    if (!provider || !provider->isValid())
        return false;
    // Any non-empty channelsDefinition counts as optical switches being configured.
    if (!provider->channelsDefinition.isEmpty()) {
        qCCritical(logContinuousWaveAsStaticDataReader)
                << "A wave interrogator read as a static one cannot work with optical switches";
        emit errorMessage(tr("A wave interrogator read as a static one cannot work with optical "
                             "switches; remove the switches or clear the static mode"));
        return false;
    }
    return true;
}

DataReader *DynWaveAsStaticDeviceBuilder::buildReader()
{
    if (!readerPossible())
        return nullptr;
    // This is a position, not a number. With channelNumbers {0, 1, 2, 3} and channel 2, selected
    // is 2. With channel 5 it is -1, and after the warning the reader is still built with -1.
    const int selected = provider->channelNumbers.indexOf(channel);
    if (selected < 0) {
        qCWarning(logContinuousWaveAsStaticDataReader)
                << "The device has no channel" << channel << "to read as a static one";
        emit errorMessage(tr("The interrogator has no channel %1; every channel shows the "
                             "peaks without their amplitudes")
                                  .arg(channel));
    }
    // The start command ends with the channel number, so channel 2 gives
    // ":ACQU:OSAT:CONT:STAR:CHAN:2".
    return new ContinuousWaveAsStaticDataReader(
            QHostAddress(provider->deviceIp), provider->devicePort, provider->auxPort,
            provider->channelIds, ":ACQU:OSAT:CONT:STAR:CHAN:" + QByteArray::number(channel),
            QByteArrayLiteral(":ACQU:STOP"), 0.0, selected, nullptr);
}

DataEngineering *DynWaveAsStaticDeviceBuilder::buildEngineering()
{
    if (!provider || !provider->isValid())
        return nullptr;
    return DataEngineering::createFullDataEngineering(provider, nullptr);
}

DeviceStarter *DynWaveAsStaticDeviceBuilder::buildStarter()
{
    if (!provider)
        return nullptr;
    return new DynWaveDeviceStarter(QHostAddress(provider->deviceIp), provider->devicePort,
                                    searchParamsPerChannel(*provider), asStaticRate,
                                    DeviceWaveDynamic, nullptr);
}

SpectrumInverter *DynWaveAsStaticDeviceBuilder::buildInverter()
{
    // The inverter is built even without a provider, and then gets an empty search-parameter set.
    return new SpectrumInverter(provider ? provider->searchParams : SearchParamsVector(), nullptr);
}
