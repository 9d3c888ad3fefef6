/*
 * Supplies the parts of the synthetic binary device. Both the reader and the full processing chain
 * need a valid configuration provider and are null otherwise. There is never a starter. An
 * inverter is always made.
 */
#include "acquisition/testtarskdevicebuilder.h"

#include "acquisition/dataengineering.h"
#include "acquisition/spectruminverter.h"
#include "acquisition/testtarskdatagenerator.h"
#include "config/configprovider.h"

TestTarskDeviceBuilder::TestTarskDeviceBuilder(const ConfigProvider *provider, QVector<int> active,
                                               bool normalised, int steady, QObject *parent)
    : DeviceBuilder(parent)
    , provider(provider)
    , active(std::move(active))
    , normalised(normalised)
    , steady(steady)
{ }

DataReader *TestTarskDeviceBuilder::buildReader()
{
    if (!provider || !provider->isValid())
        return nullptr;
    // The active list is copied into each reader built, so the builder keeps its own list for a
    // later build.
    return new TestTarskDataGenerator(provider, active, normalised, steady, nullptr);
}

DataEngineering *TestTarskDeviceBuilder::buildEngineering()
{
    if (!provider || !provider->isValid())
        return nullptr;
    return DataEngineering::createFullDataEngineering(provider, nullptr);
}

DeviceStarter *TestTarskDeviceBuilder::buildStarter()
{
    return nullptr;
}

SpectrumInverter *TestTarskDeviceBuilder::buildInverter()
{
    // Without a provider the inverter still gets built, with an empty search parameter list.
    return new SpectrumInverter(provider ? provider->searchParams : SearchParamsVector(), nullptr);
}
