#include "acquisition/testrestoringstaticdevicebuilder.h"

#include "acquisition/dataengineering.h"
#include "acquisition/spectruminverter.h"
#include "acquisition/testspectrumdatarestorer.h"
#include "config/configprovider.h"

TestRestoringStaticDeviceBuilder::TestRestoringStaticDeviceBuilder(const ConfigProvider *provider,
                                                                   const QString &directory,
                                                                   bool cyclic, double periodMs,
                                                                   QObject *parent)
    : DeviceBuilder(parent)
    , provider(provider)
    , directory(directory)
    , cyclic(cyclic)
    , periodMs(periodMs)
{ }

DataReader *TestRestoringStaticDeviceBuilder::buildReader()
{
    if (!provider || !provider->isValid())
        return nullptr;
    return new TestSpectrumDataRestorer(provider, directory, cyclic, periodMs, nullptr);
}

DataEngineering *TestRestoringStaticDeviceBuilder::buildEngineering()
{
    if (!provider || !provider->isValid())
        return nullptr;
    return DataEngineering::createFullDataEngineering(provider, nullptr);
}

DeviceStarter *TestRestoringStaticDeviceBuilder::buildStarter()
{
    return nullptr;
}

SpectrumInverter *TestRestoringStaticDeviceBuilder::buildInverter()
{
    // A null provider gives an inverter that inverts nothing, as for the
    // device builders, rather than a crash.
    return new SpectrumInverter(provider ? provider->searchParams : SearchParamsVector(), nullptr);
}
