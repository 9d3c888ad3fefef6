#include "acquisition/websocket/websocketdevicebuilder.h"

#include "acquisition/dataengineering.h"
#include "acquisition/switches/switchedreader.h"
#include "acquisition/websocket/websocketdatareader.h"
#include "app/apppaths.h"
#include "config/configprovider.h"

#include <QSettings>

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
    const QSettings settings(settingsFilePath(), QSettings::IniFormat);
    bool portSet = false;
    const uint urlPort = settings.value(QStringLiteral("/auxiliary/websocket_interrogator_port"))
                                 .toUInt(&portSet);
    auto *reader = new WebSocketDataReader(
            QHostAddress(provider->deviceIp), provider->devicePort, provider->auxPort,
            provider->deviceType, provider->channelIds, provider->searchParams, channel,
            QByteArrayLiteral(":ACQU:WAVE:CONT:STAR"), QByteArrayLiteral(":ACQU:STOP"), nullptr);
    if (portSet && urlPort <= 0xffff)
        reader->setUrlPort(int(urlPort));
    return wrapForSwitches(reader, *provider, defaultDwellMs);
}

DataEngineering *WebSocketDeviceBuilder::buildEngineering()
{
    if (!provider || !provider->isValid())
        return nullptr;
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
