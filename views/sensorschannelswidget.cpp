/*
 * Holds the newest channel vector under a recursive mutex. channelsReceived() swaps a new vector
 * in from any thread, and getChannels() returns a copy of it. The draw timer calls the subclass's
 * processChannels().
 */
#include "views/sensorschannelswidget.h"

#include <QMutexLocker>

SensorsChannelsWidget::SensorsChannelsWidget(QWidget *parent)
    : SensorsDataWidget(parent)
{
    connect(getDrawTimer(), &QTimer::timeout, this, &SensorsChannelsWidget::processChannels);
}

SensorsChannelsWidget::~SensorsChannelsWidget() = default;

ChannelsVector SensorsChannelsWidget::getChannels()
{
    QMutexLocker locker(&channelsMutex);
    return latestChannels;
}

void SensorsChannelsWidget::channelsReceived(ChannelsVector _channels)
{
    QMutexLocker locker(&channelsMutex);
    const int previousCount = latestChannels.size();
    // Swapping takes the new vector over without copying its elements.
    latestChannels.swap(_channels);
    // Only a change in count announces new indices, and it does so under the lock, which
    // selectedChannels() may take again.
    if (latestChannels.size() != previousCount)
        emit channelIndicesUpdated(selectedChannels());
}

int SensorsChannelsWidget::channelPosition(const ChannelsVector &channels, const SensorDef &sensor)
{
    for (int i = 0; i < channels.size(); ++i) {
        const ChannelSensors &channel = channels.at(i);
        if (channel.useSwitch != sensor.useSwitch)
            continue;
        // A switched channel must match both switch ids; a direct channel must match only the
        // interrogator channel id.
        const bool carries = channel.useSwitch ? channel.switchId == sensor.switchId
                        && channel.switchChannelId == sensor.switchChannelId
                                               : channel.intChannelId == sensor.intChannelId;
        if (carries)
            return i;
    }
    return 0;
}
