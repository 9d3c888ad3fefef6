#pragma once

#include "acquisition/dynamic/dynamicdevicebuilder.h"

// Builder of the "WaveDynamic" interrogators: as the "Dynamic" one, but the
// stream comes on the auxiliary port and the start-up sequence also sets the
// device's clock and the acquisition rate.
class DynWaveDeviceBuilder : public DynamicDeviceBuilder
{
    Q_OBJECT

public:
    using DynamicDeviceBuilder::DynamicDeviceBuilder;

    DataReader *buildReader() override;
    DeviceStarter *buildStarter() override;
};
