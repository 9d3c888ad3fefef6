#pragma once

#include "app/configsensor.h"
#include "app/sensordef.h"

#include <QLoggingCategory>
#include <QObject>

#include <utility>

Q_DECLARE_LOGGING_CATEGORY(logSensorsValidator)

// The first stage of a processing chain for interrogators that report peaks
// instead of spectra: matches the peaks to the configured sensors' windows
// by channel and wavelength, and refits the windows of adjustable sensors
// around the wavelengths just found. The refit changes only this object's
// windows. Constructed in the GUI thread, then used only in the chain's
// worker thread.
class SensorsValidator : public QObject
{
    Q_OBJECT
public:
    SensorsValidator(QVector<ConfigSensor> sensors, QObject *parent = nullptr);

    // Moves the peaks among [sensors.begin(), end) that lie in the window of
    // `configured` to the end of that range; returns the new end (the peaks
    // found stand from it on) and their number.
    std::pair<SensorDef *, int> findSensors(QVector<SensorDef> &sensors, SensorDef *end,
                                            const SensorDef &configured);

public slots:
    void validate(SensorDefVector _sensors);
    void updateSensorsBounds(SensorDefVector _sdv);

signals:
    void sensorsValidated(SensorDefVector);
    void logMessage(QString);
    // Declared for the chain's wiring; never emitted.
    void errorMessage(QString);

private:
    SensorDefVector configuredSensors;
};
