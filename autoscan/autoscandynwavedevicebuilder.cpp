/*
 * Builds the parts of a WaveDynamic autoscan: a sweep reader over the configured address, port and
 * channel ids, and the family's starter.
 */
#include "autoscan/autoscandynwavedevicebuilder.h"

#include "autoscan/autoscandynwavedevicereader.h"
#include "config/configprovider.h"

DataReader *AutoscanDynWaveDeviceBuilder::buildReader()
{
    // No reader when the base class judges the sweep impossible; callers must check for nullptr.
    if (!sweepPossible())
        return nullptr;
    return new AutoscanDynWaveDeviceReader(QHostAddress(provider->deviceIp), provider->devicePort,
                                           provider->channelIds, gainStart, gainStep, gainSteps);
}

DeviceStarter *AutoscanDynWaveDeviceBuilder::buildStarter()
{
    return buildStarterFor(DeviceWaveDynamic);
}
