#pragma once

#include "acquisition/devicebuilder.h"

#include <QString>

class ConfigProvider;

// Builder of the spectrum-replay emulator: a static interrogator as the
// acquisition sees it (a spectrum reader, the full processing chain, no
// starter, a spectrum inverter), fed by recorded spectrum files instead of
// a device. Lives only while an Interrogator assembles itself.
class TestRestoringStaticDeviceBuilder : public DeviceBuilder
{
    Q_OBJECT

public:
    // `provider` is not owned and must outlive the built parts. `directory`:
    // the replay directory (empty: the working directory); `cyclic`: start
    // again at the first file after the last; `periodMs`: initial period.
    TestRestoringStaticDeviceBuilder(const ConfigProvider *provider, const QString &directory,
                                     bool cyclic, double periodMs, QObject *parent = nullptr);

    DataReader *buildReader() override;
    DataEngineering *buildEngineering() override;
    DeviceStarter *buildStarter() override;
    SpectrumInverter *buildInverter() override;

private:
    const ConfigProvider *provider;
    QString directory;
    bool cyclic;
    double periodMs;
};
