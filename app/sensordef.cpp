/*
 * Builds the per-acquisition sensor records from the configured sensors, copying identity, naming,
 * bounds and averaging fields and leaving the measurement fields at their defaults.
 */
#include "app/sensordef.h"

SensorDef::SensorDef(const ConfigSensor &sensor)
    : sensorId(sensor.sensorId)
    , switchId(sensor.switchId)
    , switchChannelId(sensor.switchChannelId)
    , intChannelId(sensor.intChannelId)
    , useSwitch(sensor.useSwitch)
    , name(sensor.name)
    , switchName(sensor.switchName)
    , intChannelNumber(sensor.intChannelNumber)
    , switchChannelNumber(sensor.switchChannelNumber)
    , averagePeriod(sensor.averagePeriod)
    , top(sensor.top)
    , bottom(sensor.bottom)
    , wlWindow(sensor.wlWindow)
    , errorValue(sensor.errorValue)
    , units(sensor.units)
    , serialNum(sensor.serialNum)
    , adjustableBounds(sensor.adjustableBounds)
{ }

SensorDefVector sensorDefsFromConfig(const ConfigurationSensors &sensors)
{
    SensorDefVector defs;
    // One record per sensor, so reserving the count avoids regrowth; an empty configuration gives
    // an empty vector.
    defs.reserve(sensors.size());
    for (const ConfigSensor &sensor : sensors)
        defs.append(SensorDef(sensor));
    return defs;
}
