/*
 * Builds the peak-reporting emulator's parts. A reader and the sensor processing chain are built
 * only when a provider is given and valid; the starter and inverter are always null.
 */
#include "acquisition/testdynamicdevicebuilder.h"

#include "acquisition/dataengineering.h"
#include "acquisition/spectruminverter.h"
#include "acquisition/testdynamicdatagenerator.h"
#include "config/configprovider.h"

TestDynamicDeviceBuilder::TestDynamicDeviceBuilder(const ConfigProvider *provider, int rate,
                                                   int mode, QObject *parent)
    : DeviceBuilder(parent)
    , provider(provider)
    , rate(rate)
    , mode(mode)
{ }

DataReader *TestDynamicDeviceBuilder::buildReader()
{
    // With no provider, or an invalid one, no reader is built and there is nothing to acquire.
    if (!provider || !provider->isValid())
        return nullptr;
    // The reader gets no parent here, so whoever requests it must own it.
    return new TestDynamicDataGenerator(mode, rate, provider, nullptr);
}

DataEngineering *TestDynamicDeviceBuilder::buildEngineering()
{
    if (!provider || !provider->isValid())
        return nullptr;
    return DataEngineering::createSensorDataEngineering(provider, nullptr);
}

DeviceStarter *TestDynamicDeviceBuilder::buildStarter()
{
    // No starter means nothing is sent before data flows; the timer alone drives acquisition.
    return nullptr;
}

SpectrumInverter *TestDynamicDeviceBuilder::buildInverter()
{
    return nullptr;
}
