/*
 * Keeps the newest sensor vector under a mutex for the drawing subclass, and starts the timer
 * whose ticks call processSensorDefs() from construction on.
 */
#include "views/sensorsdatawidget.h"

#include <QMutexLocker>

SensorsDataWidget::SensorsDataWidget(QWidget *parent)
    : QWidget(parent)
{
    connect(&drawTimer, &QTimer::timeout, this, &SensorsDataWidget::processSensorDefs);
    drawTimer.setInterval(drawIntervalMs);
    drawTimer.start();
}

SensorsDataWidget::~SensorsDataWidget() = default;

SensorDefVector SensorsDataWidget::getSensorsDefs()
{
    QMutexLocker locker(&sensorsMutex);
    return latestSensors;
}

QTimer *SensorsDataWidget::getDrawTimer() const
{
    return &drawTimer;
}

void SensorsDataWidget::sensorDefsReceived(SensorDefVector _sensors)
{
    QMutexLocker locker(&sensorsMutex);
    // The old vector leaves in _sensors and is freed after the lock is released.
    latestSensors.swap(_sensors);
}
