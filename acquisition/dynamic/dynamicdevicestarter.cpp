#include "acquisition/dynamic/dynamicdevicestarter.h"

Q_LOGGING_CATEGORY(logDynamicDeviceStarter, "DynamicDeviceStarter", QtDebugMsg)

namespace {
constexpr int delayMs = 200;
constexpr int stopAttempts = 20;
} // namespace

DynamicDeviceStarter::DynamicDeviceStarter(QHostAddress host, quint16 port,
                                           QVector<SearchParams> searchParams,
                                           DeviceType deviceType, QObject *parent)
    : CommandSequenceStarter(std::move(host), port, std::move(searchParams), deviceType, parent)
{ }

QVector<CommandSequenceStarter::Step> DynamicDeviceStarter::steps() const
{
    QVector<Step> steps{{":ACQU:STOP", firstStopAccepted, stopAttempts, delayMs},
                        {":ACQU:STAR", plainAccepted, 1, delayMs}};
    steps += thresholdsAndGains(searchParams, delayMs);
    steps.append({":ACQU:STOP", plainAccepted, stopAttempts, delayMs});
    steps.append({":STAT?", statusAccepted, 1, delayMs});
    return steps;
}

void DynamicDeviceStarter::start()
{
    run(steps(), logDynamicDeviceStarter());
}
