#pragma once

#include "app/configsensor.h"
#include "app/sensordef.h"

#include <QObject>

// Last stage of both autoscan chains: marks every found sensor as lying in a
// configured window of its own channel or switch position (status 0, bounds
// inclusive) or in none (status 2). Works on a private copy of the
// configuration taken when the chain is built; lives in the chain's worker
// thread.
class AutoscanSensorsValidator : public QObject
{
    Q_OBJECT

public:
    static constexpr int configuredStatus = 0;
    static constexpr int newStatus = 2;

    explicit AutoscanSensorsValidator(const ConfigurationSensors &configuredSensors,
                                      QObject *parent = nullptr);

public slots:
    void validate(SensorDefVector _sensors);

signals:
    // The same sensors in the same order, each with its status set.
    void sensorsValidated(SensorDefVector _sensors);

private:
    bool isConfigured(const SensorDef &found) const;

    // The configured sensors as records, so that the channel-identity rule
    // of the found sensors applies to them unchanged.
    const SensorDefVector configuredSensors;
};
