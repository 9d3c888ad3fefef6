/*
 * Supplies the parts of the synthetic static device. The reader and the full processing chain are
 * built only when the configuration provider exists and is valid, otherwise null. There is never a
 * starter. The inverter takes the provider's search parameters.
 */
#include "acquisition/teststaticdevicebuilder.h"

#include "acquisition/dataengineering.h"
#include "acquisition/spectruminverter.h"
#include "acquisition/teststaticdatagenerator.h"
#include "config/configprovider.h"

TestStaticDeviceBuilder::TestStaticDeviceBuilder(const ConfigProvider *provider, int steady,
                                                 QObject *parent)
    : DeviceBuilder(parent)
    , provider(provider)
    , steady(steady)
{ }

DataReader *TestStaticDeviceBuilder::buildReader()
{
    if (!provider || !provider->isValid())
        return nullptr;
    return new TestStaticDataGenerator(steady, provider, nullptr);
}

DataEngineering *TestStaticDeviceBuilder::buildEngineering()
{
    if (!provider || !provider->isValid())
        return nullptr;
    return DataEngineering::createFullDataEngineering(provider, nullptr);
}

DeviceStarter *TestStaticDeviceBuilder::buildStarter()
{
    return nullptr;
}

SpectrumInverter *TestStaticDeviceBuilder::buildInverter()
{
    // Unlike the reader and the chain, the inverter is built even without a provider, then with
    // empty search parameters.
    return new SpectrumInverter(provider ? provider->searchParams : SearchParamsVector(), nullptr);
}
