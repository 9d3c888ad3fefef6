/*
 * Builds the fixed command list of a "Dynamic" interrogator's start-up and hands it to the shared
 * sequence runner, with every step waiting 200 ms.
 */
#include "acquisition/dynamic/dynamicdevicestarter.h"

Q_LOGGING_CATEGORY(logDynamicDeviceStarter, "DynamicDeviceStarter", QtDebugMsg)

namespace {
constexpr int dynamicDelayMs = 200;
} // namespace

DynamicDeviceStarter::DynamicDeviceStarter(QHostAddress host, quint16 port,
                                           QVector<SearchParams> searchParams,
                                           DeviceType deviceType, QObject *parent)
    : CommandSequenceStarter(std::move(host), port, std::move(searchParams), deviceType, parent)
{ }

QVector<CommandSequenceStarter::Step> DynamicDeviceStarter::steps() const
{
    // Only the first stop uses firstStopAccepted. Both stops may be tried up to stopAttempts
    // times, while the start and the status query are sent once; the thresholds and gains go
    // between the start and the second stop.
    QVector<Step> steps{{":ACQU:STOP", firstStopAccepted, stopAttempts, dynamicDelayMs},
                        {":ACQU:STAR", plainAccepted, 1, dynamicDelayMs}};
    steps += thresholdsAndGains(searchParams, dynamicDelayMs);
    steps.append({":ACQU:STOP", plainAccepted, stopAttempts, dynamicDelayMs});
    steps.append({":STAT?", statusAccepted, 1, dynamicDelayMs});
    return steps;
}

void DynamicDeviceStarter::start()
{
    run(steps(), logDynamicDeviceStarter());
}
