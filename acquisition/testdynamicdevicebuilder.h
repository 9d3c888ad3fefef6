#pragma once

#include "acquisition/devicebuilder.h"

#include <QVector>

class ConfigProvider;

// Builder of the synthetic peak-reporting interrogator: peak lists made from the configuration
// alone, the sensor chain, no starter and no inverter.
class TestDynamicDeviceBuilder : public DeviceBuilder
{
    Q_OBJECT

public:
    // `provider` is not owned and must outlive the built parts.
    TestDynamicDeviceBuilder(const ConfigProvider *provider, int rate, int mode,
                             QObject *parent = nullptr);

    DataReader *buildReader() override;
    DataEngineering *buildEngineering() override;
    DeviceStarter *buildStarter() override;
    SpectrumInverter *buildInverter() override;

private:
    const ConfigProvider *provider;
    int rate;
    int mode;
};
