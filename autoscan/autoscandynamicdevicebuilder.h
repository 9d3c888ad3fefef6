#pragma once

#include "acquisition/dynamic/dynamicdevicebuilder.h"
#include "config/devicetype.h"

// The autoscan of a "Dynamic" interrogator: the starter that stops a running
// acquisition and checks the status, the reader that sweeps the gain of
// every channel, and the sensor chain that turns the sweep into sensors and
// recommended search parameters. A configuration with optical switches gets
// no reader: the sweep cannot step a switch.
class AutoscanDynamicDeviceBuilder : public DynamicDeviceBuilder
{
    Q_OBJECT

public:
    using DynamicDeviceBuilder::DynamicDeviceBuilder;

    // The gain sweep of both dynamic families, in device units.
    static constexpr int gainStart = 0;
    static constexpr int gainStep = 3;
    static constexpr int gainSteps = 11;

    DataReader *buildReader() override;
    DataEngineering *buildEngineering() override;
    DeviceStarter *buildStarter() override;
    SpectrumInverter *buildInverter() override;

protected:
    // Whether the provider allows a sweep: valid and without switches.
    bool sweepPossible() const;
    DeviceStarter *buildStarterFor(DeviceType type) const;
};
