/*
 * Assembles the autoscan parts of a dynamic interrogator from the provider's settings, each build
 * returning a new object or null. A null provider yields nothing, while an invalid one still gets
 * a starter.
 */
#include "autoscan/autoscandynamicdevicebuilder.h"

#include "autoscan/autoscandataengineering.h"
#include "autoscan/autoscandynamicdevicereader.h"
#include "autoscan/autoscandynamicdevicestarter.h"
#include "config/configprovider.h"

DataReader *AutoscanDynamicDeviceBuilder::buildReader()
{
    // Null for an invalid provider or for one with switch configurations.
    if (!sweepPossible())
        return nullptr;
    // Sweeps all configured channels with the class's fixed gains 0, 3, ..., 30.
    return new AutoscanDynamicDeviceReader(QHostAddress(provider->deviceIp), provider->devicePort,
                                           provider->channelIds, gainStart, gainStep, gainSteps);
}

DataEngineering *AutoscanDynamicDeviceBuilder::buildEngineering()
{
    if (!provider || !provider->isValid())
        return nullptr;
    return AutoscanDataEngineering::createAutoscanSensorDataEngineering(provider, nullptr);
}

DeviceStarter *AutoscanDynamicDeviceBuilder::buildStarter()
{
    // buildStarterFor takes the device type, so the same starter can serve another type.
    return buildStarterFor(DeviceDynamic);
}

SpectrumInverter *AutoscanDynamicDeviceBuilder::buildInverter()
{
    return nullptr;
}

bool AutoscanDynamicDeviceBuilder::sweepPossible() const
{
    return provider && provider->isValid() && provider->switchConfigs.isEmpty();
}

DeviceStarter *AutoscanDynamicDeviceBuilder::buildStarterFor(DeviceType type) const
{
    if (!provider)
        return nullptr;
    return new AutoscanDynamicDeviceStarter(QHostAddress(provider->deviceIp), provider->devicePort,
                                            type);
}
