#pragma once

#include "acquisition/devicebuilder.h"

#include <QVector>

class ConfigProvider;

// Builder of the synthetic static interrogator: spectra made from the configuration alone, the full
// processing chain, no starter, a spectrum inverter.
class TestStaticDeviceBuilder : public DeviceBuilder
{
    Q_OBJECT

public:
    // `provider` is not owned and must outlive the built parts.
    TestStaticDeviceBuilder(const ConfigProvider *provider, int steady, QObject *parent = nullptr);

    DataReader *buildReader() override;
    DataEngineering *buildEngineering() override;
    DeviceStarter *buildStarter() override;
    SpectrumInverter *buildInverter() override;

private:
    const ConfigProvider *provider;
    int steady;
};
