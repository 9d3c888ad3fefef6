#pragma once

#include "app/channelsensors.h"

#include <qcustomplot.h>

#include <QVector>

// A channel record of an interrogator channel whose points are `values` at
// one key per nm from firstKey on.
inline ChannelSensors channelOf(const QVector<double> &values, int intChannelId = -1,
                                double firstKey = 1500.0)
{
    ChannelSensors channel;
    channel.intChannelId = intChannelId;
    channel.points = QSharedPointer<QCPGraphDataContainer>::create();
    QVector<QCPGraphData> points;
    for (int i = 0; i < values.size(); ++i)
        points.append(QCPGraphData(firstKey + i, values.at(i)));
    channel.points->set(points, true);
    return channel;
}
