#pragma once

#include <QString>
#include <QVector>

// One configured sensor as the configuration provider hands it out.
// Wavelengths are in nm.
struct ConfigSensor
{
    int sensorId = -1;
    double top = 0.0;
    double bottom = 0.0;
    double wlWindow = 0.0;
    bool useSwitch = false;
    int intChannelId = -1;
    int switchId = -1;
    int switchChannelId = -1;
    int intChannelNumber = -1;
    int switchChannelNumber = -1;
    QString name;
    QString switchName;
    int averagePeriod = 1;
    bool preciseAverage = true;
    double errorValue = -9999.25;
    QString units;
    QString serialNum;
    bool adjustableBounds = false;
};

using ConfigurationSensors = QVector<ConfigSensor>;
