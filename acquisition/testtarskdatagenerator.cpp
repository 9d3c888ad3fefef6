/*
 * Builds the synthetic binary reader by handing SyntheticDataGenerator a new, parentless
 * TestTarskDataPusher; the active channel list is moved in, not copied.
 */
#include "acquisition/testtarskdatagenerator.h"

#include "acquisition/testtarskdatapusher.h"

TestTarskDataGenerator::TestTarskDataGenerator(const ConfigProvider *provider, QVector<int> active,
                                               bool normalised, int steady, QObject *parent)
    : SyntheticDataGenerator(
            new TestTarskDataPusher(provider, std::move(active), normalised, steady, nullptr),
            parent)
{ }
