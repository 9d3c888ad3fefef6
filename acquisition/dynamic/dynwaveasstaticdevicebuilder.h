#pragma once

#include "acquisition/devicebuilder.h"

class ConfigProvider;

// Builder of a "WaveDynamic" interrogator read as a static one: the
// wave-as-static reader, whose selected channel carries the peaks'
// amplitudes, the full processing chain, the wave start-up sequence at rate
// 50 and a spectrum inverter. The mode does not support optical switches:
// with switches configured it builds no reader and says why.
class DynWaveAsStaticDeviceBuilder : public DeviceBuilder
{
    Q_OBJECT

public:
    // `channel`: the interrogator channel number (from 0) to read; it is
    // sent in the start command and selects the channel whose amplitudes
    // the lines carry.
    DynWaveAsStaticDeviceBuilder(const ConfigProvider *provider, int channel,
                                 QObject *parent = nullptr);

    DataReader *buildReader() override;
    DataEngineering *buildEngineering() override;
    DeviceStarter *buildStarter() override;
    SpectrumInverter *buildInverter() override;

protected:
    // False, with errorMessage() for switches, when no reader can be built.
    bool readerPossible();

    const ConfigProvider *provider;
    int channel;
};
