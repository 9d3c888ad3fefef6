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
    latestChannels.swap(_channels);
    if (latestChannels.size() != previousCount)
        emit channelIndicesUpdated(selectedChannels());
}
