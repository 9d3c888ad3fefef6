#pragma once

#include "autoscan/autoscandynamicdevicebuilder.h"

// The autoscan of a "WaveDynamic" interrogator: as the "Dynamic" one, with
// the family's peak query (wavelengths only) and its starter.
class AutoscanDynWaveDeviceBuilder : public AutoscanDynamicDeviceBuilder
{
    Q_OBJECT

public:
    using AutoscanDynamicDeviceBuilder::AutoscanDynamicDeviceBuilder;

    DataReader *buildReader() override;
    DeviceStarter *buildStarter() override;
};
