#pragma once

#include "acquisition/devicebuilder.h"

#include <QVector>

class ConfigProvider;

// Builder of the synthetic binary 5 Hz interrogator: spectra made from the configuration alone, the
// full processing chain, no starter, a spectrum inverter.
class TestTarskDeviceBuilder : public DeviceBuilder
{
    Q_OBJECT

public:
    // `provider` is not owned and must outlive the built parts.
    TestTarskDeviceBuilder(const ConfigProvider *provider, QVector<int> active, bool normalised,
                           int steady, QObject *parent = nullptr);

    DataReader *buildReader() override;
    DataEngineering *buildEngineering() override;
    DeviceStarter *buildStarter() override;
    SpectrumInverter *buildInverter() override;

private:
    const ConfigProvider *provider;
    QVector<int> active;
    bool normalised;
    int steady;
};
