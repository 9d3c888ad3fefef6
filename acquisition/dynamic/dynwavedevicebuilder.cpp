/*
 * Replaces only the reader and the starter of the "Dynamic" builder; the chain and the inverter
 * come from the base class.
 */
#include "acquisition/dynamic/dynwavedevicebuilder.h"

#include "acquisition/channelsearchparams.h"
#include "acquisition/dynamic/dynwavedevicestarter.h"
#include "config/configprovider.h"

DataReader *DynWaveDeviceBuilder::buildReader()
{
    return buildPeakReader(provider ? provider->auxPort : 0);
}

DeviceStarter *DynWaveDeviceBuilder::buildStarter()
{
    if (!provider)
        return nullptr;
    // Unlike the reader, the starter checks only that a provider exists; `rate` is the one given
    // to the constructor.
    return new DynWaveDeviceStarter(QHostAddress(provider->deviceIp), provider->devicePort,
                                    searchParamsPerChannel(*provider), rate, DeviceWaveDynamic,
                                    nullptr);
}
