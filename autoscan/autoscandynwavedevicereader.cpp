/*
 * Reader of WaveDynamic interrogators. It gives the shared dynamic sweep logic this family's query
 * prefix, threshold retry count, delays and wavelength parser. restart() begins a new sweep, and
 * stop() only confirms a stop.
 */
#include "autoscan/autoscandynwavedevicereader.h"

Q_LOGGING_CATEGORY(lcAutoscanDynWaveDeviceReader, "AutoscanDynWaveDeviceReader")

namespace {

// This family's device needs longer to take a threshold and to stop.
constexpr int thresholdTries = 20;
// The same delay is passed for both delay fields of Family below.
constexpr int slowDelayMs = 500;

} // namespace

AutoscanDynWaveDeviceReader::AutoscanDynWaveDeviceReader(const QHostAddress &host, quint16 port,
                                                         const QVector<int> &channelIds,
                                                         int gainStart, int gainStep, int gainSteps,
                                                         QObject *parent)
    : AutoscanDynamicAbstractReader(host, port, channelIds, gainStart, gainStep, gainSteps,
                                    Family{":ACQU:WAVE:CHAN:", thresholdTries, slowDelayMs,
                                           slowDelayMs, &AutoscanDynWaveDeviceReader::parsePeaks,
                                           &lcAutoscanDynWaveDeviceReader},
                                    parent)
{ }

SensorDefVector AutoscanDynWaveDeviceReader::parsePeaks(const QByteArray &payload, int channelId,
                                                        const QDateTime &measureTime)
{
    SensorDefVector sensors;
    // QByteArray::split keeps empty pieces, such as those from a trailing comma, a double comma or
    // an empty payload. They are skipped here, so "1530.1,,1550.2," gives two peaks.
    for (const QByteArray &wavelength : payload.split(',')) {
        if (!wavelength.isEmpty())
            sensors.append(peak(channelId, wavelength, reportedPower, measureTime));
    }
    return sensors;
}

void AutoscanDynWaveDeviceReader::restart()
{
    // A restart is just a fresh sweep through the base's startSweep; nothing is reset here first.
    startSweep();
}

void AutoscanDynWaveDeviceReader::stop()
{
    emit stopped(true);
}
