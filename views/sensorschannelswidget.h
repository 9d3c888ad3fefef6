#pragma once

#include "app/channelsensors.h"
#include "views/sensorsdatawidget.h"

// Base of the spectrum views: keeps the newest channel vector the same way
// as the sensor vector and draws it on the same tick, after the sensors.
class SensorsChannelsWidget : public SensorsDataWidget
{
    Q_OBJECT

public:
    explicit SensorsChannelsWidget(QWidget *parent = nullptr);
    ~SensorsChannelsWidget() override;

    // Positions in the channel vector of the channels the view shows.
    virtual QVector<int> selectedChannels() = 0;
    ChannelsVector getChannels();

public slots:
    // Any thread. Emits channelIndicesUpdated, with channelsMutex held, when
    // the channel count differs from the previous vector's.
    void channelsReceived(ChannelsVector _channels);
    virtual void processChannels() = 0;

signals:
    void channelIndicesUpdated(QVector<int> indices);

protected:
    // Position of the first channel that carries the sensor, 0 when none does.
    static int channelPosition(const ChannelsVector &channels, const SensorDef &sensor);

private:
    // Guards latestChannels. Recursive: selectedChannels() runs with it held
    // and the views read getChannels() from there.
    QRecursiveMutex channelsMutex;
    ChannelsVector latestChannels;
};
