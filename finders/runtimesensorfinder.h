#pragma once

#include "app/channelsensors.h"
#include "app/configsensor.h"
#include "app/sensordef.h"
#include "finders/searchparams.h"

#include <QObject>
#include <QString>

// Interface of every runtime sensor finder: one acquisition's spectra in, one
// record per configured sensor (in configuration order) out through
// sensorsFound. A finder lives in the processing chain's worker thread.
class RuntimeSensorFinder : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

public slots:
    virtual void findSensors(ChannelsVector _channels) = 0;
    virtual void setSearchParams(const SearchParamsVector &_params) = 0;
    virtual void setConfigurationSensors(const ConfigurationSensors &_configs) = 0;
    virtual void updateSensorsBounds(SensorDefVector _sdv) = 0;

signals:
    void sensorsFound(SensorDefVector sensors);
    void logMessage(QString message);
    void errorMessage(QString message);
};
