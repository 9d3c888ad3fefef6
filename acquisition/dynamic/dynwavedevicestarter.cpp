/*
 * Builds the "WaveDynamic" start-up command list and hands it to the shared sequence runner. The
 * list sets the device clock from the host's local time and sets the acquisition rate.
 */
#include "acquisition/dynamic/dynwavedevicestarter.h"

Q_LOGGING_CATEGORY(logDynWaveDeviceStarter, "DynWaveDeviceStarter", QtDebugMsg)

namespace {
constexpr int dynWaveDelayMs = 50;
constexpr int lastStopDelayMs = 500;
} // namespace

DynWaveDeviceStarter::DynWaveDeviceStarter(QHostAddress host, quint16 port,
                                           QVector<SearchParams> searchParams, int rate,
                                           DeviceType deviceType, QObject *parent)
    : CommandSequenceStarter(std::move(host), port, std::move(searchParams), deviceType, parent)
    , rate(rate)
{ }

QVector<CommandSequenceStarter::Step> DynWaveDeviceStarter::steps(const QDateTime &now) const
{
    // The first stop waits 200 ms and the last 500 ms; every other step waits 50 ms. Date and time
    // are sent zero-padded as year:month:day and 24-hour hour:minute:second.
    QVector<Step> steps{{":ACQU:STOP", firstStopAccepted, stopAttempts, 200},
                        {":SYST:DATE:" + now.toString(QStringLiteral("yyyy:MM:dd")).toLatin1(),
                         plainAccepted, 1, dynWaveDelayMs},
                        {":SYST:TIME:" + now.toString(QStringLiteral("hh:mm:ss")).toLatin1(),
                         plainAccepted, 1, dynWaveDelayMs},
                        {":ACQU:STAR", plainAccepted, 1, dynWaveDelayMs}};
    steps += thresholdsAndGains(searchParams, dynWaveDelayMs);
    // The rate is sent as a decimal number, so rate 50 gives ":ACQU:CONF:RATE:50"; it is set after
    // the thresholds and gains, just before the final stop.
    steps.append({":ACQU:CONF:RATE:" + QByteArray::number(rate), plainAccepted, 1, dynWaveDelayMs});
    steps.append({":ACQU:STOP", plainAccepted, stopAttempts, lastStopDelayMs});
    steps.append({":STAT?", statusAccepted, 1, dynWaveDelayMs});
    return steps;
}

void DynWaveDeviceStarter::start()
{
    run(steps(QDateTime::currentDateTime()), logDynWaveDeviceStarter());
}
