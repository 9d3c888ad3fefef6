/*
 * Gives the base a new, parentless peak pusher and relays that pusher's peak lists as this
 * reader's getSensors signal.
 */
#include "acquisition/testdynamicdatagenerator.h"

#include "acquisition/testdynamicdatapusher.h"

TestDynamicDataGenerator::TestDynamicDataGenerator(int mode, int rate,
                                                   const ConfigProvider *provider, QObject *parent)
    : SyntheticDataGenerator(new TestDynamicDataPusher(mode, rate, provider, nullptr), parent)
{
    // The cast holds because `pusher` is the TestDynamicDataPusher built in the initializer.
    connect(static_cast<TestDynamicDataPusher *>(pusher), &TestDynamicDataPusher::getSensors, this,
            &DataReader::getSensors);
}
