#pragma once

#include "acquisition/devicebuilder.h"

#include <QVector>

class ConfigProvider;

// Builder of the binary 5 Hz interrogators ("EMU_5Hz", "EMU_5Hz_LOG"): the
// UDP packet reader, the full processing chain, the stop / gain start-up
// sequence and a spectrum inverter. The family runs without optical
// switches: a configuration with one gets no reader.
class TarskDeviceBuilder : public DeviceBuilder
{
    Q_OBJECT

public:
    // `provider` is not owned and must outlive the built parts.
    // `activeChannels` is already as long as the device has channels.
    TarskDeviceBuilder(const ConfigProvider *provider, QVector<int> activeChannels,
                       bool logSpectrum, QObject *parent = nullptr);

    DataReader *buildReader() override;
    DataEngineering *buildEngineering() override;
    DeviceStarter *buildStarter() override;
    SpectrumInverter *buildInverter() override;

private:
    const ConfigProvider *provider;
    QVector<int> activeChannels;
    bool logSpectrum;
};
