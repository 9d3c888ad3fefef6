/*
 * The "Dynamic" family of the autoscan reader. It supplies the peak query, a single try for each
 * threshold command, 200 ms delays and the parser of the reply's wavelength and power lists, while
 * the sweep itself stays in the base.
 */
#include "autoscan/autoscandynamicdevicereader.h"

// The category that the base's failure logging uses for this reader, reached through
// Family::category.
Q_LOGGING_CATEGORY(lcAutoscanDynamicDeviceReader, "AutoscanDynamicDeviceReader")

AutoscanDynamicDeviceReader::AutoscanDynamicDeviceReader(const QHostAddress &host, quint16 port,
                                                         const QVector<int> &channelIds,
                                                         int gainStart, int gainStep, int gainSteps,
                                                         QObject *parent)
    : AutoscanDynamicAbstractReader(host, port, channelIds, gainStart, gainStep, gainSteps,
                                    Family{":ACQU:OSAT:CHAN:", 1, commandDelayMs, commandDelayMs,
                                           &AutoscanDynamicDeviceReader::parsePeaks,
                                           &lcAutoscanDynamicDeviceReader},
                                    parent)
{ }

SensorDefVector AutoscanDynamicDeviceReader::parsePeaks(const QByteArray &payload, int channelId,
                                                        const QDateTime &measureTime)
{
    // Example: "1550.1,1551.3;-20,-25" gives two sensors, 1550.1 nm at power -20 and 1551.3 nm at
    // power -25. A payload with no ';' or with more than one gives none.
    const QList<QByteArray> parts = payload.split(';');
    if (parts.size() != 2 || parts[0].isEmpty() || parts[1].isEmpty())
        return {};
    const QList<QByteArray> wavelengths = parts[0].split(',');
    const QList<QByteArray> powers = parts[1].split(',');
    // Lists of unequal length give no sensors at all, not even their common part.
    if (wavelengths.size() != powers.size())
        return {};
    SensorDefVector sensors;
    sensors.reserve(wavelengths.size());
    for (int p = 0; p < wavelengths.size(); ++p)
        sensors.append(peak(channelId, wavelengths[p], reportedNumber(powers[p]), measureTime));
    return sensors;
}

// Each restart adds a new sequence, and its replies merge into the same matrix.
void AutoscanDynamicDeviceReader::restart()
{
    startSweep();
}

void AutoscanDynamicDeviceReader::stop()
{
    emit stopped(true);
}
