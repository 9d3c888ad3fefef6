/*
 * Builds the parts of a "WebSocket" interrogator from one config provider: a reader for the
 * configured address, ports, device type, channel ids and search parameters, handed to
 * wrapForSwitches with a 2000 ms default dwell, and an engineering chain picked by the channel.
 * The starter and the inverter are always null. The reader and the engineering chain are null when
 * the provider is missing or invalid, so callers must handle null.
 */
#include "acquisition/websocket/websocketdevicebuilder.h"

#include "acquisition/dataengineering.h"
#include "acquisition/switches/switchedreader.h"
#include "acquisition/websocket/websocketdatareader.h"
#include "acquisition/websocket/websocketrequest.h"
#include "config/configprovider.h"

namespace {

// The switch multiplexer's settling time when none is set (ms).
constexpr int defaultDwellMs = 2000;

} // namespace

WebSocketDeviceBuilder::WebSocketDeviceBuilder(const ConfigProvider *provider, signed char channel,
                                               QObject *parent)
    : DeviceBuilder(parent)
    , provider(provider)
    , channel(channel)
{ }

DataReader *WebSocketDeviceBuilder::buildReader()
{
    if (!provider || !provider->isValid())
        return nullptr;
    auto *reader = new WebSocketDataReader(
            QHostAddress(provider->deviceIp), provider->devicePort, provider->auxPort,
            provider->deviceType, provider->channelIds, provider->searchParams, channel,
            QByteArrayLiteral(":ACQU:WAVE:CONT:STAR"), QByteArrayLiteral(":ACQU:STOP"), nullptr);
    // The port is read from the settings file at every build; -1 means unset.
    reader->setUrlPort(webSocketUrlPort());
    return wrapForSwitches(reader, *provider, defaultDwellMs);
}

DataEngineering *WebSocketDeviceBuilder::buildEngineering()
{
    if (!provider || !provider->isValid())
        return nullptr;
    // A negative channel (peak mode, -1) gets the sensor chain; channel 0 or above gets the full
    // chain.
    if (channel < 0)
        return DataEngineering::createSensorDataEngineering(provider, nullptr);
    return DataEngineering::createFullDataEngineering(provider, nullptr);
}

DeviceStarter *WebSocketDeviceBuilder::buildStarter()
{
    return nullptr;
}

SpectrumInverter *WebSocketDeviceBuilder::buildInverter()
{
    return nullptr;
}
