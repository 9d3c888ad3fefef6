#pragma once

#include "app/configsensor.h"
#include "app/sensordef.h"

#include <QLoggingCategory>
#include <QObject>
#include <QPair>
#include <QVector>

#include <deque>

Q_DECLARE_LOGGING_CATEGORY(logMeasurementWrapper)

// The last stage of a processing chain: replaces each sensor's value by its
// average over the sensor's averaging period, either exactly over the last
// valid samples or as a running mean. Constructed in the GUI thread, then
// used only in the chain's worker thread.
class MeasurementWrapper : public QObject
{
    Q_OBJECT
public:
    MeasurementWrapper(QVector<ConfigSensor> sensors, QObject *parent = nullptr);

public slots:
    void addSensors(SensorDefVector _sensors);

signals:
    void valuesAveraged(SensorDefVector);

private:
    QVector<ConfigSensor> configSensors;
    QVector<std::deque<double>> windows; // per position, oldest value first
    QVector<QPair<int, double>> runningMeans; // per position: (count, mean)
};
