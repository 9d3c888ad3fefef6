#pragma once

#include "acquisition/devicebuilder.h"

#include <QByteArray>

class ConfigProvider;

// Builder of the "Static" interrogators, which stream whole spectra after a
// text start command: the spectrum reader (behind the switch multiplexer when
// optical switches are configured), the full processing chain, no starter
// and a spectrum inverter. Reads the provider afresh on each call.
class StaticDeviceBuilder : public DeviceBuilder
{
    Q_OBJECT

public:
    // `provider` is not owned and must outlive the built parts.
    explicit StaticDeviceBuilder(const ConfigProvider *provider, QObject *parent = nullptr);

    DataReader *buildReader() override;
    DataEngineering *buildEngineering() override;
    DeviceStarter *buildStarter() override;
    SpectrumInverter *buildInverter() override;

protected:
    // The reader of one family's start command; null for an invalid provider.
    DataReader *buildReaderWith(const QByteArray &startCommand);

    const ConfigProvider *provider;
};
