/*
 * Hands the base a new, parentless wave pusher built from the same arguments. The constructor body
 * does nothing more: unlike the peak reader, this one connects no getSensors signal.
 */
#include "acquisition/testdynwaveasstaticdatagenerator.h"

#include "acquisition/testdynwaveasstaticdatapusher.h"

TestDynwaveAsStaticDataGenerator::TestDynwaveAsStaticDataGenerator(int steady,
                                                                   const ConfigProvider *provider,
                                                                   double unused,
                                                                   int asStaticChannel,
                                                                   QObject *parent)
    : SyntheticDataGenerator(
            new TestDynwaveAsStaticDataPusher(steady, provider, unused, asStaticChannel, nullptr),
            parent)
{ }
