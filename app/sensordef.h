#pragma once

#include "app/configsensor.h"

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QVariant>
#include <QVector>

// One sensor in one acquisition, carried by value from the readers through
// processing to every consumer. Wavelengths are in nm, power in dBm.
struct SensorDef
{
    // Reason codes of `status`; any status but Found goes with valid == false.
    enum Status {
        Found = 0,
        NotFound = 1,
        SeveralPeaks = 3,
        DependencyNotValid = 4,
    };

    SensorDef() = default;
    explicit SensorDef(const ConfigSensor &sensor);

    int sensorId = -1;
    int switchId = -1;
    int switchChannelId = -1;
    int intChannelId = -1;
    bool useSwitch = false;
    QString name;
    QString switchName;
    // The next five are always copied from the configured sensor before a
    // record reaches a consumer; the initial values are ConfigSensor's.
    int intChannelNumber = -1;
    int switchChannelNumber = -1;
    int averagePeriod = 1;
    int status = Found;
    bool valid = true;
    double value = 0.0;
    double wavelength = 0.0;
    double power = 0.0;
    QDateTime measureTime;
    double top = 0.0;
    double bottom = 0.0;
    double wlWindow = 0.0;
    double alertThreshold = 0.0;
    double errorValue = -9999.25;
    QString units;
    QString serialNum;
    bool adjustableBounds = false;
    // Optical parameters of the peak's shape; invalid unless the finder
    // measured them, a double otherwise.
    QVariant peakWavelength;
    QVariant peakPower;
    QVariant leftHalfWavelength;
    QVariant rightHalfWavelength;
    QVariant leftHalfPower;
    QVariant rightHalfPower;
    QVariant leftLobeWavelength;
    QVariant rightLobeWavelength;
    QVariant leftLobePower;
    QVariant rightLobePower;
};

// QVector, not std::vector: a copy shares the elements until one side
// writes, so handing a batch to many receivers costs no deep copy.
using SensorDefVector = QVector<SensorDef>;

// One record per configured sensor, in configuration order.
SensorDefVector sensorDefsFromConfig(const ConfigurationSensors &sensors);

Q_DECLARE_METATYPE(SensorDef)
