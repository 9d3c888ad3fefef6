/*
 * Builds the synthetic static reader by handing SyntheticDataGenerator a new, parentless
 * TestStaticDataPusher made with the steady flag.
 */
#include "acquisition/teststaticdatagenerator.h"

#include "acquisition/teststaticdatapusher.h"

TestStaticDataGenerator::TestStaticDataGenerator(int steady, const ConfigProvider *provider,
                                                 QObject *parent)
    : SyntheticDataGenerator(new TestStaticDataPusher(steady, provider, nullptr), parent)
{ }
