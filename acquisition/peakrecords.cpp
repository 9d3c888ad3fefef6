/*
 * Turns one channel's peak wavelengths into both result forms the readers emit: a point list with
 * a fixed power per peak, and one found sensor per peak.
 */
#include "acquisition/peakrecords.h"

#include <qcustomplot.h>

#include <algorithm>

void appendPeakChannel(int intChannelId, std::vector<double> peaksNm, ChannelsVector &channels,
                       SensorDefVector &sensors)
{
    if (peaksNm.empty())
        return;
    // The sort here is what makes the `true` ("already sorted") passed to set below hold, because
    // QCustomPlot skips its own sort then.
    std::sort(peaksNm.begin(), peaksNm.end());

    QVector<QCPGraphData> points;
    points.reserve(int(peaksNm.size()));
    for (double nm : peaksNm)
        points.append(QCPGraphData(nm, reportedPeakPower));
    ChannelSensors channel;
    channel.intChannelId = intChannelId;
    channel.points = QSharedPointer<QCPGraphDataContainer>::create();
    channel.points->set(points, true);
    channel.time = QDateTime::currentDateTime();
    channels.append(std::move(channel));

    for (double nm : peaksNm) {
        SensorDef peak;
        peak.intChannelId = intChannelId;
        peak.status = SensorDef::Found;
        peak.valid = true;
        peak.value = 0.0;
        peak.wavelength = nm;
        peak.power = reportedPeakPower;
        peak.measureTime = QDateTime::currentDateTime();
        sensors.append(std::move(peak));
    }
}
