#pragma once

#include "acquisition/devicebuilder.h"

class ConfigProvider;

// Builder of the "WebSocket" interrogators. Channel -1 (peak mode): the
// reader of peak lists and the sensor chain. A 0-based channel position
// (spectrum mode): the reader of that channel's spectrum and the full chain.
// The reader sits behind the switch multiplexer when optical switches are
// configured; no starter, no inverter.
class WebSocketDeviceBuilder : public DeviceBuilder
{
    Q_OBJECT

public:
    // `provider` is not owned and must outlive the built parts.
    WebSocketDeviceBuilder(const ConfigProvider *provider, signed char channel,
                           QObject *parent = nullptr);

    // The reader's URL carries the port "/auxiliary/websocket_interrogator_port"
    // of the settings file when it is set (else none, so 80), read at every build.
    DataReader *buildReader() override;
    DataEngineering *buildEngineering() override;
    DeviceStarter *buildStarter() override;
    SpectrumInverter *buildInverter() override;

private:
    const ConfigProvider *provider;
    signed char channel;
};
