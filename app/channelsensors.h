#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QSharedPointer>
#include <QVector>

// The plotting library's graph-data container, declared here so that the
// record does not pull the plotting header into every user.
class QCPGraphData;
template<class DataType>
class QCPDataContainer;
typedef QCPDataContainer<QCPGraphData> QCPGraphDataContainer;

// One channel's spectrum at one moment. A copy shares `points`: receivers
// on every thread read one container per spectrum, which is freed with the
// last record that refers to it.
struct ChannelSensors
{
    int switchId = -1;
    int switchChannelId = -1;
    int intChannelId = -1;
    bool useSwitch = false;
    // key = wavelength in nm, value = power; sorted by key.
    QSharedPointer<QCPGraphDataContainer> points;
    QDateTime time;
};

// One element per interrogator channel, or per switch position when
// optical switches are configured, of one acquisition.
using ChannelsVector = QVector<ChannelSensors>;

Q_DECLARE_METATYPE(ChannelSensors)
