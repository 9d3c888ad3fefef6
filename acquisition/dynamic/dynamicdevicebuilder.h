#pragma once

#include "acquisition/devicebuilder.h"

class ConfigProvider;

// Builder of the "Dynamic" interrogators, which stream peak lines on their
// command port: the peak-line reader (behind the switch multiplexer when
// optical switches are configured), the sensor chain, the start-up sequence
// and no inverter. Reads the provider afresh on each call. The automatic
// sensor discovery derives from it, hence the protected fields.
class DynamicDeviceBuilder : public DeviceBuilder
{
    Q_OBJECT

public:
    // `provider` is not owned and must outlive the built parts; `rate` is
    // the configured acquisition rate (not sent to a "Dynamic" device).
    DynamicDeviceBuilder(const ConfigProvider *provider, int rate, QObject *parent = nullptr);

    DataReader *buildReader() override;
    DataEngineering *buildEngineering() override;
    DeviceStarter *buildStarter() override;
    SpectrumInverter *buildInverter() override;

protected:
    // The peak-line reader reading its stream on `dataPort`; null for an
    // invalid provider.
    DataReader *buildPeakReader(quint16 dataPort);

    const ConfigProvider *provider;
    int rate;
};
