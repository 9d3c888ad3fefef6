#pragma once

#include "acquisition/dynamic/dynwaveasstaticdevicebuilder.h"

// Builder of the synthetic wave interrogator acting as a static one: the
// synthetic reader in place of the device's stream, and otherwise what a real
// one gets (full chain, the wave start-up sequence at rate 50 sent to the
// configured address, an inverter). Like the real mode it refuses switches.
class TestDynwaveAsStaticDeviceBuilder : public DynWaveAsStaticDeviceBuilder
{
    Q_OBJECT

public:
    // `steady` non-zero keeps every peak at its window's centre.
    TestDynwaveAsStaticDeviceBuilder(int steady, const ConfigProvider *provider, int channel,
                                     QObject *parent = nullptr);

    DataReader *buildReader() override;

private:
    int steady;
};
