/*
 * Swaps the real wave interrogator's stream reader for the synthetic generator. Every other part
 * comes from DynWaveAsStaticDeviceBuilder unchanged.
 */
#include "acquisition/testdynwaveasstaticdevicebuilder.h"

#include "acquisition/testdynwaveasstaticdatagenerator.h"

TestDynwaveAsStaticDeviceBuilder::TestDynwaveAsStaticDeviceBuilder(int steady,
                                                                   const ConfigProvider *provider,
                                                                   int channel, QObject *parent)
    : DynWaveAsStaticDeviceBuilder(provider, channel, parent)
    , steady(steady)
{ }

DataReader *TestDynwaveAsStaticDeviceBuilder::buildReader()
{
    // The base decides whether a reader may be built; when it refuses, the synthetic one is
    // refused too.
    if (!readerPossible())
        return nullptr;
    // The value 0.0 fills the generator's unread parameter; `channel` is the base's configured
    // interrogator channel.
    return new TestDynwaveAsStaticDataGenerator(steady, provider, 0.0, channel, nullptr);
}
